// What the notifier keeps in the state directory besides the alarm file:
//
//   rung/        one empty file per alarm that has rung, named by the day,
//                the time and the line ("1990-06-15_10.00_line07"; the
//                calendar's armed alarm without a line "1990-06-15_10.00.02_armed").
//                Created with O_EXCL before the alarm rings: whoever creates
//                the mark rings, so two notifiers on one directory, even over
//                a network file system, ring an alarm once.
#pragma once

#include <chrono>
#include <string>

namespace tulvo {

// The mark of a flagged appointment line (4-24) and of the calendar's alarm
// that no line matches.
std::string line_alarm_mark(std::chrono::year_month_day day, int hour, int minute, int line);
std::string armed_alarm_mark(std::chrono::year_month_day day, int hour, int minute, int second);

enum class MarkClaim {
    claimed,  // this caller made the mark: it rings
    taken,    // the mark was there: rung already, here or by another notifier
    failed,   // no mark could be made (why says what); the caller remembers it itself
};
struct MarkResult {
    MarkClaim claim = MarkClaim::failed;
    std::string why;
};
MarkResult claim_alarm_mark(const std::string& state_dir, const std::string& mark);
bool alarm_mark_exists(const std::string& state_dir, const std::string& mark);

// The marks live in the state directory `state_dir`.
// Removes the marks of days before `first_kept`; the number removed.
int prune_alarm_marks(const std::string& state_dir, std::chrono::year_month_day first_kept);

// The directory of the marks ("" without a state directory).
std::string alarm_marks_dir(const std::string& state_dir);

}  // namespace tulvo
