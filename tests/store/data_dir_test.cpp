#include "store/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "store/file_stamp.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

class DataFileLocation : public testing::ScreenTest {};

std::string path_for(const DataDir& dir, const char* name) {
    std::string path;
    if (!dir.file_path(name, path)) return "<too long>";
    return path;
}

TEST_F(DataFileLocation, DirectoryAndSeparator) {
    struct Case {
        const char* dir;
        const char* path;
    } cases[] = {
        {"/srv/cal", "/srv/cal/TULVO.CFG"},
        {"/srv/cal/", "/srv/cal/TULVO.CFG"},
        {"", "TULVO.CFG"},
        {"cal", "cal/TULVO.CFG"},
    };
    for (const Case& c : cases) {
        use_data_dir(c.dir);
        EXPECT_EQ(path_for(dir, "TULVO.CFG"), c.path) << c.dir;
    }
    use_data_dir("");
    EXPECT_EQ(path_for(dir, "spec.day"), "spec.day");
}

TEST_F(DataFileLocation, LimitCountsTheFullPath) {
    const std::string dir40(40, 'd');  // 40 + "/" + 9 = 50: accepted
    use_data_dir(dir40);
    EXPECT_EQ(path_for(dir, "TULVO.CFG").size(), 50u);
    EXPECT_EQ(path_for(dir, "spec.day1x"), "<too long>");  // 51
    const std::string dir41(41, 'd');
    use_data_dir((dir41));
    EXPECT_EQ(path_for(dir, "TULVO.CFG"), "<too long>");
    const std::string dir40_slash = dir40.substr(1) + "/";  // 40 with its own separator
    use_data_dir(dir40_slash);
    EXPECT_EQ(path_for(dir, "TULVO.CFG").size(), 49u);
    use_data_dir((dir41 + "/"));
    EXPECT_EQ(path_for(dir, "TULVO.CFG"), "<too long>") << "41 + / + 9 = 51";
}

// The files layer never ends the program: it says why there is no stream,
// and the full-screen program and the command line each act on that.
TEST_F(DataFileLocation, TooLongIsReturnedNotEnded) {
    const std::string huge(5000, 'x');
    use_data_dir(huge);
    for (const char* mode : {"rb", "wb", "rt", "wt"}) {
        const OpenedFile opened = dir.open("TULVO.CFG", mode);
        EXPECT_EQ(opened, nullptr) << mode;
        EXPECT_TRUE(opened.path_too_long) << mode;
        EXPECT_EQ(opened.result(), FileStatus::path_too_long) << mode;
    }
    EXPECT_EQ(dir.open_or_shipped("MODEL.APT", "rt").result(), FileStatus::path_too_long);
    EXPECT_EQ(dir.display_path("TULVO.CFG"), huge + "/TULVO.CFG");
    use_data_dir("");
    EXPECT_FALSE(dir.open("TULVO.CFG", "rb").path_too_long);
    EXPECT_EQ(dir.open("TULVO.CFG", "rb").result(), FileStatus::failed) << "missing";
}

TEST_F(DataFileLocation, MissingFileIsNoStream) { EXPECT_EQ(dir.open("CAL1.90", "rt"), nullptr); }

TEST_F(DataFileLocation, TextModeWritesCrLfAndReadsBothLineEnds) {
    auto out = dir.open("t.txt", "wt");
    ASSERT_NE(out, nullptr);
    out->write("ab\ncd\n");
    ASSERT_TRUE(out->close());
    EXPECT_EQ(read_data("t.txt"), "ab\r\ncd\r\n");

    write_data("u.txt", std::string("a\r\nb\nc\rd\x1A"
                                    "after",
                                    11));
    auto in = dir.open("u.txt", "rt");
    ASSERT_NE(in, nullptr);
    std::string got;
    for (int c; (c = in->get()) >= 0;) got.push_back(static_cast<char>(c));
    EXPECT_EQ(got, "a\nb\nc\rd") << "Ctrl-Z ends reading; a lone CR stays";
}

