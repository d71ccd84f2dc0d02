/*
 * Pins down the exact iCalendar text produced for appointments and notes, from single characters
 * up to whole events. The first tests take the text steps one by one: code page 437 to UTF-8,
 * escaping, then folding. The later ones compare complete events line by line, so the order of
 * properties counts as well as their content. Event output goes through physical_lines, which
 * splits it at CR LF and also checks that the last line is terminated. The tests share no mutable
 * state and can run in any order.
 */
#include "ical/ical_writer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "text/cp437.h"

namespace tulvo::testing {
namespace {

// 15 June 1990 09:10:00 UTC.
constexpr std::time_t june_15_0910 = 645441000;

// Splits at CR LF and drops the terminators. Text after the last CR LF fails the test but is not
// returned; a lone CR or LF stays inside its line.
std::vector<std::string> physical_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(at, text.size()) << "text after the last CR LF";
    return lines;
}

// Undoes folding: a line that begins with a space is joined to the one before, without that space.
// Every other line gets a "\n" in front, so the final substr drops the first one. Text without a
// single CR LF leaves `out` empty, and substr(1) then throws.
std::string unfold(const std::string& text) {
    std::string out;
    for (const std::string& line : physical_lines(text)) out += line[0] == ' ' ? line.substr(1) : "\n" + line;
    return out.substr(1);
}

// UTF-8 continuation bytes have the bit pattern 10xxxxxx. For é, C3 A9, the mask turns C3 into C0
// and A9 into 80, so only a line starting with A9 counts as split.
bool starts_inside_utf8_sequence(const std::string& line) {
    return !line.empty() && (static_cast<unsigned char>(line[0]) & 0xC0) == 0x80;
}

TEST(IcalText, CodePage437BecomesUtf8) {
    const struct {
        std::string cp437, utf8;
    } cases[] = {
        {"plain", "plain"},
        {"\x82t\x82", "\xC3\xA9t\xC3\xA9"},                        // é
        {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // ╔═╗
        {"\xB3\xC4", "\xE2\x94\x82\xE2\x94\x80"},                  // │─
        {"\x1B\x01", "\xE2\x86\x90\xE2\x98\xBA"},                  // the PC's glyphs, never controls
        {"\x9C", "\xC2\xA3"},                                      // £
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_from_cp437(c.cp437), c.utf8) << c.cp437;
}

// Colon and double quote stay as they are. A line feed becomes a backslash and the letter n, since
// a raw one would break the content line.
TEST(IcalText, EscapesWhatTextValuesReserve) {
    EXPECT_EQ(ical_escape("a,b;c\\d:e\"f"), "a\\,b\\;c\\\\d:e\"f");
    EXPECT_EQ(ical_escape("one\ntwo"), "one\\ntwo");
}

TEST(IcalText, FoldsAt75OctetsWithoutSplittingACharacter) {
    const std::string e_acute = "\xC3\xA9", box = "\xE2\x95\x90";
    std::string mixed;
    for (int i = 0; i < 40; ++i) mixed += "a" + box + e_acute;
    // Lengths on both sides of the limit, then characters of two and three octets. "SUMMARY:"
    // takes 8 octets, so 33 é bring the line to 74; a 34th would make 76 and has to move to the
    // next line whole.
    const std::string cases[] = {
        "SUMMARY:short",
        std::string(75, 'x'),
        std::string(76, 'x'),
        std::string(300, 'x'),
        "SUMMARY:" +
            [&] {
                std::string s;
                for (int i = 0; i < 60; ++i) s += e_acute;
                return s;
            }(),
        "SUMMARY:" +
            [&] {
                std::string s;
                for (int i = 0; i < 60; ++i) s += box;
                return s;
            }(),
        "SUMMARY:" + mixed,
    };
    for (const std::string& line : cases) {
        const std::string folded = ical_fold(line);
        const std::vector<std::string> lines = physical_lines(folded);
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), 75u) << line;
            if (i > 0) {
                // ASSERT, so that an empty continuation line ends the test here instead of making
                // substr(1) run on nothing.
                ASSERT_EQ(lines[i][0], ' ') << line;
                EXPECT_FALSE(starts_inside_utf8_sequence(lines[i].substr(1))) << line;
                // Cut as late as a whole character allows: the next one did not fit.
                EXPECT_GT(lines[i - 1].size() + 4, 75u) << line;
            }
        }
        EXPECT_EQ(unfold(folded), line);
        // Exactly 75 octets stay on one line; 76 is the first length that folds. CR LF is not
        // counted.
        EXPECT_EQ(lines.size() > 1, line.size() > 75) << line;
    }
    EXPECT_EQ(ical_fold(std::string(76, 'x')), std::string(75, 'x') + "\r\n x\r\n");
}

