#include "store/colour_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/fixture.h"

namespace tulvo::testing {
namespace {

class ColourFileLocation : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        use_state_dir(data_dir + "/state");
    }
    // The data directory as one that has stood unchanged for an hour.
    void settle() {
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, data_dir.c_str(), times, 0), 0);
    }
    std::string located() {
        std::string path;
        EXPECT_EQ(locate_colour_file(dir, path), FileStatus::ok);
        return path;
    }
    std::string memo() const { return read_file(data_dir + "/state/" + colour_file_memo_name); }
};

TEST_F(ColourFileLocation, TheFileIsFoundInAnyCase) {
    EXPECT_EQ(located(), "");
    for (const char* name : {"tulvo.cfg", "Tulvo.Cfg", "TULVO.CFG"}) {
        write_data(name, std::string(8, '\x07'));
        EXPECT_EQ(located(), data_path(name)) << name;
        std::filesystem::remove(data_path(name));
    }
    use_data_dir(std::string(42, 'd'));
    std::string path;
    EXPECT_EQ(locate_colour_file(dir, path), FileStatus::path_too_long);
}

// What a listing found is kept for the directory as it stands, and taken
// from there as long as the directory has not changed: the directory is not
// listed again.  Any change of its names moves its time and ends that.
TEST_F(ColourFileLocation, TheAnswerForAnUnchangedDirectoryIsKept) {
    write_data("Tulvo.Cfg", std::string(8, '\x07'));
    settle();
    EXPECT_EQ(located(), data_path("Tulvo.Cfg"));
    EXPECT_NE(memo().find(" Tulvo.Cfg\n"), std::string::npos);
    EXPECT_EQ(located(), data_path("Tulvo.Cfg"));

    std::filesystem::rename(data_path("Tulvo.Cfg"), data_path("tulvo.cfg"));  // the directory changes
    EXPECT_EQ(located(), data_path("tulvo.cfg"));

    std::filesystem::remove(data_path("tulvo.cfg"));
    settle();
    EXPECT_EQ(located(), "");
    ASSERT_NE(memo().find(" -\n"), std::string::npos);
    // A file put in while the directory's time is set back to what was kept:
    // the kept answer stands, which shows no listing was made.
    struct stat before;
    ASSERT_EQ(::stat(data_dir.c_str(), &before), 0);
    write_data("tulvo.cfg", std::string(8, '\x07'));
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, data_dir.c_str(), times, 0), 0);
    EXPECT_EQ(located(), "");
    write_data("other", "");  // a change of the directory, at its true time
    EXPECT_EQ(located(), data_path("tulvo.cfg"));
}

// A directory changed just now may change again within the same tick of its
// clock, unseen: nothing is kept about it.
TEST_F(ColourFileLocation, NothingIsKeptForADirectoryJustChanged) {
    write_data("tulvo.cfg", std::string(8, '\x07'));
    EXPECT_EQ(located(), data_path("tulvo.cfg"));
    EXPECT_FALSE(std::filesystem::exists(data_dir + "/state/" + colour_file_memo_name));
}

}  // namespace
}  // namespace tulvo::testing
