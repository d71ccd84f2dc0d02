// The architecture in one table: which folder of src/ may include which.
// Arrows run one way, from the program's entry down:
//
//   main.cpp                       chooses between app/ and cli/
//   exchange_main.cpp              tulvo-exchange: cli/'s import, sync, export
//   app/                           the full-screen program's outer loop
//   month/ overview/ daysheet/     the views (the month opens the day sheet)
//   popups/                        pop-ups that every view opens
//   screen/                        text screen, keys, colours and messages
//   term/                          the console: terminal and keys
//   cli/                           the command line: options, run, report, status
//   sync/                          the exchange with iCalendar items: records,
//                                  vdir, the import and sync engines
//   ical/  alarm/                  iCalendar, the notifier: never a screen
//   store/                         everything that reads or writes a file
//   calendar/                      dates, grids, an appointment's time of day
//   text/                          code page 437 and Unicode
//   args/                          the command-line words every program shares
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tulvo {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> model = {"store", "calendar", "text"};
const std::set<std::string> screens = {"screen", "term", "store", "calendar", "text"};
const std::set<std::string> views = {"popups", "screen", "term", "store", "calendar", "text"};

std::set<std::string> with(std::set<std::string> base, std::initializer_list<std::string> more) {
    base.insert(more);
    return base;
}

// A file at the top of src/ (an entry point) is its own row.
const std::map<std::string, std::set<std::string>> allowed = {
    {"text", {}},
    // The command-line words of every program.
    {"args", {}},
    {"calendar", {}},
    {"store", {"calendar", "text"}},
    // The terminal console keeps the alarm in the alarm state file.
    {"term", {"store", "calendar", "text"}},
    {"screen", {"term", "store", "calendar", "text"}},
    {"popups", screens},
    {"overview", views},
    {"daysheet", views},
    {"month", with(views, {"daysheet"})},
    {"app", with(views, {"overview", "daysheet", "month"})},
    // iCalendar text is made and read without the files.
    {"ical", {"calendar", "text"}},
    {"alarm", with(model, {"args"})},
    {"sync", with(model, {"ical"})},
    {"cli", with(model, {"args", "ical", "sync"})},
    // The entry points decide where the calendar lives, then choose.
    {"main.cpp", {"app", "cli", "store"}},
    {"exchange_main.cpp", {"cli", "store"}},
};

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

std::string folder_of(const std::string& path) {
    const size_t slash = path.find('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The row of the table for a file: its folder, or its own name at the top.
std::string layer_of(const std::string& path) { return path.find('/') == std::string::npos ? path : folder_of(path); }

// The verdict for one include: "" when allowed, else why not.
std::string check(const Include& inc) {
    const std::string from = layer_of(inc.file), to = folder_of(inc.target);
    if (inc.target.find('/') == std::string::npos) return "names no folder";
    const auto rule = allowed.find(from);
    if (rule == allowed.end()) return "lies in a folder the table does not know: " + from;
    if (allowed.find(to) == allowed.end()) return "names a folder the table does not know: " + to;
    if (to != from && rule->second.count(to) == 0) return from + "/ may not include " + to + "/";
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
        {{"store/data_dir.cpp", "screen/text_screen.h"}, false},
        {{"store/month_file.cpp", "screen/text_screen.h"}, false},
        {{"store/day_sheet.cpp", "term/console.h"}, false},
        {{"calendar/month_grid.cpp", "app/run_calendar.h"}, false},
        {{"calendar/month_grid.cpp", "store/data_dir.h"}, false},
        {{"text/cp437.cpp", "store/data_file.h"}, false},
        {{"term/terminal_console.cpp", "screen/text_screen.h"}, false},
        {{"daysheet/day_sheet_editor.cpp", "month/month_editor.h"}, false},
        {{"alarm/alarm_loop.cpp", "screen/text_screen.h"}, false},
        {{"alarm/alarm_loop.cpp", "daysheet/day_sheet_screen.h"}, false},
        {{"alarm/alarm_loop.cpp", "term/console.h"}, false},
        {{"ical/ical_writer.cpp", "month/month_editor.h"}, false},
        {{"ical/ical_writer.cpp", "store/month_file.h"}, false},
        {{"ical/ical_reader.cpp", "sync/records_db.h"}, false},
        {{"sync/sync_engine.cpp", "cli/output.h"}, false},
        {{"sync/import_engine.cpp", "screen/messages.h"}, false},
        {{"sync/working_copy.cpp", "term/console.h"}, false},
        {{"store/shared_save.cpp", "sync/working_copy.h"}, false},
        {{"cli/agenda.cpp", "term/console.h"}, false},
        {{"cli/agenda.cpp", "daysheet/day_sheet_screen.h"}, false},
        {{"cli/agenda.cpp", "app/run_calendar.h"}, false},
        {{"main.cpp", "term/terminal_console.h"}, false},
        {{"ical/ical_writer.cpp", "calendar/cal_date.h"}, true},
        {{"cli/export_ics.cpp", "ical/ical_writer.h"}, true},
        {{"cli/sync.cpp", "sync/sync_engine.h"}, true},
        {{"sync/sync_engine.cpp", "ical/ical_patch.h"}, true},
        {{"sync/working_copy.cpp", "store/shared_save.h"}, true},
        {{"month/month_editor.cpp", "daysheet/day_sheet_editor.h"}, true},
        {{"daysheet/day_sheet_screen.cpp", "screen/text_screen.h"}, true},
        {{"app/run_calendar.cpp", "term/terminal_console.h"}, true},
        {{"main.cpp", "cli/command_line.h"}, true},
        {{"exchange_main.cpp", "app/run_calendar.h"}, false},
        {{"exchange_main.cpp", "cli/exchange_commands.h"}, true},
        {{"tool.cpp", "cli/command_line.h"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.inc).empty(), c.ok) << c.inc.file << " -> " << c.inc.target;
}

}  // namespace
}  // namespace tulvo