TEST(IcalEvents, AppointmentAtItsLocalTimeWithItsAlarm) {
    const struct {
        // Lower-case y gives a display alarm, capital Y an audio alarm before it; blank and n give
        // none.
        char flag;
        std::vector<std::string> alarm;  // the lines between BEGIN:VEVENT's SUMMARY and END:VEVENT
    } cases[] = {
        {'y', {"BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Dentist", "TRIGGER;RELATED=START:PT0S", "END:VALARM"}},
        {'Y',
         {"BEGIN:VALARM", "ACTION:AUDIO", "TRIGGER;RELATED=START:PT0S", "END:VALARM", "BEGIN:VALARM", "ACTION:DISPLAY",
          "DESCRIPTION:Dentist", "TRIGGER;RELATED=START:PT0S", "END:VALARM"}},
        {' ', {}},
        {'n', {}},
    };
    for (const auto& c : cases) {
        const std::string text =
            ical_appointment({day_of(1990, 5, 15), 8, 13, 35, c.flag, "Dentist", june_15_0910, "4f0c2a9d81e3b7a6"});
        // Months count from 0, so day_of(1990, 5, 15) appears as 0615. DTSTAMP ends in Z for UTC,
        // while DTSTART has no Z and so means local time wherever it is read.
        std::vector<std::string> expected = {"BEGIN:VEVENT",
                                             "UID:19900615-line08-4f0c2a9d81e3b7a6@tulvo",
                                             "DTSTAMP:19900615T091000Z",
                                             "DTSTART:19900615T133500",
                                             "DURATION:PT30M",
                                             "SUMMARY:Dentist"};
        expected.insert(expected.end(), c.alarm.begin(), c.alarm.end());
        expected.push_back("END:VEVENT");
        EXPECT_EQ(physical_lines(text), expected) << c.flag;
    }
}

TEST(IcalEvents, NotesAreAnAllDayEventEndingTheNextDay) {
    const struct {
        CalDate date;
        const char* start;
        // DTEND is exclusive, hence the following day, across month, year and leap day. After 31
        // December 9999 the year would need five digits, so that event has no DTEND.
        const char* end;  // "" for none
    } cases[] = {
        {day_of(1990, 5, 15), "19900615", "DTEND;VALUE=DATE:19900616"},
        {day_of(1990, 11, 31), "19901231", "DTEND;VALUE=DATE:19910101"},
        {day_of(1991, 1, 28), "19910228", "DTEND;VALUE=DATE:19910301"},
        {day_of(1992, 1, 28), "19920228", "DTEND;VALUE=DATE:19920229"},
        {day_of(9999, 11, 31), "99991231", ""},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines =
            physical_lines(ical_note({c.date, "Caf\x82 \xC9\xCD\xBB", june_15_0910}));
        std::vector<std::string> expected = {"BEGIN:VEVENT", "UID:" + std::string(c.start) + "-notes@tulvo",
                                             "DTSTAMP:19900615T091000Z", "DTSTART;VALUE=DATE:" + std::string(c.start)};
        if (*c.end != '\0') expected.push_back(c.end);
        expected.insert(expected.end(), {"TRANSP:TRANSPARENT",
                                         "SUMMARY:Caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "END:VEVENT"});
        EXPECT_EQ(lines, expected) << c.start;
    }
}

// A calendar that imports the export again recognises its events by UID:
// what names an event is its day and its line, never its text or time.
TEST(IcalEvents, UidsNameTheDayAndTheLine) {
    const CalDate june_15 = day_of(1990, 5, 15), june_16 = day_of(1990, 5, 16);
    EXPECT_EQ(ical_appointment_uid(june_15, 8), ical_appointment_uid(day_of(1990, 5, 15), 8));
    // Each pair differs in day, line or kind of event.
    const std::string uids[] = {ical_appointment_uid(june_15, 8), ical_appointment_uid(june_15, 9),
                                ical_appointment_uid(june_16, 8), ical_note_uid(june_15), ical_note_uid(june_16)};
    for (size_t i = 0; i < std::size(uids); ++i)
        for (size_t j = i + 1; j < std::size(uids); ++j) EXPECT_NE(uids[i], uids[j]);
    const std::string before = ical_appointment({june_15, 8, 10, 0, 'y', "Meeting", june_15_0910, "0123456789abcdef"});
    const std::string after =
        ical_appointment({june_15, 8, 11, 30, ' ', "Moved", june_15_0910 + 3600, "0123456789abcdef"});
    // Makes sure the two events really differ, so that the equal UID lines below, second after
    // BEGIN:VEVENT, prove something.
    EXPECT_NE(before, after);
    EXPECT_EQ(physical_lines(before)[1], physical_lines(after)[1]);
    // Another data directory: another event.
    EXPECT_NE(ical_appointment_uid(june_15, 8, "0123456789abcdef"),
              ical_appointment_uid(june_15, 8, "fedcba9876543210"));
    EXPECT_EQ(ical_note_uid(june_15, "0123456789abcdef"), "19900615-notes-0123456789abcdef@tulvo");
}

// A file time that no DATE-TIME can hold gives way to the export's own time.
TEST(IcalEvents, StampTimesOutside1970To9999AreTheExportsOwn) {
    const std::time_t now = june_15_0910;
    const struct {
        // The large values need a time_t wider than 32 bits. One revision time lies a day before
        // `now`, so returning `now` for everything would fail.
        std::time_t revised, stamp;
    } cases[] = {
        {0, 0},
        {june_15_0910 - 86400, june_15_0910 - 86400},
        {253402300799, 253402300799},  // 9999-12-31T23:59:59Z
        {253402300800, now},           // the year 10000
        {-1, now},
        {-62198755200, now},  // the year -1
    };
    for (const auto& c : cases) EXPECT_EQ(ical_stamp_time(c.revised, now), c.stamp) << c.revised;
}

TEST(IcalEvents, CalendarFrame) {
    // VERSION is that of the iCalendar format; the argument appears only in PRODID.
    EXPECT_EQ(physical_lines(ical_begin("2.03")),
              (std::vector<std::string>{"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//tulvo//tulvo 2.03//EN",
                                        "CALSCALE:GREGORIAN"}));
    EXPECT_EQ(ical_end(), "END:VCALENDAR\r\n");
}

}  // namespace
}  // namespace tulvo::testing
