#include "store/data_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "store/data_dir.h"
#include "store/data_file.h"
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
    // A text of spaces alone is empty by now, and substr(npos) would throw, hence the separate ""
    // case.
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? "" : text.substr(start);
}

// The digits of `text` from `from` as a number; `to` where they end.
int digits_at(const char* text, int from, int& to) {
    int value = 0;
    for (to = from; text[to] >= '0' && text[to] <= '9' && to - from < 5; ++to) value = value * 10 + (text[to] - '0');
    return value;
}

bool letters_are(const char* name, const char* lower) {
    for (int i = 0; lower[i] != '\0'; ++i)
        if ((name[i] | 0x20) != lower[i]) return false;
    return true;
}

// The names as the calendar writes them, told at once: "CAL6.90" (no
// leading zeros) and "app06-15.90" (two digits, or more without a leading
// zero, for the year).  -1 when the name is not of that form exactly;
// the full reading below then decides.
int quick_month_of_file(const char* name, CalDate& date) {
    if (!letters_are(name, "cal") || name[3] == '0') return -1;
    int dot = 0, end = 0;
    const int month = digits_at(name, 3, dot);
    if (dot == 3 || dot > 5 || name[dot] != '.' || (name[dot + 1] == '0' && name[dot + 2] != '\0')) return -1;
    const int year = digits_at(name, dot + 1, end);
    if (end == dot + 1 || end > dot + 5 || name[end] != '\0') return -1;
    return make_date(year + 1900, month, 1, date) ? 1 : 0;
}

int quick_day_of_file(const char* name, CalDate& date) {
    if (!letters_are(name, "app")) return -1;
    int to = 0, end = 0;
    const int month = digits_at(name, 3, to);
    if (to != 5 || name[5] != '-') return -1;
    const int mday = digits_at(name, 6, to);
    if (to != 8 || name[8] != '.') return -1;
    const int year = digits_at(name, 9, end);
    if (name[end] != '\0' || end < 11 || end > 13 || (end > 11 && name[9] == '0')) return -1;
    return make_date(year + 1900, month, mday, date) ? 1 : 0;
}

// The month whose file the calendar opens by this name, in any case.
bool month_of_file(const char* name, CalDate& date) {
    if (const int quick = quick_month_of_file(name, date); quick >= 0) return quick == 1;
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
    if (const int quick = quick_day_of_file(name, date); quick >= 0) return quick == 1;
    int month = 0, mday = 0, year = 0, end = -1;
    if (std::sscanf(name, "%*1[aA]%*1[pP]%*1[pP]%2d-%2d.%4d%n", &month, &mday, &year, &end) != 3 || name[end] != '\0')
        return false;
    if (!make_date(year + 1900, month, mday, date)) return false;
    char own[32];
    appointment_file_name(date, own);
    return ::strcasecmp(own, name) == 0;
}

}  // namespace

// The letters of code page 437 beyond ASCII: 0x80-0x9A, 0xA0-0xA5 and the
// sharp s, 0xE1.
bool is_high_letter(unsigned char u) { return (u >= 0x80 && u <= 0x9A) || (u >= 0xA0 && u <= 0xA5) || u == 0xE1; }

bool is_letter(char c) {
    // A plain char may be signed, which would make the bytes from 0x80 up negative and fail the
    // range tests.
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || is_high_letter(u);
}

bool is_small_letter(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The capitals among them: C cedilla, A diaeresis, A ring, E acute, AE,
    // O diaeresis, U diaeresis, N tilde.
    constexpr unsigned char capitals[] = {0x80, 0x8E, 0x8F, 0x90, 0x92, 0x99, 0x9A, 0xA5};
    if (u >= 'a' && u <= 'z') return true;
    if (!is_high_letter(u)) return false;
    for (unsigned char capital : capitals)
        if (u == capital) return false;
    // Letters beyond ASCII that are not listed as capitals count as small, the sharp s among them.
    return true;
}

