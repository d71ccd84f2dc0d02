/*
 * Checks the calendar reader from the text it is fed to the occurrences it gives. Test calendars
 * are built by small text helpers, read whole or in chunks through a sink, and rendered as strings
 * so that entire reads can be compared. Times come out as local ones, so tests that look at them
 * pin the process's TZ first. Expected error messages count lines, so the number of lines the
 * helpers write matters. Recurrence rules are compared with libical's own iterator, and further
 * tests cover pipes, nesting depth, crowded days and files parsed by several threads.
 */
#include "ical/ical_reader.h"

#include <libical/ical.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ical/ical_recurrence.h"

namespace tulvo::testing {
namespace {

// The process's time zone for one test.
class LocalZone {
public:
    // The old value is copied before setenv, which may make the pointer from getenv stale. tzset
    // makes the C library take up the new zone at once; localtime_r need not look at TZ by itself.
    explicit LocalZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // TZ belongs to the whole process, so these objects have to end in the reverse order of their
    // making, as they do in nested scopes.
    ~LocalZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    // Tells a TZ that was not set from one set to an empty string; the two are restored
    // differently.
    bool had_ = false;
    std::string old_;
};

std::string calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

std::string event(const std::string& uid, const std::string& summary, const std::string& lines) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20270101T000000Z\r\nSUMMARY:" + summary + "\r\n" + lines +
           "END:VEVENT\r\n";
}

// A zone of fixed UTC-5 under a name no system knows: only the file gives it.
const std::string minus_five =
    "BEGIN:VTIMEZONE\r\nTZID:Test/Minus5\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:-0500\r\n"
    "TZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// Fills only the three lists of an IcalRead; ok, error and warnings keep their defaults, as a
// streamed read returns its result apart.
class Collect : public IcalSink {
public:
    void occurrence(IcalOccurrence&& o) override { read.occurrences.push_back(std::move(o)); }
    void skipped(IcalSkipped&& s) override { read.skipped.push_back(std::move(s)); }
    void outside(IcalSkipped&& s) override { read.outside.push_back(std::move(s)); }
    IcalRead read;
};

// An occurrence as one line, for comparing whole reads.
std::string shown(const IcalOccurrence& o) {
    char text[64];
    std::snprintf(text, sizeof text, "%08d %02d:%02d %c %d+%d ", date_key(o.date), o.hour, o.minute, o.flag,
                  o.first_day, o.days);
    return text + o.uid + " " + o.recurrence + " " + o.summary;
}

std::vector<std::string> shown(const IcalRead& read) {
    std::vector<std::string> out;
    for (const IcalOccurrence& o : read.occurrences) out.push_back(shown(o));
    for (const IcalSkipped& s : read.skipped) out.push_back("skipped " + s.what + ": " + s.summary);
    for (const IcalSkipped& s : read.outside) out.push_back("outside " + s.what + ": " + s.summary);
    return out;
}

// Two calendars with what the reader must gather from all over a file: an
// override before its series, a time zone after the event that names it,
// folded lines, a to-do, a cancelled event, an all-day event of days.
std::string rich_text() {
    // In UTC the override moves 15:00 on 8 March to 17:00, as 10:00 and 12:00 are at UTC-5. The
    // folded line joins up to COUNT=3, which gives 1, 8 and 15 March, and the override takes the
    // place of the 8th.
    const std::string first = calendar(
        event("series", "Weekly",
              "RECURRENCE-ID;TZID=Test/Minus5:20270308T100000\r\nDTSTART;TZID=Test/Minus5:20270308T120000\r\n") +
        event("series", "Weekly",
              "DTSTART;TZID=Test/Minus5:20270301T100000\r\nRRULE:FREQ=WEEKLY;CO\r\n UNT=3\r\n"
              "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n") +
        minus_five + "BEGIN:VTODO\r\nUID:t\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n" +
        event("gone", "Cancelled", "STATUS:CANCELLED\r\nDTSTART:20270302T100000Z\r\n"));
    // The end of an all-day event is exclusive: the 4th up to the 7th is three days.
    const std::string second = calendar(event("fair", "A fair that goes on for three days",
                                              "DTSTART;VALUE=DATE:20270304\r\nDTEND;VALUE=DATE:20270307\r\n"));
    return first + "\r\n" + second;
}

TEST(IcalStream, ReadsAFileInAnyChunksAsAWhole) {
    LocalZone utc("UTC");
    const std::string text = rich_text();
    IcalWindow window;
    window.recurring_from = 20270101;
    window.recurring_to = 20271231;
    const IcalRead whole = read_ical(text, window);
    ASSERT_TRUE(whole.ok) << whole.error;
    // The zone defined after its event, the override before its series.
    EXPECT_EQ(shown(whole), (std::vector<std::string>{
                                "20270308 17:00   0+1 series 20270308T150000Z Weekly",
                                "20270301 15:00 Y 0+1 series 20270301T150000Z Weekly",
                                "20270315 15:00 Y 0+1 series 20270315T150000Z Weekly",
                                "20270304 00:00   0+3 fair  A fair that goes on for three days",
                                "skipped to-do: Buy milk",
                                "skipped cancelled event: Cancelled",
                            }));
    // The small steps cut between CR and LF, inside the folded line and inside names, so the
    // reader has to carry the rest of a line over from one chunk to the next.
    for (size_t step : {1, 2, 3, 7, 64, 4096}) {
        IcalTextInput input(text, step);
        Collect sink;
        const IcalResult result = read_ical(input, window, sink);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(shown(sink.read), shown(whole)) << "chunks of " << step;
    }
}

// What a sink is handed, in order: an event's text ("item UID
// RECURRENCE"), then its occurrences ("occurrence UID RECURRENCE").
class Order : public IcalSink {
public:
    void occurrence(IcalOccurrence&& o) override { seen.push_back("occurrence " + o.uid + " " + o.recurrence); }
    void skipped(IcalSkipped&& s) override { seen.push_back("skipped " + s.summary); }
    void outside(IcalSkipped&& s) override { seen.push_back("outside " + s.summary); }
    void item(IcalItemText&& t) override {
        seen.push_back("item " + t.uid + " " + t.recurrence);
        texts.push_back(std::move(t));
    }
    std::vector<std::string> seen;
    std::vector<IcalItemText> texts;
};

TEST(IcalStream, EachEventsOwnTextComesBeforeItsOccurrencesWithTheZonesItNames) {
    LocalZone utc("UTC");
    const IcalWindow window{0, 99999999, 20270101, 20271231};
    const std::string text = rich_text();
    for (size_t step : {3, 4096}) {
        IcalTextInput input(text, step);
        Order sink;
        ASSERT_TRUE(read_ical(input, window, sink).ok);
        // The override comes first because the file has it first. The to-do gets no item line,
        // while the cancelled event does, although both end up as skipped.
        EXPECT_EQ(sink.seen, (std::vector<std::string>{
                                 "item series 20270308T150000Z",
                                 "occurrence series 20270308T150000Z",
                                 "item series ",
                                 "occurrence series 20270301T150000Z",
                                 "occurrence series 20270315T150000Z",
                                 "skipped Buy milk",
                                 "item gone ",
                                 "skipped Cancelled",
                                 "item fair ",
                                 "occurrence fair ",
                             }))
            << "chunks of " << step;
        // Each a calendar of its own: the event as the file has it (its
        // folded line folded still), after the one zone it names, which the
        // file defines after it.
        ASSERT_EQ(sink.texts.size(), 4u);
        const std::string& series = sink.texts[1].text;
        EXPECT_EQ(series, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tulvo//item//EN\r\n" + minus_five +
                              event("series", "Weekly",
                                    "DTSTART;TZID=Test/Minus5:20270301T100000\r\nRRULE:FREQ=WEEKLY;CO\r\n UNT=3\r\n"
                                    "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n") +
                              "END:VCALENDAR\r\n");
        // An event in no zone names none.
        EXPECT_EQ(sink.texts[3].text.find("VTIMEZONE"), std::string::npos);
        // Read back, each is the event alone.
        const IcalRead alone = read_ical(series, window);
        ASSERT_TRUE(alone.ok) << alone.error;
        // Three and not two: the override that takes the 8th lies in a text of its own, so the
        // series alone gives all its weeks.
        EXPECT_EQ(alone.occurrences.size(), 3u);
    }
    // A whole text gathers them only when asked.
    EXPECT_TRUE(read_ical(rich_text(), window).items.empty());
    const IcalRead kept = read_ical(rich_text(), window, IcalTexts::kept);
    ASSERT_EQ(kept.items.size(), 4u);
    EXPECT_EQ(kept.items[0].recurrence, "20270308T150000Z");
}

// Standard input as a shell gives it: a pipe, kept aside while it is first
// read, in a temporary file or, where none can be made, in memory.
IcalResult read_pipe(const std::string& text, size_t max_bytes, Collect& sink) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Writing happens in a thread of its own because a pipe holds only so much: writing the whole
    // text from here would block before the reader had begun.
    std::thread writer([&] {
        size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = write(fds[1], text.data() + at, text.size() - at);
            // Once the reading end is closed the write fails, and the thread ends instead of
            // trying for ever.
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        // Closing this end is what gives the reader its end of file.
        close(fds[1]);
    });
    std::FILE* in = fdopen(fds[0], "rb");
    IcalResult result;
    {
        IcalFileInput input(in, max_bytes);
        result = read_ical(input, IcalWindow{0, 99999999, 20270101, 20271231}, sink);
        // The writer may still wait on a pipe nobody reads.
        std::fclose(in);
    }
    writer.join();
    return result;
}

