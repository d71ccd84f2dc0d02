/*
 * Runs the dialogue that starts or stops a repeating appointment from one line of an open day
 * sheet. A line that already belongs to a series leads to the stop question; another line must
 * have text and a time of day before the rule and the end date are asked for. After a start or a
 * stop the series file is read again, so that marks drawn later follow the file. Messages wait for
 * a key on rows 23 and 24, one after the other.
 */
#include "daysheet/repeat_prompts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "calendar/appointment_time.h"
#include "screen/colours.h"
#include "screen/date_prompt.h"
#include "screen/keyboard.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "store/calendar_places.h"
#include "term/console.h"

namespace tulvo {

namespace {

constexpr int16_t message_row = 24;
// 64 characters and the 15 of the key prompt make 79, which stays inside an 80 column row.
constexpr size_t message_width = 64;  // with "  Press any key" after it
constexpr size_t days_per_message = 5;

// `text` on row 24 until a key, in the highlight attribute; the row above
// holds `above` when it is given.
void say(const std::string& text, const std::string& above = "") {
    // Both rows are blanked first, or the tail of a longer question would show behind a shorter
    // message.
    set_attribute(colours.attr_normal);
    put_text(message_row - 1, 0, std::string(80, ' ').c_str());
    put_text(message_row, 0, std::string(80, ' ').c_str());
    set_attribute(colours.attr_highlight);
    if (!above.empty()) put_text(message_row - 1, 0, above.substr(0, 79).c_str());
    const std::string shown = text.substr(0, message_width);
    show_message_and_wait(shown.c_str(), message_row, message_row, static_cast<int16_t>(shown.size() + 2));
    set_attribute(colours.attr_normal);
}

// y or n, in either case; Esc is no.
bool ask_yes(const char* question) {
    set_attribute(colours.attr_highlight);
    put_text(message_row, 0, question);
    set_attribute(colours.attr_normal);
    for (;;) {
        KeyEvent key;
        read_key(key);
        if (is_char(key, 'y') || is_char(key, 'Y')) return true;
        if (is_char(key, 'n') || is_char(key, 'N') || is_char(key, ch::esc)) return false;
    }
}

// The rule's key, on rows 23 and 24 (the question is wider than a row);
// Esc gives none, any other key rings the bell.
std::optional<Repeat> ask_rule() {
    const std::string question = repeat_question;
    // The index just past the question mark: row 23 takes the text up to it, row 24 what follows
    // the blank. Each part must fit in 80 columns, because the padding counts are unsigned and
    // would wrap below zero.
    const size_t split = question.find("? ") + 1;
    set_attribute(colours.attr_highlight);
    put_text(message_row - 1, 0, (question.substr(0, split) + std::string(80 - split, ' ')).c_str());
    put_text(message_row, 0,
             (question.substr(split + 1) + std::string(80 - (question.size() - split - 1), ' ')).c_str());
    set_attribute(colours.attr_normal);
    for (;;) {
        KeyEvent key;
        read_key(key);
        // An event without a key is passed over before the bell, which would otherwise ring with
        // nothing pressed.
        if (key.kind == KeyKind::none) continue;
        if (is_char(key, ch::esc)) return std::nullopt;
        if (is_typing(key))
            if (const std::optional<Repeat> rule = repeat_of_key(static_cast<char>(key.code))) return rule;
        console().bell();
    }
}

std::string rule_words(Repeat rule) {
    switch (rule) {
        case Repeat::daily: return "daily";
        case Repeat::weekdays: return "on weekdays";
        case Repeat::weekly: return "weekly";
        case Repeat::fortnightly: return "every 2 weeks";
        case Repeat::monthly: return "monthly";
        case Repeat::yearly: return "yearly";
    }
    return "";
}

// Only a count of exactly 1 stays singular: "1 day", but "0 days" and "4 days".
std::string count_words(int count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

bool read_template(const DataDir& dir, DaySheet& model) {
    OpenedFile stream = dir.open_or_shipped(day_template_name, "rt");
    if (!stream) return false;
    read_day_sheet_from(*stream, CalDate{}, model);
    stream->close();
    return true;
}

}  // namespace

// An unmarked row gets a blank, not nothing: after an edit the line may no longer match its
// series, and the old mark has to go.
void draw_series_mark(const RepeatFile& repeats, const CalDate& date, const DaySheet& sheet, int16_t row) {
    set_attribute(colours.attr_normal);
    const bool marked = series_of_line(repeats, date_key(date), sheet.lines[row]) != nullptr;
    put_text(row, series_mark_col, marked ? series_mark : " ");
}

void draw_series_marks(const RepeatFile& repeats, const CalDate& date, const DaySheet& sheet) {
    if (repeats.lines.empty()) return;
    for (int16_t row = first_appointment_line; row < day_sheet_lines; ++row)
        draw_series_mark(repeats, date, sheet, row);
}

// True only when the line in memory was cleared by a stop, which the editor then counts as an
// unsaved change. Starting a series leaves the line as it is and returns false, as do a refusal, a
// cancelled question and a failure.
bool repeat_or_stop(const DataDir& dir, const CalDate& date, DaySheet& sheet, int16_t row, RepeatFile& repeats,
                    bool* others_changed) {
    const int day = date_key(date);
    if (const Series* series = series_of_line(repeats, day, sheet.lines[row])) {
        if (!ask_yes(stop_question)) return false;
        const RepeatReport report = stop_repeat(dir, series->uid, day, day);
        // Read again even after a failure. From here on the series pointer must not be used, as
        // the entries it was found in are replaced.
        repeats = read_repeat_file(dir);
        if (report.result && report.cleared > 0 && others_changed != nullptr) *others_changed = true;
        if (!report.result) {
            show_repeat_report(report);
            return false;
        }
        DaySheet model{};
        const bool have_model = read_template(dir, model);
        const std::string cleared = cleared_line(have_model ? &model : nullptr, row);
        // Only the sheet in memory changes here; the user still has to save it. Without a
        // template, cleared_line gets a null model.
        std::snprintf(sheet.lines[row], sizeof sheet.lines[row], "%s", cleared.c_str());
        // The 1 added is this sheet's own line, cleared just above: a report of 4 reads "5 days
        // cleared".
        std::string said = "Repeating stopped: " + count_words(report.cleared + 1, "day") + " cleared";
        if (report.kept > 0) said += ", " + count_words(report.kept, "edited day") + " kept";
        say(said);
        return true;
    }

    const SheetAppointment appointment = sheet_appointment(sheet, row);
    if (appointment.text.empty()) {
        console().bell();
        return false;
    }
    AppointmentTime time;
    const int hour = appointment_hour_24(sheet.lines[row], time);
    if (hour == no_time_of_day) {
        say("A line repeats with its time of day: this one has none");
        return false;
    }
    const std::optional<Repeat> rule = ask_rule();
    if (!rule) return false;
    set_attribute(colours.attr_normal);
    put_text(message_row - 1, 0, std::string(80, ' ').c_str());
    put_text(message_row, 0, std::string(80, ' ').c_str());
    const DateAnswer until = ask_date(until_prompt);
    if (until.cancelled) return false;
    // An end on this very day passes; only an earlier one is refused. An empty answer skips the
    // test and is stored below as 0.
    if (!until.empty && date_key(until.date) < day) {
        say("The end lies before this day: " + key_text(date_key(until.date)));
        return false;
    }

    Series series;
    series.uid = new_series_uid();
    series.first = day;
    series.rule = *rule;
    series.until = until.empty ? 0 : date_key(until.date);
    series.hour = hour;
    series.minute = time.minute;
    series.flag = alarm_flag(time.flag);
    series.text = appointment.text;
    const RepeatReport report = start_repeat(dir, cal_date_from_tm(console().local_time()), series);
    repeats = read_repeat_file(dir);
    if (report.result && report.written > 0 && others_changed != nullptr) *others_changed = true;
    if (report.result)
        say("Repeats " + rule_words(*rule) + ": " + count_words(report.written, "more day") + " written");
    // Runs after a success too, since a series can be written while some days had no room or some
    // entries were skipped.
    show_repeat_report(report);
    return false;
}

// Skipped entries come first, then a failed write, then the days without room; a report with none
// of these shows nothing.
void show_repeat_report(const RepeatReport& report) {
    for (const std::string& problem : report.problems) say(problem, "Skipped in the repeating appointments:");
    if (report.result.path_too_long()) {
        say(std::string("Maximum path length exceeded: ") + repeat_file_name, "Nothing repeated");
    } else if (!report.result) {
        say(report.result.why().empty() ? unable_to_write_message : report.result.why(),
            "The repeating appointments were not written:");
    }
    size_t i = 0;
    while (i < report.no_room.size()) {
        const std::string text = report.no_room[i].text;
        std::string days;
        size_t shown = 0;
        // Gathers neighbouring entries with the same text, five days to a message: seven such days
        // give one message of five and one of two. The first entry always fits, so the outer loop
        // moves on each time.
        while (i < report.no_room.size() && report.no_room[i].text == text && shown < days_per_message) {
            days += (days.empty() ? "" : " ") + key_text(report.no_room[i].day);
            ++i;
            ++shown;
        }
        say(days, "No room on these days for: " + text);
    }
}

}  // namespace tulvo
