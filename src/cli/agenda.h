// tulvo --agenda: the notes and appointments of one day or of several,
// printed as text; a day with nothing prints nothing.
#pragma once

#include <string>
#include <vector>

#include "calendar/cal_date.h"
#include "cli/options.h"
#include "cli/output.h"
#include "store/data_reader.h"
#include "store/day_sheet.h"

namespace tulvo {

// One day as the agenda prints it: the notes, then the appointments in the
// order of their times of day (as written, appointment_hour_24), the lines
// without one after them in sheet order.
struct AgendaDay {
    CalDate date{};
    std::string notes;                           // code page 437
    std::vector<SheetAppointment> appointments;  // in that order
    std::vector<int> untimed;                    // the sheet lines among them without a time of day
    std::string sheet_name;                      // the day file's name as it is on disk
};

// Reads the day: the notes from its month (`with_special_days` as for
// DataReader::month), the appointments from its own sheet.  False when a
// path was over the limit: the command ends there.
bool read_agenda_day(DataReader& reader, const CalDate& date, bool with_special_days, AgendaDay& day);

// Prints the day (nothing for a day without notes and appointments); the
// lines without a time of day are named on standard error.
void print_agenda_day(TextOut& out, const AgendaDay& day);

// The exit status: 0, or 1 when a file could not be read.
int print_agenda(const DataDir& dir, const CommandLine& line);

}  // namespace tulvo