TEST(IcalStream, APipeIsKeptAsideForTheSecondReading) {
    LocalZone utc("UTC");
    std::string text = rich_text();
    // More than a pipe holds at once.
    while (text.size() < 300000) text += calendar(event("more", "More", "DTSTART:20270401T080000Z\r\n"));
    const IcalRead whole = read_ical(text, IcalWindow{0, 99999999, 20270101, 20271231});
    ASSERT_TRUE(whole.ok);
    const char* old = std::getenv("TMPDIR");
    // A copy, since the pointer is not to be relied on after setenv; old serves only to tell set
    // from unset afterwards.
    const std::string kept = old != nullptr ? old : "";
    for (const char* tmpdir : {"", "/nonexistent-directory"}) {
        SCOPED_TRACE(tmpdir);
        // An empty entry leaves TMPDIR as it is. The other names a directory that does not exist,
        // to take away the place for a temporary file.
        if (*tmpdir != '\0') setenv("TMPDIR", tmpdir, 1);
        Collect sink;
        const IcalResult result = read_pipe(text, size_t{64} << 20, sink);
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(shown(sink.read), shown(whole));
    }
    if (old != nullptr)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // More than the input may hold: the reader stops, and the writer finds
    // the pipe closed.
    while (text.size() < (size_t{1} << 20) + 1000) text += text.substr(0, 100000);
    // Without this the writer's next write to the closed pipe would end the whole test process
    // with SIGPIPE. With the signal ignored, write returns an error, which ends the writer's loop.
    std::signal(SIGPIPE, SIG_IGN);
    Collect sink;
    const IcalResult result = read_pipe(text, size_t{1} << 20, sink);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.input_failed);
    EXPECT_EQ(result.error, "over 1 MB: not read as a calendar");
}

