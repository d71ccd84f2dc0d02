#include "store/day_sheet.h"

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "store/data_dir.h"

namespace tulvo {

namespace {

// Reads up to 78 characters other than a newline into `line` and terminates
// it after them; the newline itself is left in the file.  A NUL byte of a
// damaged file is read as a space: it would end the line as a string, and
// the text after it would be hidden and dropped by the next save.
void read_line(DataFile& file, char (&line)[day_line_length + 1]) {
    const size_t length = file.read_line(line, day_line_length);
    for (char* nul = line; (nul = static_cast<char*>(std::memchr(nul, '\0', length - (nul - line)))) != nullptr;)
        *nul = ' ';
    line[length] = '\0';
}

std::string trim_spaces(const std::string& text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(' ') + 1 - start);
}

}  // namespace

void day_sheet_header(const CalDate& date, char (&line)[day_line_length + 1]) {
    const char* name = date.tm_wday >= 0 && date.tm_wday < 7 ? day_names[date.tm_wday] : "";
    std::snprintf(line, sizeof line, "%s %2d-%2d-%2d", name, date.tm_mon + 1, date.tm_mday, date.tm_year);
}

void appointment_file_name(const CalDate& date, char (&name)[32]) {
    std::snprintf(name, sizeof name, "app%2.2d-%2.2d.%2.2d", date.tm_mon + 1, date.tm_mday, date.tm_year);
}

std::string appointment_file_name(const CalDate& date) {
    char name[32];
    appointment_file_name(date, name);
    return name;
}

bool appointment_file_day(const std::string& name, CalDate& date) {
    // "app%2.2d-%2.2d.%2.2d": month and day of two digits, years since 1900
    // of two or more (three from 2000 on).
    if (name.size() < 11 || name.size() > 13) return false;
    for (size_t i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != "app"[i]) return false;
    if (name[5] != '-' || name[8] != '.') return false;
    int values[3] = {0, 0, 0};
    const size_t starts[3] = {3, 6, 9}, ends[3] = {5, 8, name.size()};
    for (int part = 0; part < 3; ++part)
        for (size_t i = starts[part]; i < ends[part]; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
            values[part] = values[part] * 10 + (name[i] - '0');
        }
    // One spelling per day: "app06-15.090" is no file the calendar writes.
    if (name.size() > 11 && name[9] == '0') return false;
    return make_date(1900 + values[2], values[0], values[1], date);
}

FileResult list_day_sheets(const std::string& dir, int first_key, std::vector<SheetFile>& found) {
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return FileResult::from_errno();
    while (const dirent* entry = ::readdir(listing)) {
        SheetFile file;
        file.name = entry->d_name;
        if (appointment_file_day(file.name, file.date) && date_key(file.date) >= first_key)
            found.push_back(std::move(file));
    }
    ::closedir(listing);
    return FileStatus::ok;
}

DaySheetSource read_day_sheet(const DataDir& dir, const CalDate& date, DaySheet& sheet) {
    char name[32];
    appointment_file_name(date, name);
    DaySheetSource source = DaySheetSource::day_file;
    OpenedFile file = dir.open(name, "rt");
    if (file.path_too_long) return DaySheetSource::path_too_long;
    if (!file) {
        source = DaySheetSource::day_template;
        file = dir.open_or_shipped(day_template_name, "rt");
    }
    if (file.path_too_long) return DaySheetSource::path_too_long;
    if (!file) return DaySheetSource::none;
    read_day_sheet_from(*file, date, sheet);
    file->close();
    return source;
}

void read_day_sheet_from(DataFile& file, const CalDate& date, DaySheet& sheet) {
    for (auto& line : sheet.lines) {
        read_line(file, line);
        // The character after the line: its newline, or the 79th character
        // of an over-long line, which is dropped.
        file.get();
    }
    day_sheet_header(date, sheet.lines[0]);
}

FileResult save_day_sheet(const DataDir& dir, const CalDate& date, const DaySheet& sheet) {
    char name[32];
    appointment_file_name(date, name);
    OpenedFile file = dir.open(name, "wt");
    if (!file) return file.result();
    for (const auto& line : sheet.lines) file->printf("%-78.78s\n", line);
    file->put('\x1A');
    // Every write failure is remembered by the stream and reported here.
    return file->close_result();
}

SheetAppointment sheet_appointment(const DaySheet& sheet, int line) {
    const std::string text = sheet.lines[line];
    SheetAppointment a;
    a.line = line;
    a.time = text.substr(0, 8);
    a.time.resize(8, ' ');
    a.flag = text.size() > 9 ? text[9] : ' ';
    a.text = text.size() > 11 ? trim_spaces(text.substr(11)) : "";
    return a;
}

std::vector<SheetAppointment> sheet_appointments(const DaySheet& sheet) {
    std::vector<SheetAppointment> found;
    for (int line = first_appointment_line; line < day_sheet_lines; ++line) {
        // Most lines hold a time alone: passed over without a copy.
        const char* text = sheet.lines[line];
        const size_t length = ::strnlen(text, sizeof sheet.lines[line]);
        if (length <= 11 || std::strspn(text + 11, " ") == length - 11) continue;
        found.push_back(sheet_appointment(sheet, line));
    }
    return found;
}

}  // namespace tulvo
