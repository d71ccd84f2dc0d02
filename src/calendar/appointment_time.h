// The time of day of an appointment line, read from its own columns of the
// day sheet layout: the one reading that the alarm, the notifier, the agenda
// and the export share.
#pragma once

#include <cstdint>
#include <ctime>

namespace tulvo {

// What an alarm flag asks for: 'y' a quiet alarm, 'Y' a loud one, any other
// character none.
enum class Alarm : uint8_t { none, quiet, loud };
constexpr Alarm alarm_of(char flag) { return flag == 'Y' ? Alarm::loud : flag == 'y' ? Alarm::quiet : Alarm::none; }
// The flag itself when it asks for an alarm, else a blank: the one form in
// which flags are compared and written out.
constexpr char alarm_flag(char flag) { return alarm_of(flag) == Alarm::none ? ' ' : flag; }

// The values of an appointment line, each from its own columns of the day
// sheet layout: hour 0-1, ":" 2, minutes 3-4, am/pm letter 6, flag 9.
struct AppointmentTime {
    int hour;  // as written: 1-12 on the 12-hour clock, or 13-23
    int minute;
    char am_pm;  // column 6 as written: 'a', 'p' (either case), a blank, anything
    char flag;   // 'y' quiet alarm, 'Y' loud alarm, anything else none
};

// What appointment_hour_24 gives for a line that holds no time of day.
constexpr int no_time_of_day = -1;

// How a time is read.
enum class TimeReading {
    // As the user wrote it, for everything that reads the sheets from
    // outside the calendar (the notifier, the agenda, the export, --next):
    // "a"/"A" is the morning and "p"/"P" the afternoon ("3:00 Pm", "3:00 PM"
    // and "3:00 P" are all 15:00); an hour of 13-23 is a 24-hour time
    // whatever stands in the am/pm column ("17:30  m" is 17:30).
    as_written,
    // The calendar's own alarm when today's sheet is saved: the 12-hour
    // clock only, hours 1-12 with an am/pm letter; "p" and "P" alike are the
    // afternoon.
    sheet_clock,
};

// False when the line holds no number in the time columns: a number that is
// not one or two digits (a space may stand before a single digit), no ":",
// or a line that ends before the flag.  True says only that the columns were
// read; appointment_hour_24 tells whether they make a time of day.
bool parse_appointment_time(const char* line, AppointmentTime& time);

// The hour on the 24-hour clock by `reading`, or no_time_of_day: a minute
// over 59, an hour of 0 or over 23, an hour of 1-12 without an am/pm letter
// ("9:30  m" could be either), and under sheet_clock any hour over 12.
int appointment_hour_24(const AppointmentTime& time, TimeReading reading = TimeReading::as_written);

// Both steps at once: the hour on the 24-hour clock of the line, or
// no_time_of_day; `time` holds the columns read.
int appointment_hour_24(const char* line, AppointmentTime& time, TimeReading reading = TimeReading::as_written);

// The alarm of a day sheet: the index of the first line from `first` on
// whose flagged appointment, its time read by `reading`, lies after now's
// hour and minute; -1 when there is none.  It serves the day sheet's F3
// (the sheet's 12-hour clock) and the command line's --next (the times as
// written) alike.
template <int Lines, int Width>
int next_alarm_line(const std::tm& now, const char (&lines)[Lines][Width], int first, TimeReading reading) {
    for (int i = first; i < Lines; ++i) {
        AppointmentTime t;
        // A time of day that does not exist must never reach the clock.
        const int hour = appointment_hour_24(lines[i], t, reading);
        if (hour == no_time_of_day || alarm_of(t.flag) == Alarm::none) continue;
        if (hour > now.tm_hour || (hour == now.tm_hour && t.minute > now.tm_min)) return i;
    }
    return -1;
}

}  // namespace tulvo
