/*
 * Starts each merge from a copy of mine and walks the cells or lines by index: one that theirs
 * alone changed is copied in and counted, one that both changed to different text has its index
 * put in the conflict list. The settle functions then take one such index, strike it from the list
 * and edit the merged copy. They read the other side's text from theirs again, so they need the
 * same theirs the merge was given.
 */
#include "store/merge.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tulvo {

namespace {

constexpr int note_first = 1;  // a note line's characters: columns 1-10
constexpr int note_width = cell_width - 1;

// strncmp stops at a NUL: bytes after it do not count, but a line cut short differs from the same
// line padded with spaces.
bool same_cell(const DayCell& a, const DayCell& b) {
    for (int j = 0; j < 4; ++j)
        if (std::strncmp(a.lines[j], b.lines[j], cell_width) != 0) return false;
    return true;
}

// Copies the text alone; the target keeps its own row and column.
void copy_lines(DayCell& to, const DayCell& from) { std::memcpy(to.lines, from.lines, sizeof to.lines); }

// Padded to the full note width, so that a note cut short by a NUL equals the same note filled out
// with spaces.
std::string note_of(const DayCell& cell, int j) {
    std::string note(cell.lines[j] + note_first, strnlen(cell.lines[j] + note_first, note_width));
    note.resize(note_width, ' ');
    return note;
}

bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// A sheet line as it is saved: 78 characters, spaces after the text.
std::string saved_line(const char* line) {
    std::string text(line, strnlen(line, day_line_length));
    text.resize(day_line_length, ' ');
    return text;
}

bool is_conflict(const std::vector<int>& conflicts, int at) {
    return std::find(conflicts.begin(), conflicts.end(), at) != conflicts.end();
}

void forget_conflict(std::vector<int>& conflicts, int at) {
    conflicts.erase(std::remove(conflicts.begin(), conflicts.end(), at), conflicts.end());
}

}  // namespace

MonthMerge merge_month_grids(const MonthGrid& base, const MonthGrid& theirs, const MonthGrid& mine) {
    MonthMerge result;
    result.merged = mine;
    for (int i = 0; i < grid_cells; ++i) {
        const bool mine_changed = !same_cell(base.cells[i], mine.cells[i]);
        const bool theirs_changed = !same_cell(base.cells[i], theirs.cells[i]);
        // With base A, theirs B and mine A, B is taken; with mine B as well, nothing is done; with
        // mine C, the cell is a conflict.
        if (!theirs_changed || same_cell(theirs.cells[i], mine.cells[i])) continue;
        if (mine_changed) {
            result.conflicts.push_back(i);
        } else {
            copy_lines(result.merged.cells[i], theirs.cells[i]);
            ++result.taken_from_theirs;
        }
    }
    return result;
}

bool settle_month_conflict(MonthMerge& merge, int cell, const MonthGrid& theirs, Keep keep) {
    // Struck off before the outcome is known, so the cell is no longer listed after a false return
    // either.
    forget_conflict(merge.conflicts, cell);
    DayCell& merged = merge.merged.cells[cell];
    const DayCell& other = theirs.cells[cell];
    if (keep == Keep::mine) return true;
    if (keep == Keep::theirs) {
        copy_lines(merged, other);
        return true;
    }
    std::vector<std::string> to_add;
    std::vector<int> free_lines;
    for (int j = 1; j < 4; ++j) {
        if (blank(note_of(merged, j))) free_lines.push_back(j);
        const std::string note = note_of(other, j);
        if (blank(note)) continue;
        bool held = false;
        for (int k = 1; k < 4; ++k) held = held || note_of(merged, k) == note;
        if (!held) to_add.push_back(note);
    }
    // Tested before the first write, so that a cell is never half merged: two notes to add and one
    // blank line leave it untouched.
    if (to_add.size() > free_lines.size()) return false;
    for (size_t n = 0; n < to_add.size(); ++n) {
        char* line = merged.lines[free_lines[n]];
        // A line read short is filled out first, so that it stays 11 characters.
        for (size_t k = strnlen(line, cell_width); k < static_cast<size_t>(cell_width); ++k) line[k] = ' ';
        std::memcpy(line + note_first, to_add[n].data(), note_width);
        line[cell_width] = '\0';
    }
    return true;
}

DaySheetMerge merge_day_sheets(const DaySheet& base, const DaySheet& theirs, const DaySheet& mine) {
    DaySheetMerge result;
    result.merged = mine;
    for (int i = 1; i < day_sheet_lines; ++i) {
        const std::string b = saved_line(base.lines[i]), t = saved_line(theirs.lines[i]), m = saved_line(mine.lines[i]);
        if (t == b || t == m) continue;
        if (m != b) {
            result.conflicts.push_back(i);
        } else {
            std::memcpy(result.merged.lines[i], theirs.lines[i], sizeof result.merged.lines[i]);
            ++result.taken_from_theirs;
        }
    }
    return result;
}

bool settle_day_sheet_conflict(DaySheetMerge& merge, int line, const DaySheet& theirs, Keep keep) {
    forget_conflict(merge.conflicts, line);
    if (keep == Keep::mine) return true;
    if (keep == Keep::theirs) {
        std::memcpy(merge.merged.lines[line], theirs.lines[line], sizeof merge.merged.lines[line]);
        return true;
    }
    for (int free_line = first_appointment_line; free_line < day_sheet_lines; ++free_line) {
        // The line being settled has already left the conflict list, so it must be ruled out by
        // its number.
        if (free_line == line || is_conflict(merge.conflicts, free_line)) continue;
        // Looked up in the merged sheet, so that a line given text by an earlier settlement counts
        // as taken.
        if (!sheet_appointment(merge.merged, free_line).text.empty()) continue;
        std::memcpy(merge.merged.lines[free_line], theirs.lines[line], sizeof merge.merged.lines[free_line]);
        return true;
    }
    return false;
}

}  // namespace tulvo
