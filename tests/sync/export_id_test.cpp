/*
 * Checks the identifier given to a data directory, both when a state directory can keep it and
 * when there is none. Each id_of call builds its DataDir anew from the path and the current
 * environment, so equal results cannot come from a reused object.
 */
#include "sync/export_id.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tulvo::testing {
namespace {

class ExportId : public ScreenTest {
protected:
    // The base runs first because data_path needs the new directory. Clearing both variables keeps
    // the tests out of the user's own state directory.
    void SetUp() override {
        ScreenTest::SetUp();
        for (const char* name : {"HOME", "XDG_STATE_HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable and an empty one are both saved as "", and TearDown leaves both
            // unset.
            saved_.emplace_back(name, value != nullptr ? value : "");
            ::unsetenv(name);
        }
        ASSERT_EQ(::mkdir(data_path("state").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(data_path("one").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(data_path("two").c_str(), 0700), 0);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            ::unsetenv(name.c_str());
            if (!value.empty()) ::setenv(name.c_str(), value.c_str(), 1);
        }
        ScreenTest::TearDown();
    }
    // As a program's main makes the directories from the environment.
    std::string id_of(const std::string& name) {
        const DataDir named =
            data_dir_from(data_path(name).c_str(), "", std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
        return data_dir_export_id(named);
    }

    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ExportId, OneRandomIdentifierForEachDirectoryKeptInTheStateDirectory) {
    ::setenv("XDG_STATE_HOME", data_path("state").c_str(), 1);
    const std::string one = id_of("one"), two = id_of("two");
    EXPECT_EQ(one.size(), 16u);
    EXPECT_EQ(one.find_first_not_of("0123456789abcdef"), std::string::npos) << one;
    EXPECT_NE(one, two);
    EXPECT_EQ(id_of("one"), one);
    EXPECT_EQ(id_of("one/"), one) << "the real path is the key";
    ASSERT_EQ(::symlink(data_path("one").c_str(), data_path("link").c_str()), 0);
    EXPECT_EQ(id_of("link"), one);
    char real[4096];
    // The kept line names the resolved path, which differs from data_path if the temporary
    // directory is itself reached through a link.
    ASSERT_NE(::realpath(data_path("one").c_str(), real), nullptr);
    const std::string kept = read_file(data_path("state/tulvo/export-ids"));
    EXPECT_NE(kept.find(one + " " + real + "\n"), std::string::npos) << kept;
    // The data directories themselves are not written to.
    EXPECT_TRUE(std::filesystem::is_empty(data_path("one")));
}

// SetUp left both variables unset, so nothing can be stored, yet repeated calls must agree.
TEST_F(ExportId, WithoutAStateDirectoryOneDerivedFromThePath) {
    const std::string one = id_of("one");
    EXPECT_EQ(one.size(), 16u);
    EXPECT_EQ(id_of("one"), one);
    EXPECT_NE(id_of("two"), one);
}

}  // namespace
}  // namespace tulvo::testing
