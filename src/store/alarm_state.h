// The alarm of the day outside the data directory, where a notifier can
// watch it: the file $XDG_STATE_HOME/tulvo/alarm (XDG_STATE_HOME defaults to
// ~/.local/state).  Its first line is the one time of day the alarm is set
// to, "HH:MM:SS" on the 24-hour clock; the lines after it tell the notifier
// what it cannot know by itself, as "key value":
//
//   10:00:02
//   armed 1990-06-15           the local date the alarm was set on
//   data /home/ann/calendar    the data directory, absolute
//
// A file of the time line alone (as older versions wrote it) is still an
// alarm; lines with other keys are passed over.  Setting the alarm replaces
// the file in one step, so an earlier alarm stays until the new one is in
// place; no file means no alarm.
//
// Beside it the notifier keeps its lock and the marks of what has rung
// (alarm_marks.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "store/file_result.h"

namespace tulvo {

class DataDir;

struct AlarmState {
    int hour = 0, minute = 0, second = 0;                 // 24-hour clock
    std::optional<std::chrono::year_month_day> armed_on;  // none when the file does not say
    std::string data_dir;                                 // absolute; "" when the file does not say
};

// The state directory's file "alarm", or "" for no state directory (see
// state_dir_from in store/data_dir.h).
std::string alarm_file_path(const std::string& state_dir);
// Creates the state directory and its parents (mode 0700); failed, with why,
// when that fails or there is none.
FileResult make_state_dir(const std::string& state_dir);

// Writes the alarm file for the time given in packed BCD, armed on today's
// local date, in the data directory's state directory, for the data
// directory (made absolute against the current directory).
// A time that is not a time of day (a nibble above 9, an hour above 23, ...)
// can never be reached and writes nothing.  False when nothing was written.
bool write_alarm_file(const DataDir& data, uint8_t hours_bcd, uint8_t minutes_bcd, uint8_t seconds_bcd);

// The file's text for a state; a data directory that no line can hold (a
// newline in it) is left out.
std::string format_alarm_state(const AlarmState& state);
// Writes the state as the alarm file, creating the directories; false when
// nothing was written (the earlier file then stands).
bool write_alarm_state(const std::string& state_dir, const AlarmState& state);

// Reads the text of an alarm file; false when it is no alarm (no valid time
// on the first line, or a known key with a value that is not one), and then
// `why` (when given) says what is wrong with it.
bool parse_alarm_state(const std::string& text, AlarmState& state, std::string* why = nullptr);

enum class AlarmRead {
    armed,       // state holds the alarm
    none,        // no file: no alarm
    malformed,   // a file that is no alarm (see parse_alarm_state), or too large for one
    unreadable,  // a file that could not be read (no plain file, no permission)
};

struct AlarmFileRead {
    AlarmRead kind = AlarmRead::none;
    AlarmState state;         // with armed
    std::time_t changed = 0;  // the file's modification time: the day an older file, without its date, was armed
    std::string why;          // with malformed and unreadable: what is wrong with this file
};

// Reads the alarm file at `path`.
AlarmFileRead read_alarm_file(const std::string& path);

// The bytes of a plain file of at most `limit` bytes; failed with the
// reason it cannot be read (error EINVAL: no plain file; EFBIG: larger).  A
// FIFO in its place never holds the reader.
FileResult read_small_file(const std::string& path, size_t limit, std::string& text, std::time_t* changed = nullptr);

}  // namespace tulvo
