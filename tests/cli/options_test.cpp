/*
 * Feeds argument lists to parse_command_line and compares what comes back with tables of expected
 * results. parse() builds an argv as main would get it and returns the success flag, the filled
 * CommandLine and the error text together in a Parsed. One table holds lines that must be accepted
 * and checks the fields they set, the other holds lines that must be refused and checks the exact
 * message. Both tables parse many lines in one process, so they too depend on each parse starting
 * afresh, which the last test checks by itself.
 */
#include "cli/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tulvo {
namespace {

struct Parsed {
    bool ok;
    CommandLine line;
    std::string error;
};

// Takes args by value because it puts the program name in front and hands out writable pointers
// into the strings. The name has to go in before the pointers are taken: an insert moves the
// strings and would leave earlier pointers dangling. The strings die on return, so nothing read
// from Parsed may point into them.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tulvo");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null is part of what argv promises but is not counted in argc: {"--next"} gives
    // an argc of 2 and three pointers.
    argv.push_back(nullptr);
    Parsed p;
    p.ok = parse_command_line(static_cast<int>(args.size()), argv.data(), p.line, p.error);
    return p;
}

// tm_year counts from 1900 and tm_mon from 0, and nothing is padded: 127, 0, 4 with weekday 1
// reads "2027-1-4/1". The weekday is in the text so that a parser that fills in the day but not
// tm_wday fails.
std::string ymd(const CalDate& d) {
    return std::to_string(d.tm_year + 1900) + "-" + std::to_string(d.tm_mon + 1) + "-" + std::to_string(d.tm_mday) +
           "/" + std::to_string(d.tm_wday);
}

// Rows that look contradictory are deliberate. --help wins over two commands that would otherwise
// be refused together, and a repeated option is compared by its value, not its spelling, so "3"
// and then "03" is accepted as 3 days.
TEST(CommandLine, ValidForms) {
    const struct {
        std::vector<std::string> args;
        Command command;
        std::string date;  // the agenda's day with its weekday, "" for today
        int days;
        std::string from, to;  // "" when not given
    } cases[] = {
        {{"--agenda"}, Command::agenda, "", 1, "", ""},
        {{"--agenda", "2027-01-04"}, Command::agenda, "2027-1-4/1", 1, "", ""},
        {{"--agenda=2027-01-04"}, Command::agenda, "2027-1-4/1", 1, "", ""},
        {{"--agenda", "--days", "7"}, Command::agenda, "", 7, "", ""},
        {{"--days", "366", "--agenda", "1992-02-29"}, Command::agenda, "1992-2-29/6", 366, "", ""},
        {{"--agenda", "--days=2", "1990-12-31"}, Command::agenda, "1990-12-31/1", 2, "", ""},
        {{"--next"}, Command::next, "", 1, "", ""},
        {{"--export", "ics"}, Command::export_ics, "", 1, "", ""},
        {{"--export=ics", "--from", "1990-01-01", "--to", "1990-12-31"},
         Command::export_ics,
         "",
         1,
         "1990-1-1/1",
         "1990-12-31/1"},
        {{"--export", "ics", "--to", "1990-06-15"}, Command::export_ics, "", 1, "", "1990-6-15/5"},
        {{"--export", "ics", "--from", "1990-06-15", "--to", "1990-06-15"},
         Command::export_ics,
         "",
         1,
         "1990-6-15/5",
         "1990-6-15/5"},
        {{"--import", "-", "--dry-run", "--from", "1990-06-15"}, Command::import_ics, "", 1, "1990-6-15/5", ""},
        {{"--help"}, Command::help, "", 1, "", ""},
        {{"--version"}, Command::version, "", 1, "", ""},
        {{"--agenda", "--next", "--help"}, Command::help, "", 1, "", ""},
        // The short forms.
        {{"-a"}, Command::agenda, "", 1, "", ""},
        {{"-a", "2027-01-04", "-d", "7"}, Command::agenda, "2027-1-4/1", 7, "", ""},
        {{"-a2027-01-04", "-d7"}, Command::agenda, "2027-1-4/1", 7, "", ""},
        {{"-n"}, Command::next, "", 1, "", ""},
        {{"-x", "ics", "--from", "1990-01-01"}, Command::export_ics, "", 1, "1990-1-1/1", ""},
        {{"-xics"}, Command::export_ics, "", 1, "", ""},
        {{"-h"}, Command::help, "", 1, "", ""},
        {{"--where"}, Command::where, "", 1, "", ""},
        {{"-V"}, Command::version, "", 1, "", ""},
        {{"-nh"}, Command::help, "", 1, "", ""},
        // A repeated option that says the same again.
        {{"--agenda", "--days", "3", "-d", "03"}, Command::agenda, "", 3, "", ""},
        {{"--agenda=1990-06-15", "--agenda=1990-06-15"}, Command::agenda, "1990-6-15/5", 1, "", ""},
        {{"--export", "ics", "-x", "ics", "--to", "1990-06-15", "--to=1990-06-15"},
         Command::export_ics,
         "",
         1,
         "",
         "1990-6-15/5"},
        {{"--search", "M\xC3\xBCller", "--from", "1990-01-01"}, Command::search, "", 1, "1990-1-1/1", ""},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        // An ASSERT, because the fields mean nothing after a failed parse. It ends the whole test,
        // so the rows after a refused one are not run.
        ASSERT_TRUE(p.ok) << shown << ": " << p.error;
        // The file and the dry run have no column of their own; they are derived from the command.
        // That holds while the import row passes "-" and --dry-run; an import row with another
        // file, or without --dry-run, needs columns for them.
        EXPECT_EQ(p.line.import_file, c.command == Command::import_ics ? "-" : "") << shown;
        EXPECT_EQ(p.line.dry_run, c.command == Command::import_ics) << shown;
        EXPECT_EQ(p.line.command, c.command) << shown;
        // The flag is looked at before the date, so an agenda without a day compares as ""
        // whatever the date field holds. --from and --to are treated the same way below.
        EXPECT_EQ(p.line.date_given ? ymd(p.line.date) : "", c.date) << shown;
        EXPECT_EQ(p.line.days, c.days) << shown;
        EXPECT_EQ(p.line.from_given ? ymd(p.line.from) : "", c.from) << shown;
        EXPECT_EQ(p.line.to_given ? ymd(p.line.to) : "", c.to) << shown;
    }
}