TEST(IcalShape, ComponentsNestTwentyDeepAtMost) {
    auto nested = [](int depth, const std::string& inside) {
        std::string text = "BEGIN:VCALENDAR\r\n";
        for (int i = 1; i < depth; ++i) text += "BEGIN:X-LEVEL\r\n";
        text += inside;
        for (int i = 1; i < depth; ++i) text += "END:X-LEVEL\r\n";
        return text + "END:VCALENDAR\r\n";
    };
    const struct {
        int depth;
        std::string inside, error;
    } cases[] = {
        {20, "", ""},
        // libical's own complaint, found however deep it lies.
        {20, "X-A;=x:1\r\n", "line 21: Can't parse parameter name: =x"},
        {21, "", "line 21: BEGIN:X-LEVEL nests components more than 20 deep: not an iCalendar file"},
        {500000, "", "line 21: BEGIN:X-LEVEL nests components more than 20 deep: not an iCalendar file"},
    };
    for (const auto& c : cases) {
        const IcalRead read = read_ical(nested(c.depth, c.inside), IcalWindow{});
        EXPECT_EQ(read.ok, c.error.empty()) << c.depth;
        EXPECT_EQ(read.error, c.error) << c.depth;
    }
}

TEST(IcalShape, ADamagedComponentLateInTheFileTakesNothing) {
    const std::string text = calendar(event("a", "First", "DTSTART:20270301T100000Z\r\n") +
                                      event("b", "Second", "DTSTART:20270302T100000Z\r\nX-A;=x:1\r\n"));
    const IcalRead whole = read_ical(text, IcalWindow{});
    EXPECT_FALSE(whole.ok);
    EXPECT_EQ(whole.error, "line 15: Can't parse parameter name: =x");
    EXPECT_TRUE(whole.occurrences.empty());
    // The stream has handed on the first event before it came to the second:
    // its caller drops it.
    IcalTextInput input(text, 4096);
    Collect sink;
    EXPECT_FALSE(read_ical(input, IcalWindow{}, sink).ok);
    EXPECT_EQ(sink.read.occurrences.size(), 1u);
}

