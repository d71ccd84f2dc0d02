#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sync/report.h"

namespace tulvo::testing {
namespace {

class ListReport : public Report {
public:
    void done(std::string_view line) override { lines.push_back("done " + std::string(line)); }
    void kept(std::string_view line) override { lines.push_back("kept " + std::string(line)); }
    void failed(std::string_view what) override { lines.push_back("failed " + std::string(what)); }
    std::vector<std::string> lines;
};

// TMPDIR for the test's length.
class TmpDir {
public:
    explicit TmpDir(const char* dir) {
        if (const char* was = std::getenv("TMPDIR")) was_ = was;
        ::setenv("TMPDIR", dir, 1);
    }
    ~TmpDir() {
        if (was_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", was_.c_str(), 1);
    }
    TmpDir(const TmpDir&) = delete;
    TmpDir& operator=(const TmpDir&) = delete;

private:
    std::string was_;
};

// Lines held in a file with no name, or in memory where none can be made
// (TMPDIR a directory that is not there): the same lines, in the same
// order, many buffers of them, none shown before the release.
TEST(HeldReport, HoldsEveryLineInOrderUntilReleasedThenPassesThemOn) {
    for (const char* dir : {"/tmp", "/nonexistent-tulvo-test-dir"}) {
        SCOPED_TRACE(dir);
        TmpDir tmp(dir);
        ListReport list;
        HeldReport held(list);
        std::vector<std::string> want;
        for (int i = 0; i < 20000; ++i) {
            const std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 7), 'x');
            if (i % 3 == 0) {
                held.done(line);
                want.push_back("done " + line);
            } else if (i % 3 == 1) {
                held.kept(line);
                want.push_back("kept " + line);
            } else {
                held.failed(line);
                want.push_back("failed " + line);
            }
        }
        held.kept("");
        want.emplace_back("kept ");
        EXPECT_TRUE(list.lines.empty());
        held.release();
        held.done("after");
        want.emplace_back("done after");
        EXPECT_EQ(list.lines, want);
    }
}

TEST(HeldReport, DroppedLinesAreNeverShownAndLaterOnesAre) {
    ListReport list;
    HeldReport held(list);
    held.done("imported 2027-03-01 09:00 a");
    held.failed("a path over the limit");
    held.drop();
    held.failed("nothing imported");
    EXPECT_EQ(list.lines, std::vector<std::string>{"failed nothing imported"});
}

}  // namespace
}  // namespace tulvo::testing
