/*
 * Checks how items are listed, replaced and named in a directory of .ics files, working on real
 * files in a directory made before each test. Changes go through a writer in two steps: staging
 * leaves the items readable as they were, and the commit puts the new ones in place. A writer that
 * ends without a commit must leave no trace, so the writers live in inner blocks and the directory
 * is looked at once these have closed.
 */
#include "sync/vdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace tulvo::testing {
namespace {

class Vdir : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        vdir = data_dir + "/vdir";
        ::mkdir(vdir.c_str(), 0700);
    }
    // Dot files are included, since directory_iterator skips only . and .., so a temporary file
    // left behind shows up in the comparisons. Sorted because the iteration order is unspecified.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(vdir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string vdir;
};

TEST_F(Vdir, ListsTheItemsOnly) {
    write_file(vdir + "/a.ics", "one");
    write_file(vdir + "/b.ics", "three");
    // The next three must be left out: a temporary file with .ics inside its name, a file of
    // another suffix, and a directory named like an item.
    write_file(vdir + "/.a.ics.tulvo-tmp", "half");
    write_file(vdir + "/notes.txt", "x");
    ::mkdir((vdir + "/dir.ics").c_str(), 0700);
    std::vector<VdirFile> files;
    std::string error;
    ASSERT_TRUE(list_vdir(vdir, files, error)) << error;
    std::sort(files.begin(), files.end(), [](const VdirFile& x, const VdirFile& y) { return x.name < y.name; });
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "a.ics");
    EXPECT_EQ(files[0].size, 3u);
    EXPECT_EQ(files[1].name, "b.ics");
    EXPECT_EQ(files[1].size, 5u);
    files.clear();
    EXPECT_FALSE(list_vdir(vdir + "/none", files, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(Vdir, WritesReplaceAndRemoveOnlyAtCommit) {
    write_file(vdir + "/old.ics", "old");
    write_file(vdir + "/gone.ics", "gone");
    {
        VdirWriter writer(vdir);
        ASSERT_TRUE(writer.stage("old.ics", "new text"));
        ASSERT_TRUE(writer.stage("new.ics", "another"));
        writer.stage_removal("gone.ics");
        // Staged: the items are still the old ones, a reader sees no new name.
        EXPECT_EQ(read_file(vdir + "/old.ics"), "old");
        std::vector<VdirFile> files;
        std::string error;
        ASSERT_TRUE(list_vdir(vdir, files, error));
        EXPECT_EQ(files.size(), 2u);
        writer.commit();
        EXPECT_TRUE(writer.failures().empty());
        // Two for the two staged texts; the removal is not among them. Entry 0 is old.ics, staged
        // first, and its size and its mtime in nanoseconds must agree with what stat finds after
        // the commit.
        ASSERT_EQ(writer.written().size(), 2u);
        struct stat st;
        ASSERT_EQ(::stat((vdir + "/old.ics").c_str(), &st), 0);
        EXPECT_TRUE(writer.written()[0].same_stat(static_cast<uint64_t>(st.st_size),
                                                  int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec));
    }
    // The writer has been destroyed by now, so this also shows that its end does not undo a
    // commit.
    EXPECT_EQ(names(), (std::vector<std::string>{"new.ics", "old.ics"}));
    EXPECT_EQ(read_file(vdir + "/old.ics"), "new text");
    std::string bytes, error;
    ASSERT_TRUE(read_vdir_file(vdir, "new.ics", bytes, error));
    EXPECT_EQ(bytes, "another");
}

TEST_F(Vdir, AWriterEndedBeforeItsCommitLeavesTheOldFilesAndNoTemporary) {
    write_file(vdir + "/old.ics", "old");
    {
        VdirWriter writer(vdir);
        ASSERT_TRUE(writer.stage("old.ics", "new"));
        ASSERT_TRUE(writer.stage("new.ics", "new"));
    }
    EXPECT_EQ(names(), std::vector<std::string>{"old.ics"});
    EXPECT_EQ(read_file(vdir + "/old.ics"), "old");
    // A killed sync's temporary files go at the next one.
    write_file(vdir + "/.x.ics.tulvo-tmp", "half");
    remove_vdir_leftovers(vdir);
    EXPECT_EQ(names(), std::vector<std::string>{"old.ics"});
}

TEST(VdirFileName, TheUidWhereItIsSafeElseItsHash) {
    EXPECT_EQ(vdir_file_name("19900615-line08@tulvo"), "19900615-line08@tulvo.ics");
    // A slash, a leading dot, no characters at all, a blank and bytes beyond ASCII each lead to
    // the other form: sixteen characters and the four of the suffix.
    for (const char* uid : {"a/b", "../x", ".hidden", "", "two words", "caf\xc3\xa9"}) {
        const std::string name = vdir_file_name(uid);
        EXPECT_EQ(name.size(), 16u + 4u) << uid;
        EXPECT_EQ(name.find('/'), std::string::npos) << uid;
        EXPECT_NE(name[0], '.') << uid;
    }
    EXPECT_NE(vdir_file_name("a/b"), vdir_file_name("a/c"));
}

}  // namespace
}  // namespace tulvo::testing
