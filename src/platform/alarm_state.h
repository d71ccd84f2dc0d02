// The alarm of the day outside the data directory, where a notifier can
// watch it: the file $XDG_STATE_HOME/tulvo/alarm (XDG_STATE_HOME defaults to
// ~/.local/state) holds the one time of day the alarm is set to, as a line
// "HH:MM:SS\n" on the 24-hour clock.  Setting the alarm replaces the file in
// one step, so an earlier alarm stays until the new one is in place; no file
// means no alarm.
#pragma once

#include <cstdint>
#include <string>

namespace tulvo {

// The path of the alarm file from the environment; "" when neither an
// absolute XDG_STATE_HOME nor HOME is set.
std::string alarm_file_path();

// Writes the alarm file for the time given in packed BCD, creating its
// directories (mode 0700).  A time that is not a time of day (a nibble above
// 9, an hour above 23, ...) can never be reached and writes nothing.  False
// when nothing was written.
bool write_alarm_file(uint8_t hours_bcd, uint8_t minutes_bcd, uint8_t seconds_bcd);

}  // namespace tulvo