// The texts are compared whole, so the spelling of the option in them counts. A missing value is
// reported under the name that was typed ('-d'), a conflict under the long name even for "-d 3
// -d4" ('--days'), and in a bundle such as -nq just the unknown letter is named.
TEST(CommandLine, BadArgumentsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-q"}, "unknown option '-q'"},
        {{"-nq"}, "unknown option '-q'"},
        {{"-d"}, "option '-d' needs a value"},
        {{"--next=1"}, "option '--next' takes no value"},
        {{"--days"}, "option '--days' needs a value"},
        {{"--agenda", "--days", "0"}, "--days takes a number of days from 1 to 366"},
        {{"--agenda", "--days", "367"}, "--days takes a number of days from 1 to 366"},
        {{"--agenda", "--days", "-1"}, "--days takes a number of days from 1 to 366"},
        {{"--agenda", "--days", "7x"}, "--days takes a number of days from 1 to 366"},
        {{"--days", "7"}, "--days goes with --agenda"},
        {{"--agenda", "1990-02-29"}, "no such day: '1990-02-29'"},
        {{"--agenda", "1990-6-15"}, "no such day: '1990-6-15'"},
        {{"--agenda", "1899-12-31"}, "no such day: '1899-12-31'"},
        {{"--agenda", "15.06.1990"}, "no such day: '15.06.1990'"},
        {{"--agenda", "1990-06-15", "1990-06-16"}, "unexpected argument '1990-06-16'"},
        {{"--next", "1990-06-15"}, "unexpected argument '1990-06-15'"},
        {{"today"}, "unexpected argument 'today'"},
        // A day with a minus before it is read letter by letter as options.
        {{"--agenda", "-2027-01-05"}, "unknown option '-2'"},
        {{"--where", "--next"}, "choose one of --agenda, --next, --export, --search, --import, --sync and --where"},
        {{"--agenda", "--next"}, "choose one of --agenda, --next, --export, --search, --import, --sync and --where"},
        {{"-x", "ics", "--search", "tea"},
         "choose one of --agenda, --next, --export, --search, --import, --sync and --where"},
        {{"-x", "csv"}, "--export writes only ics"},
        {{"--search"}, "option '--search' needs a value"},
        {{"--search="}, "--search needs a word"},
        // The same option again with another value: which was meant?
        {{"--agenda", "--days", "3", "--days", "4"}, "option '--days' given twice with different values"},
        {{"-a", "-d", "3", "-d4"}, "option '--days' given twice with different values"},
        {{"--agenda=1990-06-15", "--agenda=1990-06-16"}, "option '--agenda' given twice with different values"},
        {{"--export", "ics", "--from", "1990-01-01", "--from", "1990-01-02"},
         "option '--from' given twice with different values"},
        {{"--search", "tea", "--search", "gym"}, "option '--search' given twice with different values"},
        {{"--sync", ""}, "--sync needs the vdir, a directory"},
        {{"--sync", "v", "--next"}, "choose one of --agenda, --next, --export, --search, --import, --sync and --where"},
        {{"--sync", "v", "--sync", "w"}, "option '--sync' given twice with different values"},
        {{"--export", "csv"}, "--export writes only ics"},
        {{"--export"}, "option '--export' needs a value"},
        {{"--agenda", "--from", "1990-01-01"}, "--from and --to go with --export, --search and --import"},
        {{"--import", "a.ics", "--export", "ics"},
         "choose one of --agenda, --next, --export, --search, --import, --sync and --where"},
        {{"--import", ""}, "--import needs a file, or - for standard input"},
        {{"--export", "ics", "--dry-run"}, "--dry-run goes with --import"},
        {{"--import", "a.ics", "--import", "b.ics"}, "option '--import' given twice with different values"},
        {{"--export", "ics", "--from", "1990-12-31", "--to", "1990-01-01"}, "--from comes after --to"},
        {{"--export", "ics", "--from", "1990-13-01"}, "no such day: '1990-13-01'"},
        {{"--"}, "no command given"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        // Each row has an error text, so this asks for a failed parse; a row with "" would ask for
        // a successful one. Both checks are EXPECTs, so one wrong message does not hide the rows
        // after it.
        EXPECT_EQ(p.ok, c.error.empty()) << shown;
        EXPECT_EQ(p.error, c.error) << shown;
    }
}

// getopt keeps its place in globals: a second parse must start afresh.
TEST(CommandLine, ParsesAgainFromTheStart) {
    // The refused line comes first on purpose. If the next parse went on at index 2, behind
    // --bogus, it would miss --agenda at index 1 and see just the day.
    EXPECT_FALSE(parse({"--bogus"}).ok);
    const Parsed p = parse({"--agenda", "1990-06-15"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.line.date_given);
}

}  // namespace
}  // namespace tulvo
