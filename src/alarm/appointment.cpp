#include "alarm/appointment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "daysheet/alarm.h"
#include "platform/cp437.h"
#include "platform/data_dir.h"
#include "platform/data_file.h"

namespace tulvo {

namespace {

constexpr int text_column = 11;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Why a file that exists cannot be opened for reading.
std::string reason_unreadable(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "not a plain file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return "cannot be read";
    }
    return std::strerror(errno);
}

}  // namespace

int alarm_appointment_line(const DaySheet& sheet, int hour, int minute) {
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
        AppointmentTime t;
        if (!parse_appointment_time(sheet.lines[i], t)) continue;
        if (t.flag != 'y' && t.flag != 'Y') continue;
        if (appointment_hour_24(t) == hour && t.minute == minute) return i;
    }
    return -1;
}

AlarmAppointment alarm_appointment(const DaySheet& sheet, int line) {
    AlarmAppointment found;
    if (line < first_appointment_line || line >= day_sheet_lines) return found;
    const char* text = sheet.lines[line];
    found.found = true;
    found.loud = text[9] == 'Y';
    if (std::strlen(text) > static_cast<size_t>(text_column)) found.text = text + text_column;
    while (!found.text.empty() && found.text.back() == ' ')
        found.text.pop_back();
    size_t start = 0;
    while (start < found.text.size() && found.text[start] == ' ') ++start;
    found.text.erase(0, start);
    return found;
}

SheetRead read_alarm_sheet(const std::string& data_dir, const CalDate& date, DaySheet& sheet, std::string& path,
                           std::string& why) {
    char name[32];
    appointment_file_name(date, name);
    if (data_dir.empty()) {
        char limited[max_path_length + 1];
        if (!data_file_path(name, limited)) {
            const char* tulvo = std::getenv("TULVO");
            path = std::string(tulvo != nullptr ? tulvo : "") + "/" + name;
            return SheetRead::too_long;
        }
        path = limited;
    } else {
        path = data_dir + (data_dir.back() == '/' ? "" : "/") + name;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        path = dir;
        return SheetRead::no_directory;
    }
    std::unique_ptr<DataFile> file = DataFile::open(path, "rt");
    if (!file) {
        const std::string on_disk = find_name_ignoring_case(dir, name);
        if (on_disk.empty()) return SheetRead::no_sheet;
        path = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + on_disk;
        why = reason_unreadable(path);
        return SheetRead::unreadable;
    }
    read_day_sheet_from(*file, date, sheet);
    file->close();
    return SheetRead::read;
}

std::string clock_12(int hour, int minute) {
    char text[16];
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(text, sizeof text, "%d:%02d %s", h12, minute % 60, hour < 12 ? "am" : "pm");
    return text;
}

std::string cp437_text(const std::string& bytes, bool utf8) {
    std::string out;
    for (const char byte : bytes) {
        const auto b = static_cast<uint8_t>(byte);
        if (utf8)
            append_utf8(out, cp437_to_unicode(b));
        else
            out += cp437_to_ascii(b);
    }
    return out;
}

}  // namespace tulvo
