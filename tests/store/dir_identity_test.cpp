#include "store/dir_identity.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tulvo::testing {
namespace {

namespace fs = std::filesystem;

class DirIdentity : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        state = data_path("state");
        cal = real(data_path("cal"));
        ASSERT_TRUE(fs::create_directory(cal));
        ASSERT_TRUE(fs::create_directory(state));
    }
    static std::string real(const std::string& path) {
        fs::create_directories(path);
        std::string out = fs::canonical(path).string();
        fs::remove(path);
        return out;
    }
    std::string identity(const std::string& at, IdentityUse use) const { return data_dir_identity(at, state, use); }
    // The line TULVO.ID holds in `at`, as "id path", or "" without one.
    static std::string kept(const std::string& at) {
        IdentityLine line;
        return read_identity_file(at, line) ? line.id + " " + line.path : "";
    }
    std::string state, cal;
};

TEST_F(DirIdentity, KeptInTheDirectoryAsOneDosLineWithTheIdOfTheStateDirectory) {
    // What an export gave the directory before it kept its own file: the
    // UIDs exported then stay.
    write_file(state + "/export-ids", "4f0c2a9d81e3b7a6 " + cal + "\n");
    EXPECT_EQ(identity(cal, IdentityUse::name), "4f0c2a9d81e3b7a6");
    EXPECT_FALSE(fs::exists(cal + "/TULVO.ID")) << "an export writes nothing into the data directory";
    EXPECT_EQ(identity(cal, IdentityUse::keep), "4f0c2a9d81e3b7a6");
    EXPECT_EQ(read_file(cal + "/TULVO.ID"), "4f0c2a9d81e3b7a6 " + cal + "\r\n");
    // From then on the file is the identity, whatever the state directory holds.
    fs::remove(state + "/export-ids");
    EXPECT_EQ(identity(cal, IdentityUse::look), "4f0c2a9d81e3b7a6");
}

TEST_F(DirIdentity, ANewDirectoryGetsARandomIdentifierThatAllUsesAgreeOn) {
    const std::string first = identity(cal, IdentityUse::keep);
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_EQ(kept(cal), first + " " + cal);
    const std::string other = real(data_path("other"));
    fs::create_directory(other);
    EXPECT_NE(identity(other, IdentityUse::name), first);
    for (const IdentityUse use : {IdentityUse::look, IdentityUse::name, IdentityUse::keep})
        EXPECT_EQ(identity(cal, use), first);
}

// A look writes nothing anywhere, and a file it cannot read as one is no
// identity: the state directory's stands in.
TEST_F(DirIdentity, ALookWritesNothingAndAFileOfOtherTextIsNone) {
    EXPECT_EQ(identity(cal, IdentityUse::look).size(), 16u);
    EXPECT_TRUE(fs::is_empty(cal));
    EXPECT_TRUE(fs::is_empty(state));
    const std::string by_state = identity(cal, IdentityUse::name);
    for (const char* text : {"", "not an id\r\n", "0123456789ABCDEF /x\r\n", "0123456789abcdef\r\n"}) {
        SCOPED_TRACE(text);
        write_file(cal + "/TULVO.ID", text);
        EXPECT_EQ(identity(cal, IdentityUse::look), by_state);
    }
}

// Moved with mv: the same identifier, and the file told where it is now.
// Copied while the original stands: one of its own for the copy, the
// original untouched.  Copied and the original gone since: a move.
TEST_F(DirIdentity, AMoveKeepsTheIdentifierACopyGetsItsOwn) {
    const std::string id = identity(cal, IdentityUse::keep);
    const std::string moved = real(data_path("moved"));
    fs::rename(cal, moved);
    EXPECT_EQ(identity(moved, IdentityUse::name), id);
    EXPECT_EQ(kept(moved), id + " " + cal) << "only a command that writes there anyway rewrites the file";
    EXPECT_EQ(identity(moved, IdentityUse::keep), id);
    EXPECT_EQ(kept(moved), id + " " + moved);

    const std::string copy = real(data_path("copy"));
    fs::copy(moved, copy);
    const std::string own = identity(copy, IdentityUse::name);
    EXPECT_NE(own, id);
    EXPECT_EQ(identity(copy, IdentityUse::keep), own) << "the copy keeps the one it was given before";
    EXPECT_EQ(kept(copy), own + " " + copy);
    EXPECT_EQ(identity(moved, IdentityUse::keep), id);
    EXPECT_EQ(kept(moved), id + " " + moved);

    // A copy back where the original was first exported from, while the
    // original stands elsewhere: not the identifier the state directory
    // had for that place, which is the original's.
    write_file(state + "/export-ids", id + " " + cal + "\n");
    fs::copy(moved, cal);
    const std::string back = identity(cal, IdentityUse::keep);
    EXPECT_NE(back, id);
    EXPECT_EQ(kept(cal), back + " " + cal);

    const std::string late = real(data_path("late"));
    fs::copy(moved, late);
    fs::remove_all(moved);
    EXPECT_EQ(identity(late, IdentityUse::keep), id) << "the original is gone: a move";
}

// A directory that cannot be written (here a TULVO.ID that is a
// directory, which no rename replaces) has the state directory's
// identifier, the same each time.
TEST_F(DirIdentity, ADirectoryThatCannotKeepItHasTheStateDirectorysOne) {
    fs::create_directory(cal + "/TULVO.ID");
    const std::string id = identity(cal, IdentityUse::keep);
    EXPECT_EQ(identity(cal, IdentityUse::keep), id);
    EXPECT_EQ(identity(cal, IdentityUse::name), id);
    EXPECT_NE(read_file(state + "/export-ids").find(id + " " + cal + "\n"), std::string::npos);
}

}  // namespace
}  // namespace tulvo::testing
