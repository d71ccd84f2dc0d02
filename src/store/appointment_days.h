// Which days of a month have a day sheet that holds an appointment: what the
// month view marks on a day's number rule and the overview shows in its
// other attribute.  The marks are read, never saved: no data file changes.
//
// A day's sheet is opened by the name the calendar forms for it, as the
// calendar opens it.  Only when a day has no file of that name is the data
// directory listed, once for an index, for a sheet whose name differs only in
// case (a directory brought from DOS): so the marks of a month cost the
// opening of that month's sheets, and at most one listing, however many
// files the directory holds.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "calendar/cal_date.h"
#include "store/data_dir.h"
#include "store/day_sheet.h"

namespace tulvo {

// Days 1-31 of one month, one bit each.
struct DayMarks {
    uint32_t bits = 0;

    bool has(int mday) const { return mday >= 1 && mday <= 31 && ((bits >> mday) & 1U) != 0; }
    void set(int mday, bool on = true) {
        if (mday < 1 || mday > 31) return;
        if (on)
            bits |= 1U << mday;
        else
            bits &= ~(1U << mday);
    }
    bool operator==(const DayMarks&) const = default;
};

// A sheet holds an appointment when one of its appointment lines has text
// after the alarm column, as the agenda and the export count them
// (sheet_appointments).  A time alone is none: the template writes a time on
// every line.
bool has_appointment(const DaySheet& sheet);

// The bytes of an appointment file read into a sheet by read_day_sheet_from,
// as if from the file (line 0 is then a header of no day).  The first 2,048
// bytes hold all that the sheet takes.
constexpr size_t sheet_bytes_read = 2048;
void read_sheet_bytes(const char* bytes, size_t length, DaySheet& sheet);

// The day sheets of one data directory, for the marks of any month.
class SheetIndex {
public:
    explicit SheetIndex(const DataDir& dir) : dir_(dir) {}

    // The days of the date's month whose sheet holds an appointment.  Only
    // that month's sheets are read; one that cannot be read, or whose path
    // is over the limit, marks nothing.
    DayMarks marks(const CalDate& month);
    // Whether the day's sheet holds an appointment.
    bool marked(const CalDate& day);

private:
    // The name a day's sheet has in the directory when there is no file of
    // the calendar's own name: the first the directory lists that differs
    // only in case, "" for none.
    std::string other_spelling(const std::string& name);

    const DataDir& dir_;
};

// The marks of the date's month, on an index of its own.
DayMarks appointment_days(const DataDir& dir, const CalDate& month);
// Whether one day's sheet holds an appointment (after the sheet was saved).
bool appointment_day(const DataDir& dir, const CalDate& day);

}  // namespace tulvo
