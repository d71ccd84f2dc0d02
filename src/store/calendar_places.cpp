/*
 * Edits day sheets and month cells in memory; nothing here opens or saves a file. A timed event
 * enters through put_appointment, which gets a place from ordered_appointment_line, moves a free
 * line there and then formats over it. All-day text is split by note_pieces and copied in by
 * place_note_pieces, whose mask note_lines_text takes to read the lines back. No state is kept
 * between calls, so line numbers held across a move have to be mapped with moved_line.
 */
#include "store/calendar_places.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "calendar/appointment_time.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

constexpr char rule = '\xB3';  // the columns around the alarm flag
constexpr const char* no_summary = "(no summary)";

}  // namespace

std::string line_content(const char* line) {
    std::string text = line;
    // For a line of spaces the search gives npos, and npos + 1 wraps to 0, so the whole text goes.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string summary_text(const std::string& utf8) {
    std::string text = cp437_from_utf8(utf8);
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return no_summary;
    text.erase(0, start);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string time_columns(int hour, int minute) {
    char text[16];
    // Hours 0 and 12 both read as 12: 0:05 gives "12:05 am", 13:05 gives " 1:05 pm".
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(text, sizeof text, "%2d:%02d %cm", twelve, minute, hour < 12 ? 'a' : 'p');
    return text;
}

std::string time_words(int hour, int minute) {
    std::string words = time_columns(hour, minute);
    words.erase(0, words.find_first_not_of(' '));
    return words;
}

std::string appointment_words(int hour, int minute, char flag, const std::string& text) {
    std::string words = time_words(hour, minute);
    words += ' ';
    words += flag;
    if (!text.empty()) words += " " + text;
    return words;
}

std::string line_words(const char* line) {
    // The length is checked first because a shorter line ends before the text column and the
    // pointer would pass its terminator.
    std::string text = std::strlen(line) > appointment_text_column ? line_content(line + appointment_text_column) : "";
    text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
    AppointmentTime t;
    const int hour = appointment_hour_24(line, t);
    if (hour != no_time_of_day) return appointment_words(hour, t.minute, t.flag, text);
    return text.empty() ? "blank" : text;
}

std::string appointment_line(const char* existing, int hour, int minute, char flag, const std::string& text) {
    std::string line = existing;
    // Pads a short line and drops the old text in one step, so the new text starts exactly at the
    // text column.
    line.resize(appointment_text_column, ' ');
    // The time is eight characters for any hour of the day, so the replacement shifts nothing
    // after it.
    line.replace(0, 8, time_columns(hour, minute));
    if (line[8] == ' ') line[8] = rule;
    line[9] = flag;
    if (line[10] == ' ') line[10] = rule;
    line += text;
    // Only ever shortens: a plain resize would fill a shorter line with NUL characters.
    line.resize(std::min<size_t>(line.size(), day_line_length));
    return line;
}

bool line_has_no_text(const char* line) {
    const size_t length = std::strlen(line);
    for (size_t i = appointment_text_column; i < length; ++i)
        if (line[i] != ' ') return false;
    return true;
}

bool is_free_line(const char* line) {
    // A line of nine characters or fewer has no flag column and counts as having no alarm.
    return line_has_no_text(line) && (std::strlen(line) <= 9 || alarm_of(line[9]) == Alarm::none);
}

namespace {

// A line's time of day in minutes, or -1 when it holds none.
int line_minutes(const char* line) {
    AppointmentTime t;
    const int hour = appointment_hour_24(line, t);
    return hour == no_time_of_day ? -1 : hour * 60 + t.minute;
}

}  // namespace

LinePlace ordered_appointment_line(const DaySheet& sheet, int hour, int minute, unsigned taken) {
    const int at = hour * 60 + minute;
    auto is_free = [&](int i) { return !(taken & (1u << i)) && is_free_line(sheet.lines[i]); };
    // Entries before first_appointment_line stay unset; the loops below start at after + 1, which
    // is never less than that.
    int minutes[day_sheet_lines];
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) minutes[i] = line_minutes(sheet.lines[i]);
    // The gap (after, before) between the lines that hold something.
    int after = first_appointment_line - 1;
    // The last match wins, and an equal time counts, so a new event goes below those already at
    // its time.
    for (int i = first_appointment_line; i < day_sheet_lines; ++i)
        if (!is_free(i) && minutes[i] >= 0 && minutes[i] <= at) after = i;
    int before = day_sheet_lines;
    // Lines past `after` that hold something and have a time are all later than the event, so the
    // first of them closes the gap. Lines without a time do not bound it.
    for (int i = after + 1; i < day_sheet_lines && before == day_sheet_lines; ++i)
        if (!is_free(i) && minutes[i] >= 0) before = i;

    int best = -1;
    bool best_in_order = false;
    int best_distance = 0;
    for (int i = after + 1; i < before; ++i) {
        if (!is_free(i)) continue;
        bool in_order = true;
        // Taking line i is out of order if a free line above it has a later time or one below it
        // an earlier time. With free lines at 9:00, 10:00 and 11:00 and an event at 10:20, the
        // 9:00 line fails because 10:00 lies below it; the other two pass, and 10:00 wins at 20
        // minutes against 40.
        for (int j = after + 1; j < before; ++j)
            if (j != i && is_free(j) && minutes[j] >= 0 && (j < i ? minutes[j] > at : minutes[j] < at))
                in_order = false;
        // A full day exceeds any real difference, so a line without a time loses to a timed one of
        // equal order.
        const int distance = minutes[i] < 0 ? 24 * 60 : std::abs(minutes[i] - at);
        if (best < 0 || (in_order && !best_in_order) || (in_order == best_in_order && distance < best_distance)) {
            best = i;
            best_in_order = in_order;
            best_distance = distance;
        }
    }
    if (best >= 0) return {best, best};

    int below = -1, above = -1;
    for (int i = before; i < day_sheet_lines && below < 0; ++i)
        if (is_free(i)) below = i;
    for (int i = after; i >= first_appointment_line && above < 0; --i)
        if (is_free(i)) above = i;
    if (below >= 0 && (above < 0 || below - before <= after - above)) return {before, below};
    if (above >= 0) return {after, above};
    return {};
}