// The occurrences of each day of a read, and what it skipped.
std::map<int, int> per_day(const IcalRead& read) {
    std::map<int, int> days;
    for (const IcalOccurrence& o : read.occurrences) ++days[date_key(o.date)];
    return days;
}

TEST(IcalRecurring, NoMoreOccurrencesThanTheDaySheetsHold) {
    LocalZone utc("UTC");
    const IcalWindow window{0, 99999999, 20270301, 20270303};
    const std::map<int, int> full{{20270301, 21}, {20270302, 21}, {20270303, 21}};
    std::string twenty_rules;
    // Each rule fires once a minute at a second of its own, which makes 20 times 1440 starts a day
    // for a single event.
    for (int i = 0; i < 20; ++i) twenty_rules += "RRULE:FREQ=MINUTELY;BYSECOND=" + std::to_string(i) + "\r\n";
    const std::string every_second = "DTSTART:20270301T000000Z\r\nRRULE:FREQ=SECONDLY\r\n";
    // The limit works in two ways. One event alone can go beyond 21 a day: hourly makes 24, so 3
    // of each day are left out, while every other hour makes 12 and fits. Or an earlier event has
    // filled the days: Tick takes the 21 places of each, and Tock is reported with the other
    // message. Either way an event gives one skipped entry, not one for each occurrence left out.
    const struct {
        const char* name;
        std::string events;
        std::map<int, int> days;
        std::vector<std::string> skipped;  // their whats, in order
    } cases[] = {
        {"every second",
         event("s", "Tick", every_second),
         full,
         {"occurrences of a recurring event beyond 21 a day (more than a day sheet holds)"}},
        // From 27 years back, today's occurrences (24 a day).
        {"every hour since 2000",
         event("h", "Hourly", "DTSTART:20000101T003000Z\r\nRRULE:FREQ=HOURLY\r\n"),
         full,
         {"occurrences of a recurring event beyond 21 a day (more than a day sheet holds)"}},
        {"every other hour since 2000",
         event("h", "Two-hourly", "DTSTART:20000101T010000Z\r\nRRULE:FREQ=HOURLY;INTERVAL=2\r\n"),
         {{20270301, 12}, {20270302, 12}, {20270303, 12}},
         {}},
        {"twenty rules",
         event("m", "Many", "DTSTART:20270301T000000Z\r\n" + twenty_rules),
         full,
         {"occurrences of a recurring event beyond 21 a day (more than a day sheet holds)"}},
        // libical alone would look through the seconds up to June.
        {"every second in June",
         event("j", "June", "DTSTART:20270101T000000Z\r\nRRULE:FREQ=SECONDLY;BYMONTH=6\r\n"),
         {},
         {}},
        {"two every second",
         event("s1", "Tick", every_second) + event("s2", "Tock", every_second),
         full,
         {"occurrences of a recurring event beyond 21 a day (more than a day sheet holds)",
          "occurrences of a recurring event on days that already hold 21 appointments"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IcalRead read = read_ical(calendar(c.events), window);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(per_day(read), c.days);
        std::vector<std::string> skipped;
        for (const IcalSkipped& s : read.skipped) {
            skipped.push_back(s.what);
            EXPECT_TRUE(s.no_room);
        }
        EXPECT_EQ(skipped, c.skipped);
        // A rule with nothing inside the window is reported as outside, not as skipped.
        EXPECT_EQ(read.outside.size(), c.days.empty() ? 1u : 0u);
    }
}

TEST(IcalRecurring, OccurrencesOfADayAreTheEarliest) {
    LocalZone utc("UTC");
    const IcalRead read = read_ical(calendar(event("h", "Hourly", "DTSTART:20000101T003000Z\r\nRRULE:FREQ=HOURLY\r\n")),
                                    {0, 99999999, 20270301, 20270301});
    // From 00:30 on, 21 hourly starts reach 20:30; 21:30, 22:30 and 23:30 are the ones left out.
    ASSERT_EQ(read.occurrences.size(), 21u);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(read.occurrences[static_cast<size_t>(i)].hour, i);
        EXPECT_EQ(read.occurrences[static_cast<size_t>(i)].minute, 30);
    }
}

int plus_days(int key, int days) {
    using namespace std::chrono;
    // The sum goes through a count of days, so it crosses month ends: 20270130 and 3 give
    // 20270202. std::chrono::days is spelled out because the parameter days hides it.
    const year_month_day d{sys_days{year_month_day{year{key / 10000}, month{static_cast<unsigned>(key / 100 % 100)},
                                                   day{static_cast<unsigned>(key % 100)}}} +
                           std::chrono::days{days}};
    return static_cast<int>(d.year()) * 10000 + static_cast<int>(static_cast<unsigned>(d.month())) * 100 +
           static_cast<int>(static_cast<unsigned>(d.day()));
}

// The starts libical's own iterator gives from DTSTART on, from the day
// `from` to the day `to`.
std::vector<std::string> libical_walk(const std::string& rule, const icaltimetype& start, int from, int to) {
    // The yardstick: it steps through the starts from DTSTART on and drops those before from,
    // which is slow for old rules but takes no shortcut.
    icalrecur_iterator* it = icalrecur_iterator_new(icalrecurrencetype_from_string(rule.c_str()), start);
    std::vector<std::string> out;
    for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
        const int day = t.year * 10000 + t.month * 100 + t.day;
        // A rule without COUNT or UNTIL has no end, so the walk has to be broken off here. The
        // null time in the loop's condition covers the rules that do end.
        if (day > to) break;
        // The string lies in a buffer libical uses again, so it is copied into out at once.
        if (day >= from) out.emplace_back(icaltime_as_ical_string(t));
    }
    icalrecur_iterator_free(it);
    return out;
}

