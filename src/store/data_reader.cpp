#include "store/data_reader.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "store/data_dir.h"
#include "store/month_file.h"
#include "store/special_days.h"

namespace tulvo {

namespace {

std::string trim_right(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string trim(std::string text) {
    text = trim_right(std::move(text));
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? "" : text.substr(start);
}

std::time_t revised(const char* name) {
    std::string path;
    struct stat st;
    if (find_data_file(name, path) && ::stat(path.c_str(), &st) == 0) return st.st_mtime;
    return std::time(nullptr);
}

// The month whose file the calendar opens by this name, in any case.
bool month_of_file(const char* name, CalDate& date) {
    int month = 0, year = 0, end = -1;
    if (std::sscanf(name, "%*1[cC]%*1[aA]%*1[lL]%2d.%4d%n", &month, &year, &end) != 2 || name[end] != '\0')
        return false;
    if (!make_date(year + 1900, month, 1, date)) return false;
    char own[16];
    month_file_name(date, own);
    return ::strcasecmp(own, name) == 0;  // not "CAL06.90", which the calendar never opens
}

// The day whose sheet the calendar opens by this name, in any case.
bool day_of_file(const char* name, CalDate& date) {
    int month = 0, mday = 0, year = 0, end = -1;
    if (std::sscanf(name, "%*1[aA]%*1[pP]%*1[pP]%2d-%2d.%4d%n", &month, &mday, &year, &end) != 3 || name[end] != '\0')
        return false;
    if (!make_date(year + 1900, month, mday, date)) return false;
    char own[32];
    appointment_file_name(date, own);
    return ::strcasecmp(own, name) == 0;
}

}  // namespace

std::string cell_note_text(const DayCell& cell, int mask) {
    std::string text;
    bool runs_on = false;  // the line before was full
    for (int j = 1; j <= 3; ++j) {
        if (!(mask & (1 << j))) {
            runs_on = false;
            continue;
        }
        const char* notes = cell.lines[j] + 1;  // past the rule
        const std::string line(notes, ::strnlen(notes, cell_width - 1));
        const std::string piece = runs_on ? trim_right(line) : trim(line);
        if (!piece.empty() && !runs_on && !text.empty()) text += ' ';
        text += piece;
        runs_on = line.size() == cell_width - 1 && line.back() != ' ';
    }
    return text;
}

std::string day_note_text(const MonthGrid& grid, int mday) {
    for (const DayCell& cell : grid.cells)
        if (cell_day_number(cell) == mday) return cell_note_text(cell, all_note_lines);
    return "";
}

void DataReader::report(const std::string& what) {
    std::fprintf(stderr, "tulvo: %s\n", what.c_str());
    ++failures_;
}

void DataReader::report_path_too_long(const char* name, const char* fallback) {
    // The file's own path may fit and the one read in its place not.
    char path[max_path_length + 1];
    if (data_file_path(name, path)) name = fallback;
    report(data_file_display_path(name) + ": path longer than " + std::to_string(max_path_length) + " characters");
    path_too_long_ = true;
}

void DataReader::report_unreadable(const char* name) {
    std::string path;
    if (find_data_file(name, path)) report("cannot read " + path + ": " + why_unreadable(path));
}

const MonthGrid* DataReader::month(const CalDate& date, bool with_special_days) {
    const int key = ((date.tm_year * 12 + date.tm_mon) * 2) + (with_special_days ? 1 : 0);
    if (key == grid_key_) return grid_result_;
    grid_key_ = key;
    grid_result_ = nullptr;
    const MonthSource source = read_month(date, grid_);
    if (source == MonthSource::month_file) return grid_result_ = &grid_;
    const int failures_before = failures_;
    char name[16];
    month_file_name(date, name);
    if (source == MonthSource::path_too_long) {
        report_path_too_long(name, special_days_file_name);
        return nullptr;
    }
    report_unreadable(name);
    // A month whose file could not be read has unknown notes, not the
    // special days of a month never saved.
    if (failures_ != failures_before || !with_special_days) return nullptr;
    if (!special_days_checked_) {
        special_days_checked_ = true;
        if (!open_data_file(special_days_file_name, "rt")) report_unreadable(special_days_file_name);
    }
    return grid_result_ = &grid_;
}

bool DataReader::day_sheet(const CalDate& date, DaySheet& sheet) {
    const DaySheetSource source = read_day_sheet(date, sheet);
    if (source == DaySheetSource::day_file) return true;
    char name[32];
    appointment_file_name(date, name);
    if (source == DaySheetSource::path_too_long) {
        report_path_too_long(name, day_template_name);
        return false;
    }
    report_unreadable(name);
    return false;
}

std::time_t DataReader::month_revised(const CalDate& date) const {
    char name[16];
    month_file_name(date, name);
    return revised(name);
}

std::time_t DataReader::day_revised(const CalDate& date) const {
    char name[32];
    appointment_file_name(date, name);
    return revised(name);
}

bool DataReader::list(StoredFiles& files) {
    const std::string dir = data_directory();
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) {
        report("cannot list the data directory " + (dir.empty() ? std::string(".") : dir) + ": " +
               std::strerror(errno));
        return false;
    }
    std::map<int, CalDate> months, days;
    while (struct dirent* entry = ::readdir(d)) {
        CalDate date;
        if (month_of_file(entry->d_name, date)) months.emplace(date_key(date), date);
        if (day_of_file(entry->d_name, date)) days.emplace(date_key(date), date);
    }
    ::closedir(d);
    files.months.clear();
    files.days.clear();
    for (const auto& [key, date] : months) files.months.push_back(date);
    for (const auto& [key, date] : days) files.days.push_back(date);
    return true;
}

}  // namespace tulvo
