// The tests of the exchange: a data directory, a state directory and a
// vdir of their own under /tmp, named to the engines the way the program
// names them today (TULVO and XDG_STATE_HOME, set for the test and given
// back after it), and a report that keeps what it was told.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "sync/report.h"

namespace tulvo::testing {

// What an engine told, a line each, with its kind in front: "done: ...",
// "kept: ...", "failed: ...".
class KeptReport : public Report {
public:
    void done(std::string_view line) override { lines.push_back("done: " + std::string(line)); }
    void kept(std::string_view line) override { lines.push_back("kept: " + std::string(line)); }
    void failed(std::string_view what) override { lines.push_back("failed: " + std::string(what)); }
    std::vector<std::string> lines;
};

class SyncWorld : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tulvo-sync-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        root = templ;
        data = root + "/d";
        state = root + "/s";
        vdir = root + "/v";
        for (const std::string& dir : {data, state, vdir}) ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        // No shipped template or spec.day: only the test's own files.
        for (const auto& [name, value] :
             {std::pair<const char*, std::string>{"TULVO", data}, {"XDG_STATE_HOME", state}, {"TULVO_SHARE_DIR", ""}}) {
            const char* before = std::getenv(name);
            saved_.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
            ::setenv(name, value.c_str(), 1);
        }
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string read_data(const std::string& name) const { return read_file(data + "/" + name); }
    void write_data(const std::string& name, const std::string& bytes) const { write_file(data + "/" + name, bytes); }
    // The names in a directory, sorted.
    static std::vector<std::string> names(const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string root, data, state, vdir;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tulvo::testing