TEST_F(DataFileLocation, BinaryModeIsUntouched) {
    const std::string bytes("\x1A\r\n\x00\xFF", 5);
    auto out = dir.open("b.bin", "wb");
    ASSERT_NE(out, nullptr);
    out->write(bytes.data(), bytes.size());
    ASSERT_TRUE(out->close());
    EXPECT_EQ(read_data("b.bin"), bytes);
    auto in = dir.open("b.bin", "rb");
    std::string got;
    for (int c; (c = in->get()) >= 0;) got.push_back(static_cast<char>(c));
    EXPECT_EQ(got, bytes);
}

TEST_F(DataFileLocation, NamesDifferingOnlyInCaseFindTheExistingFile) {
    write_data("SPEC.DAY", "0 0 1 0 0 X\r\n");
    auto in = dir.open("spec.day", "rt");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->get(), '0');
    in->close();

    auto out = dir.open("spec.day", "wt");
    ASSERT_NE(out, nullptr);
    out->write("new\n");
    ASSERT_TRUE(out->close());
    EXPECT_EQ(read_data("SPEC.DAY"), "new\r\n");
    EXPECT_FALSE(data_exists("spec.day")) << "replaced, not a second file";
}

TEST_F(DataFileLocation, WriteReplacesOnlyOnCloseAndKeepsPermissions) {
    write_data("CAL1.90", "old");
    ::chmod(data_path("CAL1.90").c_str(), 0640);
    auto out = dir.open("CAL1.90", "wt");
    ASSERT_NE(out, nullptr);
    out->write("new");
    EXPECT_EQ(read_data("CAL1.90"), "old") << "the old file stays until the new one is complete";
    ASSERT_TRUE(out->close());
    EXPECT_EQ(read_data("CAL1.90"), "new");
    struct stat st {};
    ::stat(data_path("CAL1.90").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(data_files().size(), 1u) << "no temporary file left behind";
}

TEST_F(DataFileLocation, UnwritableTargetFailsAtOpen) {
    std::filesystem::create_directory(data_path("CAL2.90"));
    EXPECT_EQ(dir.open("CAL2.90", "wt"), nullptr) << "a directory in the way";
    use_data_dir((data_dir + "/missing"));
    EXPECT_EQ(dir.open("CAL2.90", "wt"), nullptr) << "no such directory";
}

// Only a plain file is data: reading a pipe would wait for a writer, or for
// an end that never comes, and the program would hang at start-up on a
// colour file that is one.  (The test holds the pipe open for writing, so
// that an open for reading would not block the test itself.)
TEST_F(DataFileLocation, AFileThatIsNoPlainFileIsNotRead) {
    ASSERT_EQ(::mkfifo(data_path("TULVO.CFG").c_str(), 0600), 0);
    const int writer = ::open(data_path("TULVO.CFG").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(dir.open("TULVO.CFG", "rb"), nullptr);
    EXPECT_EQ(dir.open("tulvo.cfg", "rt"), nullptr) << "nor when found ignoring case";
    ::close(writer);
}

// A file is read whole at the open, however many reads it takes, and the
// time it was written comes with it.
TEST_F(DataFileLocation, AFileLargerThanOneReadIsReadWhole) {
    std::string lines, expected;
    for (int i = 0; lines.size() < 3 * 65536; ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
        lines += line + "\r\n";
        expected += line + "\n";
    }
    write_data("CAL1.90", lines + "\x1A" + "after the end");
    struct stat st {};
    ASSERT_EQ(::stat(data_path("CAL1.90").c_str(), &st), 0);
    auto in = dir.open("CAL1.90", "rt");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->mtime().tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(in->mtime().tv_nsec, st.st_mtim.tv_nsec);
    std::string read;
    char chunk[100];
    for (;;) {
        const size_t n = in->read_line(chunk, sizeof chunk);
        read.append(chunk, n);
        if (n == sizeof chunk) continue;  // a line longer than the chunk goes on
        if (in->get() != '\n') break;
        read += '\n';
    }
    EXPECT_EQ(read, expected) << "through to the Ctrl-Z, CR LF read as LF";
    auto binary = dir.open("CAL1.90", "rb");
    ASSERT_NE(binary, nullptr);
    size_t count = 0;
    while (binary->get() >= 0) ++count;
    EXPECT_EQ(count, lines.size() + 1 + std::strlen("after the end"));
}

// Names of another spelling come from a listing kept while the directory
// stays as it was; a file made since is found.
TEST_F(DataFileLocation, AKeptListingOfOtherSpellingsFollowsTheDirectory) {
    write_data("CAL5.90", "May");
    // A directory that stood unchanged for an hour: its listing is kept.
    const struct timespec hour_ago[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, data_dir.c_str(), hour_ago, 0), 0);
    EXPECT_EQ(dir.open("CAL6.90", "rt"), nullptr);
    EXPECT_EQ(stamp_data_file(dir, "CAL6.90").state, FileStamp::State::absent);
    write_data("cal6.90", "June");
    auto in = dir.open("CAL6.90", "rt");
    ASSERT_NE(in, nullptr) << "found in its other spelling once the directory changed";
    EXPECT_EQ(in->get(), 'J');
    EXPECT_EQ(stamp_data_file(dir, "CAL6.90").state, FileStamp::State::present);
}

// A write that fails after the open (here: the file size limit of the
// process, the same error a full disk gives) is reported by close() and
// leaves the old file as it was.
TEST_F(DataFileLocation, FailedWriteKeepsTheOldFile) {
    write_data("CAL3.90", "old contents");
    bool closed;
    {
        testing::FileSizeLimit limit(16);
        auto out = dir.open("CAL3.90", "wt");
        ASSERT_NE(out, nullptr);
        out->write(std::string(5000, 'n').c_str());
        closed = out->close();
    }
    EXPECT_FALSE(closed);
    EXPECT_EQ(read_data("CAL3.90"), "old contents");
    EXPECT_EQ(data_files().size(), 1u) << "the temporary file is removed";
}

// A data file that is a link is replaced where the link points; a file of
// another owner stays that owner's (the tests run as root, as sudo would).
TEST_F(DataFileLocation, SavingKeepsLinksAndOwners) {
    write_data("real.90", "old");
    ::symlink(data_path("real.90").c_str(), data_path("CAL4.90").c_str());
    auto out = dir.open("CAL4.90", "wt");
    ASSERT_NE(out, nullptr);
    out->write("new");
    ASSERT_TRUE(out->close());
    struct stat st {};
    ASSERT_EQ(::lstat(data_path("CAL4.90").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(read_data("real.90"), "new");

    if (::geteuid() == 0) {
        write_data("CAL5.90", "old");
        ASSERT_EQ(::chown(data_path("CAL5.90").c_str(), 65534, 65534), 0);
        auto again = dir.open("CAL5.90", "wt");
        ASSERT_NE(again, nullptr);
        again->write("new");
        ASSERT_TRUE(again->close());
        ASSERT_EQ(::stat(data_path("CAL5.90").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

// Only an explicit close commits: a writer that gives up half-way (an early
// return, an exception) leaves the old file whole and nothing beside it.
TEST_F(DataFileLocation, AWriterDestroyedUnclosedKeepsTheOldFile) {
    write_data("CAL6.90", "old month");
    try {
        auto out = dir.open("CAL6.90", "wt");
        ASSERT_NE(out, nullptr);
        out->write("half of a new mo");
        throw std::runtime_error("the writer fails");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(read_data("CAL6.90"), "old month");
    EXPECT_EQ(data_files(), std::vector<std::string>{"CAL6.90"});
}

bool is_fifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A month linked to a pipe and a print file linked to a device are written
// where they are: replacing them with a plain file would destroy the node.
TEST_F(DataFileLocation, DevicesAndPipesAreWrittenInPlace) {
    const std::string fifo = data_path("month.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), data_path("CAL6.90").c_str()), 0);
    EXPECT_EQ(dir.open("CAL6.90", "wt"), nullptr) << "a pipe nobody reads refuses at once";
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto out = dir.open("CAL6.90", "wt");
    ASSERT_NE(out, nullptr);
    out->write("line\n");
    EXPECT_TRUE(out->close());
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 6);
    EXPECT_STREQ(got, "line\r\n");
    ::close(reader);
    EXPECT_TRUE(is_fifo(fifo)) << "still the pipe";

    // The null device, made here so that a fault could never harm the real one.
    const std::string device = data_path("printer");
    if (::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    ASSERT_EQ(::symlink(device.c_str(), data_path("CAL6-90.prn").c_str()), 0);
    auto print = dir.open("CAL6-90.prn", "wt");
    ASSERT_NE(print, nullptr);
    print->write("printed\n");
    EXPECT_TRUE(print->close());
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "still the device";
}

// Temporary files are hidden and marked, so that no DOS name in any case
// matches one; a save removes those of earlier killed saves of the same
// file, never one that a running save holds, nor another file's.
TEST_F(DataFileLocation, LeftoversOfKilledSavesGoWithTheNextSave) {
    write_data("CAL7.90", "old");
    auto running = dir.open("CAL7.90", "wt");  // a save still going on
    ASSERT_NE(running, nullptr);
    std::vector<std::string> during = data_files();
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".CAL7.90.tulvo-", 0), 0u) << during[0];
    write_data(".CAL7.90.tulvo-dead01", "partial");  // killed: nobody holds it
    write_data(".CAL8.90.tulvo-dead02", "partial");  // another file's

    auto next = dir.open("cal7.90", "wt");
    ASSERT_NE(next, nullptr);
    next->write("new");
    ASSERT_TRUE(next->close());
    EXPECT_FALSE(data_exists(".CAL7.90.tulvo-dead01"));
    EXPECT_TRUE(data_exists(".CAL8.90.tulvo-dead02"));
    EXPECT_EQ(data_files().size(), 3u) << "the running save's file stays";
    running->write("newer");
    EXPECT_TRUE(running->close());
    EXPECT_EQ(read_data("CAL7.90"), "newer");
    EXPECT_EQ(data_files(), (std::vector<std::string>{".CAL8.90.tulvo-dead02", "CAL7.90"}));
}

// The shipped files stand in only for what the data directory lacks, in
// any case; they are read, never written.
TEST_F(DataFileLocation, ShippedFilesStandInForMissingOnes) {
    const std::string shared = data_path("shared");
    std::filesystem::create_directory(shared);
    testing::write_file(shared + "/spec.day", "shipped");
    use_shipped_dir(shared.c_str());
    auto read_all = [this](const char* name) {
        auto in = dir.open_or_shipped(name, "rb");
        std::string text;
        if (in)
            for (int c = in->get(); c >= 0; c = in->get()) text.push_back(static_cast<char>(c));
        return in ? text : "<none>";
    };
    EXPECT_EQ(read_all("spec.day"), "shipped");
    EXPECT_EQ(read_all("MODEL.APT"), "<none>");
    write_data("SPEC.DAY", "own");
    EXPECT_EQ(read_all("spec.day"), "own") << "the data directory's file, in any case, wins";
    std::filesystem::remove(data_path("SPEC.DAY"));
    std::filesystem::create_directory(data_path("spec.day"));
    EXPECT_EQ(read_all("spec.day"), "<none>") << "an unreadable own file is not replaced";
    EXPECT_EQ(testing::read_file(shared + "/spec.day"), "shipped");

    use_shipped_dir("");
    EXPECT_TRUE(dir.shipped_dirs().empty());
    use_shipped_dir(nullptr);
    // The tests run from the build tree: the source tree's data/ is used.
    EXPECT_EQ(dir.shipped_dirs(), std::vector<std::string>{std::string(TULVO_SOURCE_DIR) + "/data"});
}

TEST(CalendarFileName, OwnFilesInAnyCase) {
    for (const char* name :
         {"CAL1.27", "cal12.31", "APP01-04.27", "MODEL.APT", "spec.day", "TULVO.CFG", "REPEATS.TXT", "repeats.txt"})
        EXPECT_TRUE(is_calendar_file_name(name)) << name;
    for (const char* name : {"REPEATS.TXT~", "REPEAT.TXT", "notes.txt", "CALX.27", "APP1-04.27", ""})
        EXPECT_FALSE(is_calendar_file_name(name)) << name;
}

}  // namespace
}  // namespace tulvo
