// The architecture in one table: which folder of src/ may include which.
// Arrows run one way, from the program's entry down to the platform:
//
//   shell/                         main(), the outer loop, the command line
//   alarm/  ical/                  the notifier and the iCalendar export:
//                                  readers only, no screen
//   month/ overview/ daysheet/     the views (the month opens the day sheet)
//   popups/                        pop-ups that every view opens
//   screen/  calendar/  print/     text screen and keys; dates and grids;
//                                  what the two print files share
//   platform/                      console, data files and their directory
//
// The readers and writers of files (month file, day sheet, alarm scan, print
// files) serve programs without a screen, so they include no screen either.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tulvo {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::set<std::string>> allowed = {
    {"platform", {}},
    {"calendar", {"platform"}},
    {"print", {"platform"}},
    {"screen", {"platform"}},
    {"popups", {"platform", "screen"}},
    {"overview", {"platform", "calendar", "screen", "popups", "print"}},
    {"daysheet", {"platform", "calendar", "screen", "popups", "print"}},
    {"month", {"platform", "calendar", "screen", "popups", "print", "daysheet"}},
    {"alarm", {"platform", "calendar", "daysheet", "month"}},
    {"ical", {"platform", "calendar", "daysheet", "month"}},
    {"shell", {"platform", "calendar", "screen", "popups", "print", "overview", "daysheet", "month", "alarm",
               "ical"}},
};

// Modules (path without extension) that read or write files and so must
// stay free of any screen: they, and every file of the folders that serve
// programs without a screen, may include only these folders and each other.
const std::set<std::string> readers = {"daysheet/day_sheet", "daysheet/alarm", "daysheet/day_print",
                                       "month/month_file", "month/month_print"};
const std::set<std::string> reader_folders = {"platform", "calendar", "print"};
const std::set<std::string> screen_free_folders = {"alarm", "ical"};

struct Include {
    std::string file;    // "month/month_editor.cpp"
    std::string target;  // "daysheet/day_sheet_editor.h"
};

std::vector<Include> includes_under(const fs::path& src) {
    std::vector<Include> found;
    const std::regex line(R"(^\s*#\s*include\s*"([^"]+)\")");
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::string text;
        while (std::getline(in, text)) {
            std::smatch m;
            if (std::regex_search(text, m, line))
                found.push_back({fs::relative(entry.path(), src).generic_string(), m[1].str()});
        }
    }
    return found;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.find('/')); }
std::string module_of(const std::string& path) { return path.substr(0, path.rfind('.')); }

// The verdict for one include: "" when allowed, else why not.
std::string check(const Include& inc) {
    const std::string from = folder_of(inc.file), to = folder_of(inc.target);
    if (inc.target.find('/') == std::string::npos) return "names no folder";
    const auto rule = allowed.find(from);
    if (rule == allowed.end()) return "lies in a folder the table does not know: " + from;
    if (allowed.find(to) == allowed.end()) return "names a folder the table does not know: " + to;
    if (to != from && rule->second.count(to) == 0) return from + "/ may not include " + to + "/";
    const bool screen_free = readers.count(module_of(inc.file)) != 0 || screen_free_folders.count(from) != 0;
    if (screen_free && to != from && reader_folders.count(to) == 0 && readers.count(module_of(inc.target)) == 0)
        return "a reader or writer of files includes what draws";
    return "";
}

TEST(Layers, EveryIncludeRunsDownTheTable) {
    const std::vector<Include> found = includes_under(fs::path(TULVO_SOURCE_DIR) / "src");
    ASSERT_GT(found.size(), 50u) << "the sources were not found";
    for (const Include& inc : found) {
        const std::string why = check(inc);
        EXPECT_EQ(why, "") << inc.file << " includes \"" << inc.target << "\"";
    }
}

// The table itself: arrows that would close a loop, or raise the bottom,
// are refused.
TEST(Layers, TheTableRejectsWhatRunsUpward) {
    const struct {
        Include inc;
        bool ok;
    } cases[] = {
        {{"platform/data_dir.cpp", "screen/text_screen.h"}, false},
        {{"calendar/special_days.cpp", "shell/run_calendar.h"}, false},
        {{"daysheet/day_print.cpp", "month/month_print.h"}, false},
        {{"daysheet/day_sheet.cpp", "screen/text_screen.h"}, false},
        {{"month/month_file.cpp", "screen/messages.h"}, false},
        {{"alarm/notifier.cpp", "screen/text_screen.h"}, false},
        {{"alarm/notifier.cpp", "daysheet/day_sheet_screen.h"}, false},
        {{"ical/ical.cpp", "month/month_editor.h"}, false},
        {{"ical/ical.cpp", "month/month_file.h"}, true},
        {{"month/month_editor.cpp", "daysheet/day_sheet_editor.h"}, true},
        {{"daysheet/day_sheet_screen.cpp", "screen/text_screen.h"}, true},
        {{"daysheet/alarm.cpp", "daysheet/day_sheet.h"}, true},
        {{"shell/main.cpp", "platform/terminal_console.h"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.inc).empty(), c.ok) << c.inc.file << " -> " << c.inc.target;
}

}  // namespace
}  // namespace tulvo
