// Placeholder until the month print file lands.
#include "month/month_print.h"
namespace tulvo {
void print_calendar(int, const CalDate&, const MonthGrid&) {}
void to_plain_ascii(char*) {}
}  // namespace tulvo