void move_sheet_line(DaySheet& sheet, int from, int to) {
    if (from == to) return;
    char moving[day_line_length + 1];
    // Saved first, since the shift overwrites this row; whole rows are copied, terminators
    // included.
    std::memcpy(moving, sheet.lines[from], sizeof moving);
    if (from < to)
        std::memmove(sheet.lines[from], sheet.lines[from + 1], sizeof moving * static_cast<size_t>(to - from));
    else
        std::memmove(sheet.lines[to + 1], sheet.lines[to], sizeof moving * static_cast<size_t>(from - to));
    std::memcpy(sheet.lines[to], moving, sizeof moving);
}

// Has to mirror move_sheet_line: a move from 7 to 5 sends 7 to 5, 5 to 6 and 6 to 7, and leaves
// the rest.
int moved_line(int i, int from, int to) {
    if (i == from) return to;
    if (from < to && i > from && i <= to) return i - 1;
    if (to < from && i >= to && i < from) return i + 1;
    return i;
}

LinePlace put_appointment(DaySheet& sheet, int hour, int minute, char flag, const std::string& text, unsigned taken) {
    const LinePlace place = ordered_appointment_line(sheet, hour, minute, taken);
    if (place.line < 0) return place;
    // Moved before formatting, because appointment_line keeps the rules of the line it is given,
    // and until the move that place may hold another appointment.
    move_sheet_line(sheet, place.from, place.line);
    const std::string line = appointment_line(sheet.lines[place.line], hour, minute, flag, text);
    std::snprintf(sheet.lines[place.line], sizeof sheet.lines[place.line], "%s", line.c_str());
    return place;
}

