#include "store/appointment_days.h"

#include <dirent.h>

namespace tulvo {

namespace {

int month_key(const CalDate& date) { return (date.tm_year + 1900) * 12 + date.tm_mon; }

}  // namespace

bool has_appointment(const DaySheet& sheet) {
    for (int line = first_appointment_line; line < day_sheet_lines; ++line)
        if (!sheet_appointment(sheet, line).text.empty()) return true;
    return false;
}

SheetIndex::SheetIndex(const DataDir& dir, const CalDate* only) : dir_(dir) {
    DIR* listing = ::opendir(dir.path().empty() ? "." : dir.path().c_str());
    if (listing == nullptr) return;
    const int wanted = only != nullptr ? month_key(*only) : -1;
    while (const dirent* entry = ::readdir(listing)) {
        const char first = entry->d_name[0];
        if (first != 'a' && first != 'A') continue;  // most names are not sheets: no parse for them
        CalDate day;
        if (!appointment_file_day(entry->d_name, day)) continue;
        const int key = month_key(day);
        if (wanted >= 0 && key != wanted) continue;
        std::vector<Sheet>& sheets = by_month_[key];
        // Names that differ only in case are one day's sheet: the one the
        // calendar opens, the name it forms when that is there, else the
        // first the directory lists.
        Sheet* same_day = nullptr;
        for (Sheet& s : sheets)
            if (s.mday == day.tm_mday) same_day = &s;
        if (same_day == nullptr) {
            sheets.push_back(Sheet{day.tm_mday, entry->d_name});
        } else if (appointment_file_name(day) == entry->d_name) {
            same_day->name = entry->d_name;
        }
    }
    ::closedir(listing);
}

DayMarks SheetIndex::marks(const CalDate& month) const {
    DayMarks marks;
    const auto found = by_month_.find(month_key(month));
    if (found == by_month_.end()) return marks;
    DaySheet sheet;
    for (const Sheet& s : found->second) {
        OpenedFile file = dir_.open(s.name.c_str(), "rt");
        if (!file) continue;
        CalDate day = month;
        day.tm_mday = s.mday;
        read_day_sheet_from(*file, day, sheet);
        file->close();
        if (has_appointment(sheet)) marks.set(s.mday);
    }
    return marks;
}

DayMarks appointment_days(const DataDir& dir, const CalDate& month) { return SheetIndex(dir, &month).marks(month); }

}  // namespace tulvo
