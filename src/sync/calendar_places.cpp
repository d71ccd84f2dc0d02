/*
 * Turns an outside event's time and summary into the calendar's fixed columns and finds free lines
 * for it. For a timed event, summary_text cleans the summary, free_appointment_line picks a line
 * and appointment_line writes over that line's existing columns. For an all-day event, note_pieces
 * cuts the text and place_note_pieces copies the pieces into blank note lines; the mask it returns
 * lets note_lines_text read the same lines back. Nothing is kept between calls, and only
 * place_note_pieces changes what it is handed, the cell.
 */
#include "sync/calendar_places.h"

#include <algorithm>
#include <cstdio>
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
    // On a line of spaces alone the search gives npos, and npos + 1 wraps to 0, so everything is
    // erased.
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
    // Hours 0 and 12 both show as 12: 0:05 becomes "12:05 am", 13:30 becomes " 1:30 pm".
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(text, sizeof text, "%2d:%02d %cm", twelve, minute, hour < 12 ? 'a' : 'p');
    return text;
}

std::string appointment_words(int hour, int minute, char flag, const std::string& text) {
    std::string words = time_columns(hour, minute);
    words.erase(0, words.find_first_not_of(' '));
    words += ' ';
    words += flag;
    if (!text.empty()) words += " " + text;
    return words;
}

std::string appointment_line(const char* existing, int hour, int minute, char flag, const std::string& text) {
    std::string line = existing;
    // Cuts the old text off as well as padding a short line, so that columns 8 to 10 exist below.
    line.resize(appointment_text_column, ' ');
    line.replace(0, 8, time_columns(hour, minute));
    if (line[8] == ' ') line[8] = rule;
    line[9] = flag;
    if (line[10] == ' ') line[10] = rule;
    line += text;
    line.resize(std::min<size_t>(line.size(), day_line_length));
    return line;
}

bool line_has_no_text(const char* line) {
    const size_t length = std::strlen(line);
    for (size_t i = appointment_text_column; i < length; ++i)
        if (line[i] != ' ') return false;
    return true;
}

int free_appointment_line(const DaySheet& sheet, int hour, int minute, unsigned taken) {
    auto is_free = [&](int i) { return !(taken & (1u << i)) && line_has_no_text(sheet.lines[i]); };
    // A line that shows the wanted time wins over an earlier free one; the second pass takes the
    // first free line, whatever time it shows.
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
        AppointmentTime t;
        if (!is_free(i) || !parse_appointment_time(sheet.lines[i], t)) continue;
        if (appointment_hour_24(t) == hour && t.minute == minute) return i;
    }
    for (int i = first_appointment_line; i < day_sheet_lines; ++i)
        if (is_free(i)) return i;
    return -1;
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
std::vector<std::string> note_pieces(std::string text) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        std::string piece;
        // With ten columns, "Dentist at noon" is cut at the space at index 7, into "Dentist" and
        // "at noon".
        const size_t space =
            text.size() <= static_cast<size_t>(note_columns) ? std::string::npos : text.rfind(' ', note_columns - 1);
        if (text.size() <= static_cast<size_t>(note_columns)) {
            piece = text;
            text.clear();
        } else if (space == std::string::npos || space == 0) {
            // A space at index 0 comes here too, since cutting at it would give an empty piece.
            piece = text.substr(0, note_columns);
            text.erase(0, note_columns);
        } else {
            piece = text.substr(0, space);
            text.erase(0, space + 1);
        }
        piece.resize(note_columns, ' ');
        pieces.push_back(piece);
    }
    return pieces;
}

int place_note_pieces(DayCell& cell, const std::vector<std::string>& pieces) {
    int mask = 0;
    size_t next = 0;
    for (int j = 1; j <= 3 && next < pieces.size(); ++j) {
        const std::string line(cell.lines[j] + 1, ::strnlen(cell.lines[j] + 1, note_columns));
        if (line.find_first_not_of(' ') != std::string::npos) continue;
        // Copies a fixed count, so each piece must hold at least note_columns bytes, as
        // note_pieces pads them.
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
            // Padded, a line that ends early reads the same as one filled with spaces, so a hash
            // of this text does not differ.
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
