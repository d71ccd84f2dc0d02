// Placeholder until the month file lands.
#include "month/month_file.h"
#include <cstdio>
namespace tulvo {
void month_file_name(const CalDate& date, char (&name)[16]) {
    std::snprintf(name, sizeof name, "CAL%d.%d", date.tm_mon + 1, date.tm_year);
}
bool save_calendar(const CalDate&, const MonthGrid&) { return true; }
void load_calendar(DataFile&, MonthGrid&) {}
}  // namespace tulvo