std::string cell_note_text(const DayCell& cell, int mask) {
    std::string text;
    bool runs_on = false;     // the line before was full
    bool hyphenated = false;  // the text so far ends in a letter and a hyphen
    for (int j = 1; j <= 3; ++j) {
        if (!(mask & (1 << j))) {
            runs_on = false;
            continue;
        }
        const char* notes = cell.lines[j] + 1;  // past the rule
        const std::string line(notes, ::strnlen(notes, cell_width - 1));
        // After a full line, leading spaces are the typed gap between words and must stay:
        // "dentist at" followed by " noon" gives "dentist at noon".
        const std::string piece = runs_on ? trim_right(line) : trim(line);
        // A hyphen in the last column makes the line full, so runs_on holds and the hyphen is kept
        // as typed.
        if (!piece.empty() && hyphenated && !runs_on && is_small_letter(piece.front())) {
            text.pop_back();  // "Independ-" and "ence Day": one word
        } else if (!piece.empty() && !runs_on && !text.empty()) {
            text += ' ';
        }
        text += piece;
        // An empty piece leaves the flag alone, because the text still ends as it did before.
        if (!piece.empty()) hyphenated = text.size() >= 2 && text.back() == '-' && is_letter(text[text.size() - 2]);
        // The size test comes first, so back() is never called on an empty line.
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
    std::string path;
    if (dir_.file_path(name, path)) name = fallback;
    report(dir_.path_too_long_text(name));
    path_too_long_ = true;
}

void DataReader::report_unreadable(const char* name) {
    // Named as it lies on disk, in whatever case: rare enough to list for.
    list_directory();
    const std::string path = path_on_disk(name);
    if (!path.empty()) report("cannot read " + path + ": " + why_unreadable(path));
}

std::string DataReader::directory_name() const {
    const std::string& dir = dir_.path();
    return dir.empty() ? "." : dir;
}

void* DataReader::open_directory() {
    const std::string dir = directory_name();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr && errno == ENOENT && dir_.found() == DataDir::Found::home) {
        // The default calendar before its first save: an empty one.
        listing_ = Listing::listed;
        return nullptr;
    }
    if (d == nullptr) {
        listing_ = Listing::failed;
        if (errno == ENOENT || errno == ENOTDIR) {
            report("no data directory " + dir);
        } else {
            report("cannot list the data directory " + dir + ": " + std::strerror(errno));
        }
    }
    return d;
}

bool DataReader::check_directory(bool& none) {
    if (listing_ == Listing::failed) return false;
    if (listing_ == Listing::listed) {
        none = stored_.months.empty() && stored_.days.empty();
        return true;
    }
    DIR* d = static_cast<DIR*>(open_directory());
    none = true;
    if (d == nullptr) return listing_ == Listing::listed;
    while (struct dirent* entry = ::readdir(d)) {
        CalDate date;
        if (month_of_file(entry->d_name, date) || day_of_file(entry->d_name, date)) {
            none = false;
            break;
        }
    }
    ::closedir(d);
    return true;
}

bool DataReader::list_directory() {
    if (listing_ != Listing::not_yet) return listing_ == Listing::listed;
    DIR* d = static_cast<DIR*>(open_directory());
    if (d == nullptr) return listing_ == Listing::listed;
    std::map<int, CalDate> months, days;
    while (struct dirent* entry = ::readdir(d)) {
        CalDate date;
        // A month's or a day's file is found again by its date, whatever
        // the case of its name (the first the directory lists); only the
        // other names go into the listing of names.
        // The name the calendar forms itself wins over the others, as when
        // it opens the file.
        const char* name = entry->d_name;
        if (month_of_file(name, date)) {
            months.emplace(date_key(date), date);
            const auto [at, made] = on_disk_.emplace(file_key(date, true), name);
            if (!made && std::strncmp(name, "CAL", 3) == 0) at->second = name;
        } else if (day_of_file(name, date)) {
            days.emplace(date_key(date), date);
            const auto [at, made] = on_disk_.emplace(file_key(date, false), name);
            if (!made && std::strncmp(name, "app", 3) == 0) at->second = name;
        } else {
            names_.add(name);
        }
    }
    // Kept for opening the files listed: by their names in it, not by
    // their paths from the root each time.
    dir_fd_.reset(::fcntl(::dirfd(d), F_DUPFD_CLOEXEC, 0));
    ::closedir(d);
    for (const auto& [key, date] : months) stored_.months.push_back(date);
    for (const auto& [key, date] : days) stored_.days.push_back(date);
    listing_ = Listing::listed;
    return true;
}

std::string DataReader::name_on_disk(const char* name) {
    std::string path;
    if (listing_ == Listing::not_yet) {
        // For a message: the name as the calendar forms it needs no listing.
        path = dir_.display_path(name);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) path.clear();
    }
    if (path.empty() && list_directory()) {
        const std::string found = listed_name(name);
        if (!found.empty()) path = dir_.display_path(found.c_str());
    }
    return path.empty() ? name : path.substr(path.size() - std::strlen(name));
}

