/*
 * Reads the sheet of the current local day, asks next_alarm_line for its line and prints that
 * appointment unpadded; a negative answer prints nothing, and the status then depends on read
 * failures alone.
 */
#include "cli/next.h"

#include "calendar/appointment_time.h"
#include "cli/output.h"
#include "store/data_reader.h"
#include "store/day_sheet.h"

namespace tulvo {

int print_next(const DataDir& dir) {
    const std::tm now = local_now();
    DataReader reader(dir);
    if (!open_data_directory(reader)) return 1;
    DaySheet sheet;
    if (reader.day_sheet(cal_date_from_tm(now), sheet)) {
        const int line = next_alarm_line(now, sheet.lines, first_appointment_line, TimeReading::as_written);
        if (line >= 0) TextOut().line(appointment_text(sheet_appointment(sheet, line), false));
    }
    return finish(reader.failures() > 0 ? 1 : 0);
}

}  // namespace tulvo