FittedText fit_words(const std::string& text, int columns) {
    const auto width = static_cast<size_t>(columns);
    if (text.size() <= width) return {text, ""};
    // A space just past the limit still lets the last word fit: "Dentist at noon" in 10 columns
    // keeps "Dentist at", in 9 only "Dentist".
    size_t end = text[width] == ' ' ? width : text.rfind(' ', width);
    // When only leading spaces precede the cut, nothing would be kept, so the word is split at the
    // limit.
    if (end == std::string::npos || text.find_first_not_of(' ') >= end) end = width;
    std::string kept = text.substr(0, end), cut = text.substr(end);
    kept.erase(kept.find_last_not_of(' ') + 1);
    cut.erase(0, cut.find_first_not_of(' '));
    return {kept, cut};
}

std::string cut_words(const std::string& where, const std::string& text, const std::string& kept,
                      const std::string& cut) {
    return "cut " + where + ": " + text + ": kept '" + kept + "', cut '" + cut + "'";
}

std::string cleared_line(const DaySheet* model, int i) {
    std::string line = model != nullptr ? std::string(model->lines[i]) : std::string();
    line.resize(std::min<size_t>(line.size(), appointment_text_column));
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// A line that ends before its tenth column is followed by a space, a full
// line runs on into the next as typing does.  So the text is cut at a space
// that falls inside a line, and only a word longer than the line is cut
// inside; a space right after a full line opens the next one.
namespace {

std::string next_note_piece(std::string& text) {
    std::string piece;
    const size_t space =
        text.size() <= static_cast<size_t>(note_columns) ? std::string::npos : text.rfind(' ', note_columns - 1);
    if (text.size() <= static_cast<size_t>(note_columns)) {
        piece = text;
        text.clear();
    } else if (space == std::string::npos || space == 0) {
        piece = text.substr(0, note_columns);
        text.erase(0, note_columns);
    } else {
        // The space at the cut is dropped, as the padding stands for it: "Buy milk today" gives
        // "Buy milk", then "today".
        piece = text.substr(0, space);
        text.erase(0, space + 1);
    }
    piece.resize(note_columns, ' ');
    return piece;
}

}  // namespace

std::vector<std::string> note_pieces(std::string text) {
    // Ends because each call removes at least one character; an empty text gives no pieces.
    std::vector<std::string> pieces;
    while (!text.empty()) pieces.push_back(next_note_piece(text));
    return pieces;
}

std::string note_rest(std::string text, size_t pieces) {
    // Called only to shorten `text`, so the rest matches the cuts note_pieces makes.
    for (size_t i = 0; i < pieces && !text.empty(); ++i) next_note_piece(text);
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
    return text;
}

int place_note_pieces(DayCell& cell, const std::vector<std::string>& pieces) {
    int mask = 0;
    size_t next = 0;
    for (int j = 1; j <= 3 && next < pieces.size(); ++j) {
        const std::string line(cell.lines[j] + 1, ::strnlen(cell.lines[j] + 1, note_columns));
        if (line.find_first_not_of(' ') != std::string::npos) continue;
        // Copies a full note_columns bytes, so each piece must be padded to that length, as
        // next_note_piece does. Column 0, the rule, is left alone.
        std::memcpy(cell.lines[j] + 1, pieces[next++].data(), note_columns);
        cell.lines[j][cell_width] = '\0';
        mask |= 1 << j;
    }
    return mask;
}

std::string note_lines_text(const DayCell& cell, int mask) {
    std::string text;
    for (int j = 1; j <= 3; ++j)
        if (mask & (1 << j)) {
            std::string piece(cell.lines[j] + 1, ::strnlen(cell.lines[j] + 1, note_columns));
            piece.resize(note_columns, ' ');
            text += piece + "|";
        }
    return text;
}

DayCell* cell_of_day(MonthGrid& grid, int mday) {
    for (DayCell& cell : grid.cells)
        if (cell_day_number(cell) == mday) return &cell;
    return nullptr;
}

}  // namespace tulvo
