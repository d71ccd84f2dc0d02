#include "alarm/appointment.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "store/alarm_scan.h"
#include "store/data_dir.h"
#include "store/data_file.h"

namespace tulvo {

int alarm_appointment_line(const DaySheet& sheet, int hour, int minute) {
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
        AppointmentTime t;
        const int h24 = appointment_hour_24(sheet.lines[i], t);
        if (h24 == no_time_of_day || (t.flag != 'y' && t.flag != 'Y')) continue;
        if (h24 == hour && t.minute == minute) return i;
    }
    return -1;
}

AlarmAppointment alarm_appointment(const DaySheet& sheet, int line) {
    AlarmAppointment found;
    if (line < first_appointment_line || line >= day_sheet_lines) return found;
    const SheetAppointment appointment = sheet_appointment(sheet, line);
    found.found = true;
    found.loud = appointment.flag == 'Y';
    found.text = appointment.text;
    return found;
}

SheetRead read_alarm_sheet(const std::string& data_dir, const CalDate& date, DaySheet& sheet, std::string& path,
                           std::string& why) {
    char name[32];
    appointment_file_name(date, name);
    if (data_dir.empty()) {
        char limited[max_path_length + 1];
        if (!data_file_path(name, limited)) {
            path = std::string(data_directory()) + "/" + name;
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
        why = why_unreadable(path);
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

}  // namespace tulvo
