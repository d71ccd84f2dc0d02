// Which days of a month have a day sheet that holds an appointment: what the
// month view marks on a day's number rule and the overview shows in its
// other attribute.  The marks are read, never saved: no data file changes.
//
// The data directory is listed once for a reading, and only the sheets of
// the months asked about are opened, by the names they have on disk: the
// cost of a month's marks grows with the sheets of that month, not with the
// files of the directory.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "calendar/cal_date.h"
#include "store/data_dir.h"
#include "store/day_sheet.h"

namespace tulvo {

// Days 1-31 of one month, one bit each.
struct DayMarks {
    uint32_t bits = 0;

    bool has(int mday) const { return mday >= 1 && mday <= 31 && ((bits >> mday) & 1U) != 0; }
    void set(int mday) {
        if (mday >= 1 && mday <= 31) bits |= 1U << mday;
    }
    bool operator==(const DayMarks&) const = default;
};

// A sheet holds an appointment when one of its appointment lines has text
// after the alarm column, as the agenda and the export count them
// (sheet_appointments).  A time alone is none: the template writes a time on
// every line.
bool has_appointment(const DaySheet& sheet);

// The day sheets of a data directory, listed once, by month.
class SheetIndex {
public:
    // Lists `dir`, keeping the day sheets of every month (`only` null), or of
    // the month of `*only` alone.  A directory that cannot be listed has no
    // sheets.
    explicit SheetIndex(const DataDir& dir, const CalDate* only = nullptr);

    // The days of the date's month whose sheet holds an appointment.  Only
    // that month's sheets are read; one that cannot be read, or whose path
    // is over the limit, marks nothing.
    DayMarks marks(const CalDate& month) const;

private:
    struct Sheet {
        int16_t mday;
        std::string name;  // as it lies in the directory
    };
    const DataDir& dir_;
    std::unordered_map<int, std::vector<Sheet>> by_month_;  // year * 12 + month -> its sheets
};

// One listing, and the sheets of the date's month: that month's marks.
DayMarks appointment_days(const DataDir& dir, const CalDate& month);

}  // namespace tulvo