std::string DataReader::path_on_disk(const char* name) {
    // Before a listing, the name as the calendar forms it: the open finds
    // a name in another case itself, and tells when there is none.
    if (listing_ == Listing::not_yet) return dir_.display_path(name);
    if (listing_ == Listing::failed) return "";
    const std::string found = listed_name(name);
    return found.empty() ? "" : dir_.display_path(found.c_str());
}

std::string DataReader::listed_name(const char* name) const {
    CalDate date;
    const bool month = month_of_file(name, date);
    if (month || day_of_file(name, date)) {
        const auto found = on_disk_.find(file_key(date, month));
        return found != on_disk_.end() ? found->second : "";
    }
    return names_.find(name);
}

std::unique_ptr<DataFile> DataReader::open_file(const char* name, bool& absent) {
    absent = false;
    const std::string path = path_on_disk(name);
    if (path.empty()) {
        absent = true;
        return nullptr;
    }
    errno = 0;
    std::unique_ptr<DataFile> file =
        listing_ == Listing::listed && dir_fd_
            ? DataFile::open_in(dir_fd_.get(), path.substr(path.size() - std::strlen(name)))
            : DataFile::open(path, "rt");
    if (file) {
        last_name_ = name;
        last_mtime_ = file->mtime().tv_sec;
        return file;
    }
    // Not there by any name (the listing, when there is one, said it was:
    // then it went since, and is reported).
    if (errno == ENOENT && listing_ == Listing::not_yet) {
        absent = true;
        return nullptr;
    }
    report_unreadable(name);
    return nullptr;
}

std::time_t DataReader::revised(const char* name) {
    // The file just read: as its descriptor told at the open.
    if (last_name_ == name) return last_mtime_;
    const std::string path = listing_ == Listing::listed ? path_on_disk(name) : dir_.display_path(name);
    struct stat st;
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) return st.st_mtime;
    return std::time(nullptr);
}

const MonthGrid* DataReader::month(const CalDate& date, bool with_special_days) {
    const int key = ((date.tm_year * 12 + date.tm_mon) * 2) + (with_special_days ? 1 : 0);
    if (key == grid_key_) return grid_result_;
    grid_key_ = key;
    grid_result_ = nullptr;
    char name[16];
    month_file_name(date, name);
    std::string limited;
    if (!dir_.file_path(name, limited)) {
        report_path_too_long(name, special_days_file_name);
        return nullptr;
    }
    // Built first, so that a file cut short still shows the month's day
    // numbers where it has no lines.
    build_month_grid(date, grid_);
    bool absent = false;
    if (std::unique_ptr<DataFile> file = open_file(name, absent)) {
        load_calendar(*file, grid_);
        file->close();
        return grid_result_ = &grid_;
    }
    // A month whose file could not be read has unknown notes, not the
    // special days of a month never saved.
    if (!absent) return nullptr;
    if (!with_special_days) return nullptr;
    if (apply_special_days(dir_, date, grid_) == FileStatus::path_too_long) {
        report_path_too_long(name, special_days_file_name);
        return nullptr;
    }
    if (!special_days_checked_) {
        special_days_checked_ = true;
        if (!dir_.open(special_days_file_name, "rt")) report_unreadable(special_days_file_name);
    }
    return grid_result_ = &grid_;
}

bool DataReader::day_sheet(const CalDate& date, DaySheet& sheet) {
    char name[32];
    appointment_file_name(date, name);
    std::string limited;
    if (!dir_.file_path(name, limited)) {
        report_path_too_long(name, day_template_name);
        return false;
    }
    bool absent = false;
    std::unique_ptr<DataFile> file = open_file(name, absent);
    if (!file) return false;
    read_day_sheet_from(*file, date, sheet);
    file->close();
    return true;
}

std::time_t DataReader::month_revised(const CalDate& date) {
    char name[16];
    month_file_name(date, name);
    return revised(name);
}

std::time_t DataReader::day_revised(const CalDate& date) {
    char name[32];
    appointment_file_name(date, name);
    return revised(name);
}

bool DataReader::list(StoredFiles& files) {
    if (!list_directory()) return false;
    // A copy of the first listing: files created since then do not appear.
    files = stored_;
    return true;
}

}  // namespace tulvo
