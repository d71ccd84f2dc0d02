#include "store/special_days.h"

#include <climits>

#include "store/data_dir.h"

namespace tulvo {

namespace {

constexpr int label_piece = 10;

struct SpecialDay {
    long long year, month, day, weekday, occurrence;
    bool overflow;  // a number beyond the range of an int: matches nothing
    char label[2][label_piece + 1];
};

enum class Read { complete, not_a_number, end };

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// White space is skipped; false when the file ends first.
bool skip_space(DataFile& in) {
    while (is_space(in.peek())) in.get();
    return in.peek() >= 0;
}

// A whole number with an optional sign after any white space.  Something
// else where the number belongs is left in the stream (but for a sign,
// which cannot be given back), so that the label is read from there.
Read read_number(DataFile& in, long long& value, bool& overflow) {
    if (!skip_space(in)) return Read::end;
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.get() == '-';
        if (in.peek() < 0) return Read::end;
    }
    if (!is_digit(in.peek())) return Read::not_a_number;
    long long magnitude = 0;
    while (is_digit(in.peek())) {
        const int digit = in.get() - '0';
        // Saturates instead of overflowing.
        if (magnitude <= INT_MAX) magnitude = magnitude * 10 + digit;
    }
    value = negative ? -magnitude : magnitude;
    if (value > INT_MAX || value < INT_MIN) overflow = true;
    return Read::complete;
}

// The next label_piece characters, or fewer up to a line end, which is
// dropped.  True when a line end ended the piece.
bool read_piece(DataFile& in, char (&piece)[label_piece + 1]) {
    int n = 0;
    bool line_end = false;
    while (n < label_piece) {
        const int c = in.get();
        if (c < 0) break;
        if (c == '\n') {
            line_end = true;
            break;
        }
        piece[n++] = static_cast<char>(c);
    }
    piece[n] = '\0';
    return line_end;
}

void read_label(DataFile& in, SpecialDay& record) {
    record.label[1][0] = '\0';
    if (!read_piece(in, record.label[0])) read_piece(in, record.label[1]);
}

Read read_record(DataFile& in, SpecialDay& record) {
    long long* const fields[5] = {&record.year, &record.month, &record.day, &record.weekday, &record.occurrence};
    record.overflow = false;
    for (long long* field : fields) {
        const Read r = read_number(in, *field, record.overflow);
        if (r == Read::end) return Read::end;
        if (r == Read::not_a_number) {
            read_label(in, record);
            return Read::not_a_number;
        }
    }
    if (!skip_space(in)) return Read::end;
    read_label(in, record);
    return Read::complete;
}

bool has_day(const DayCell& cell) { return cell_day_number(cell) >= 0; }

// The cell index of the record's day in the grid, or -1 when the month has
// no such day.
int find_cell(const SpecialDay& record, const MonthGrid& grid) {
    if (record.day != 0) {
        // cell_day_number gives -1 for a blank cell: only real days may match.
        if (record.day < 1 || record.day > 31) return -1;
        for (int i = 0; i < grid_cells; ++i)
            if (cell_day_number(grid.cells[i]) == record.day) return i;
        return -1;
    }
    long long counted = 0;
    for (int i = static_cast<int>(record.weekday); i < grid_cells; i += 7) {
        if (has_day(grid.cells[i])) {
            if (++counted == record.occurrence) return i;
        } else if (counted > 3) {
            return i - 7;  // the last such weekday of the month
        }
    }
    return -1;
}

bool applies(const SpecialDay& record, const CalDate& date) {
    if (record.overflow) return false;
    if (record.year != 0 && record.year != date.tm_year) return false;
    if (record.month != date.tm_mon) return false;
    if (record.day == 0 && (record.weekday < 0 || record.weekday > 6)) return false;
    return true;
}

// Only as much of the line as the piece holds, from column 1; the rule in
// column 0 and the line's end stay as they are.
void place(char* line, const char* piece) {
    for (int k = 0; k < label_piece && piece[k] != '\0'; ++k) line[1 + k] = piece[k];
}

}  // namespace

FileResult apply_special_days(const DataDir& dir, const CalDate& date, MonthGrid& grid) {
    OpenedFile in = dir.open_or_shipped(special_days_file_name, "rt");
    if (!in) return in.result();
    SpecialDay record;
    for (;;) {
        const Read r = read_record(*in, record);
        if (r == Read::end) break;
        if (r != Read::complete || !applies(record, date)) continue;
        const int i = find_cell(record, grid);
        if (i < 0) continue;
        place(grid.cells[i].lines[1], record.label[0]);
        place(grid.cells[i].lines[2], record.label[1]);
    }
    in->close();
    return FileStatus::ok;
}

}  // namespace tulvo