// Gives the range to walk_rule itself and lets it decide where to begin, which may be before the
// range. work takes up the steps walked; the tests set it to 0 before each walk.
std::vector<std::string> our_walk(const std::string& rule, const icaltimetype& start, int from, int to, long& work) {
    std::unique_ptr<RuleWalk> walk =
        walk_rule(icalrecurrencetype_from_string(rule.c_str()), start, from, to, work, 1000000);
    std::vector<std::string> out;
    icaltimetype t;
    // A null walk counts as one without starts. There is no check against to here: a start past
    // the range would show up as a difference from libical_walk.
    while (walk != nullptr && walk->next(t)) {
        const int day = t.year * 10000 + t.month * 100 + t.day;
        if (day >= from) out.emplace_back(icaltime_as_ical_string(t));
    }
    return out;
}

TEST(IcalRecurrence, RulesShorterThanADayGiveWhatLibicalGives) {
    const struct {
        const char* rule;
        const char* start;
        const char* zone;
    } cases[] = {
        {"FREQ=HOURLY;INTERVAL=3", "20270104T093000", nullptr},
        {"FREQ=MINUTELY;INTERVAL=45;COUNT=40", "20270104T093000", nullptr},
        {"FREQ=HOURLY;BYMINUTE=0,30", "20270104T093000", nullptr},
        {"FREQ=SECONDLY;INTERVAL=7;COUNT=100", "20270104T093000", nullptr},
        {"FREQ=HOURLY;BYDAY=SA,SU;BYHOUR=9,10", "20270109T093000", nullptr},
        {"FREQ=HOURLY;INTERVAL=2;UNTIL=20270106T120000", "20270104T093000", nullptr},
        {"FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10;BYMINUTE=30,50", "20270104T093000", nullptr},
        {"FREQ=HOURLY;BYMONTHDAY=31,2;BYHOUR=9,10", "20270130T093000", nullptr},
        // In elapsed time across a change of the clocks, as libical steps.
        {"FREQ=HOURLY;INTERVAL=3", "20271030T090000", "Europe/Berlin"},
        {"FREQ=HOURLY;INTERVAL=2;UNTIL=20271101T120000Z", "20271030T090000", "Europe/Berlin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        icaltimetype start = icaltime_from_string(c.start);
        if (c.zone != nullptr) start.zone = icaltimezone_get_builtin_timezone(c.zone);
        const int first = start.year * 10000 + start.month * 100 + start.day;
        // The ranges are day keys with both ends included. For the rule on the 31st and the 2nd,
        // starting on 30 January, later falls on 2 February.
        const int later = plus_days(first, 3), last = plus_days(first, 5);
        long work = 0;
        const std::vector<std::string> theirs = libical_walk(c.rule, start, first, last);
        EXPECT_FALSE(theirs.empty());
        EXPECT_EQ(our_walk(c.rule, start, first, last, work), theirs);
        // From a later day on, without walking up to it.
        if (std::string(c.rule).find("COUNT") == std::string::npos) {
            // A rule with COUNT is left out, since which start is its last depends on counting
            // from DTSTART. For the others work starts anew, to measure this walk alone.
            work = 0;
            EXPECT_EQ(our_walk(c.rule, start, later, last, work), libical_walk(c.rule, start, later, last));
            // Two starts an hour over three days are 144, so 200 allows for the range itself and
            // not for much of the way up to it.
            EXPECT_LT(work, 200);
        }
    }
}

TEST(IcalRecurrence, LongerRulesStartNearTheRangeAsIfWalkedFromTheirStart) {
    // Intervals have to stay in step with the start in 2000: beginning near 2027 is right only at
    // a whole number of intervals from it. The rarest rule, 29 February, still has one start in
    // the range, in 2028, and the one with UNTIL ends inside it.
    const char* rules[] = {
        "FREQ=DAILY;INTERVAL=3",
        "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH",
        "FREQ=MONTHLY;BYDAY=-1FR",
        "FREQ=MONTHLY;BYMONTHDAY=31",
        "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29",
        "FREQ=DAILY;BYHOUR=8,12,18",
        "FREQ=WEEKLY;UNTIL=20270301T000000Z",
    };
    for (const char* rule : rules) {
        SCOPED_TRACE(rule);
        const icaltimetype start = icaltime_from_string("20000104T093000");
        long work = 0;
        const std::vector<std::string> ours = our_walk(rule, start, 20270101, 20290101, work);
        EXPECT_EQ(ours, libical_walk(rule, start, 20270101, 20290101));
        EXPECT_FALSE(ours.empty());
        // Steps for the range's occurrences, not for the 27 years before.
        EXPECT_LE(work, static_cast<long>(ours.size()) + 2);
    }
}

// A wall-clock time of one zone, as the clock of another reads it
// (the system's zone database, not the file's rules).
std::string elsewhere(const char* from_zone, int y, int mo, int d, int h, int mi, const char* to_zone) {
    std::time_t when;
    {
        LocalZone z(from_zone);
        std::tm t{};
        // struct tm counts years from 1900 and months from 0.
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        // -1 leaves it to mktime to find out whether summer time holds on that day.
        t.tm_isdst = -1;
        when = std::mktime(&t);
    }
    LocalZone z(to_zone);
    std::tm local{};
    // An instant has no zone, so it can now be read on the other clock: 09:00 in Berlin on 2 March
    // becomes 03:00 in New York.
    localtime_r(&when, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
    return text;
}

TEST(IcalZones, AnOutlookFileWithZonesFrom1601ReadsAtLocalTimes) {
    std::ifstream file(TULVO_SOURCE_DIR "/tests/ical/outlook.ics", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // Its events in Berlin's time, by their other name.
    const std::vector<std::string> expected = {
        elsewhere("Europe/Berlin", 2027, 3, 2, 9, 0, "America/New_York") + " Quartalsbesprechung",
        elsewhere("Europe/Berlin", 2027, 3, 29, 8, 0, "America/New_York") + " Erster Tag der Sommerzeit",
        elsewhere("Europe/Berlin", 2027, 6, 7, 14, 30, "America/New_York") + " Jour fixe",
        elsewhere("Europe/Berlin", 2027, 6, 14, 14, 30, "America/New_York") + " Jour fixe",
        elsewhere("Europe/Berlin", 2027, 6, 21, 14, 30, "America/New_York") + " Jour fixe",
        "20270310 00:00 Messe",
    };
    LocalZone ny("America/New_York");
    const IcalRead read = read_ical(text.str(), IcalWindow{0, 99999999, 20260101, 20281231});
    ASSERT_TRUE(read.ok) << read.error;
    std::vector<std::string> got;
    for (const IcalOccurrence& o : read.occurrences) {
        char when[32];
        std::snprintf(when, sizeof when, "%08d %02d:%02d ", date_key(o.date), o.hour, o.minute);
        got.push_back(when + o.summary);
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(read.warnings.empty());
}

TEST(IcalZones, AZoneWhoseRulesWouldTakeLongerThanAnyZoneIsRefused) {
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Busy\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nRRULE:FREQ=SECONDLY\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const IcalRead read =
        read_ical(calendar(zone + event("e", "In it", "DTSTART;TZID=Busy:20270301T100000\r\n")), IcalWindow{});
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, "line 4: the time zone Busy has a rule that repeats more often than yearly");
}

TEST(IcalWarnings, ATzidNeitherDefinedNorKnownIsReadAsLocalTime) {
    LocalZone berlin("Europe/Berlin");
    // Hours are Berlin's, one ahead of UTC on 1 March. 10:00 at UTC-5 is 15:00 UTC and so 16, both
    // for the zone known by name and for the one the file defines; 10:00Z is 11, and an unknown
    // name leaves 10 as it stands.
    const struct {
        std::string zones, start;
        std::vector<std::string> warnings;
        int hour;  // local
    } cases[] = {
        {"",
         "DTSTART;TZID=CEST:20270301T100000",
         {"line 8: TZID CEST is not defined in the file nor a known zone; "
          "read as local time"},
         10},
        {"",
         "DTSTART;TZID=\"Made Up/Zone\":20270301T100000",
         {"line 8: TZID Made Up/Zone is not defined in the file nor a known zone; read as local time"},
         10},
        {"", "DTSTART;TZID=America/New_York:20270301T100000", {}, 16},
        {minus_five, "DTSTART;TZID=Test/Minus5:20270301T100000", {}, 16},
        // A UTC time has a zone of its own.
        {"", "DTSTART;TZID=CEST:20270301T100000Z", {}, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // The zones come after the events, so that the lines stay put.
        const IcalRead read = read_ical(
            calendar(event("a", "A", c.start + "\r\n") + event("b", "B", c.start + "\r\n") + c.zones), IcalWindow{});
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.warnings, c.warnings);  // once for the name, at its first line
        ASSERT_EQ(read.occurrences.size(), 2u);
        EXPECT_EQ(read.occurrences[0].hour, c.hour);
    }
}

TEST(IcalStream, ManyCalendarsOneAfterAnother) {
    LocalZone utc("UTC");
    std::string text;
    for (int i = 0; i < 500; ++i)
        text +=
            calendar(minus_five + event("e" + std::to_string(i), "Event " + std::to_string(i),
                                        "DTSTART;TZID=Test/Minus5:20270301T0" + std::to_string(i % 10) + "0000\r\n"));
    const IcalRead read = read_ical(text, IcalWindow{});
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.occurrences.size(), 500u);
    EXPECT_EQ(read.occurrences[499].summary, "Event 499");
    // 499 % 10 is 9, and 09:00 at UTC-5 is 14:00 UTC. The zone is defined anew in each of the
    // calendars, under the same name.
    EXPECT_EQ(read.occurrences[499].hour, 14);
}

// Enough components that a few threads parse them: each event at its own
// minute, in the file's order.
std::string large_text(int events, const std::string& damage_at_last = "") {
    std::string body = minus_five;
    for (int i = 0; i < events; ++i) {
        char start[64];
        // Minutes count up through hours and days: event 4999 falls on 4 March at 11:19. After 28
        // days, or 40320 events, the times begin again at the first.
        std::snprintf(start, sizeof start, "DTSTART;TZID=Test/Minus5:202703%02dT%02d%02d00\r\n", 1 + i / 1440 % 28,
                      i / 60 % 24, i % 60);
        body += event("e" + std::to_string(i), "Event " + std::to_string(i),
                      start + (i == events - 1 ? damage_at_last : std::string()));
    }
    return calendar(body);
}

TEST(IcalStream, ALargeFileIsParsedByAFewThreadsInTheFilesOrder) {
    LocalZone utc("UTC");
    const int events = 5000;
    const IcalRead read = read_ical(large_text(events), IcalWindow{});
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.occurrences.size(), static_cast<size_t>(events));
    // Minutes of the day are compared modulo 1440: event 1200 is at 20:00, and 1200 + 300 leaves
    // 60, so it reads as 01:00 UTC of the next day.
    for (int i = 0; i < events; ++i) {
        const IcalOccurrence& o = read.occurrences[static_cast<size_t>(i)];
        ASSERT_EQ(o.uid, "e" + std::to_string(i));
        // Five hours behind UTC.
        ASSERT_EQ(o.hour * 60 + o.minute, (i % 1440 + 300) % 1440) << i;
    }
    // The last component damaged: nothing, and the line of it.
    const IcalRead damaged = read_ical(large_text(events, "X-A;=x:1\r\n"), IcalWindow{});
    EXPECT_FALSE(damaged.ok);
    EXPECT_EQ(damaged.error, "line " + std::to_string(3 + 8 + 6 * events) + ": Can't parse parameter name: =x");
    EXPECT_TRUE(damaged.occurrences.empty());
}

#if !defined(__SANITIZE_ADDRESS__)
// In an address space as it stands and 4 MB more, with no room for a
// thread's stack: 0 when the text reads all the same.
[[noreturn]] void read_in_little_room(const std::string& text, size_t events) {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4 << 20);
    const rlimit limit{room, room};
    // The hard limit goes down with the soft one, and an ordinary process cannot raise it again;
    // the function is therefore run in a child process, which it ends itself with the verdict as
    // exit code.
    setrlimit(RLIMIT_AS, &limit);
    const IcalRead read = read_ical(text, IcalWindow{});
    std::exit(read.ok && read.occurrences.size() == events ? 0 : 1);
}
#endif

TEST(IcalStream, WithoutRoomForAThreadTheFileIsParsedAllTheSame) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an address space of its own";
#else
    // Built before the limit is worked out, so the text is already part of the space measured.
    const std::string text = large_text(5000);
    EXPECT_EXIT(read_in_little_room(text, 5000), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace tulvo::testing
