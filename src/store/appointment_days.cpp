#include "store/appointment_days.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "store/data_file.h"
#include "store/unique_fd.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

// How opening a sheet ended: read, not there (so another spelling may be),
// or there but no sheet to read (no plain file, unreadable, path too long).
enum class Opened : uint8_t { read, absent, unreadable };

// The first bytes of the file at `path`: what the sheet can take.  A pipe or
// a device is no sheet, as for the calendar's reader: it is never read, so
// that no drawing can wait on one.
Opened read_start(const std::string& path, char (&bytes)[sheet_bytes_read], size_t& length) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? Opened::absent : Opened::unreadable;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Opened::unreadable;
    // As much as the file holds, up to what the sheet takes: one read, as a
    // rule, and no second one to find the end.
    const size_t wanted =
        st.st_size < static_cast<off_t>(sizeof bytes) ? static_cast<size_t>(st.st_size) : sizeof bytes;
    length = 0;
    while (length < wanted) {
        const ssize_t n = ::read(fd.get(), bytes + length, sizeof bytes - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<size_t>(n);
    }
    return Opened::read;
}

}  // namespace

bool has_appointment(const DaySheet& sheet) {
    // Text after the alarm column is any byte but a blank from column 11
    // on: what sheet_appointment keeps once it has trimmed the blanks.
    for (int line = first_appointment_line; line < day_sheet_lines; ++line) {
        const char* text = sheet.lines[line];
        for (int col = 0; col < day_line_length && text[col] != '\0'; ++col)
            if (col >= 11 && text[col] != ' ') return true;
    }
    return false;
}

void read_sheet_bytes(const char* bytes, size_t length, DaySheet& sheet) {
    // The calendar's own reader, on the bytes already read.
    const std::unique_ptr<DataFile> file = DataFile::reading(std::string(bytes, length), true);
    read_day_sheet_from(*file, CalDate{}, sheet);
}

std::string SheetIndex::other_spelling(const std::string& name) {
    // The listing of other spellings is kept for the directory while it
    // stays unchanged: one for every month shown, not one a month.
    return find_other_spelling(dir_.path(), name);
}

bool SheetIndex::marked(const CalDate& day) {
    const std::string name = appointment_file_name(day);
    std::string path;
    if (!dir_.file_path(name.c_str(), path)) return false;
    char bytes[sheet_bytes_read];
    size_t read = 0;
    Opened opened = read_start(path, bytes, read);
    if (opened == Opened::absent) {
        // As the calendar opens a day's file: in any case.
        const std::string other = other_spelling(name);
        if (other.empty() || !dir_.file_path(other.c_str(), path)) return false;
        opened = read_start(path, bytes, read);
    }
    if (opened != Opened::read) return false;
    DaySheet sheet;
    read_sheet_bytes(bytes, read, sheet);
    return has_appointment(sheet);
}

DayMarks SheetIndex::marks(const CalDate& month) {
    DayMarks marks;
    const int length = days_in_month(month.tm_year + 1900, month.tm_mon);
    for (int mday = 1; mday <= length; ++mday) {
        CalDate day = month;
        day.tm_mday = static_cast<int16_t>(mday);
        marks.set(mday, marked(day));
    }
    return marks;
}

DayMarks appointment_days(const DataDir& dir, const CalDate& month) { return SheetIndex(dir).marks(month); }

bool appointment_day(const DataDir& dir, const CalDate& day) { return SheetIndex(dir).marked(day); }

}  // namespace tulvo
