// Placeholder until special days land.
#include "calendar/special_days.h"
namespace tulvo {
void apply_special_days(const CalDate&, MonthGrid&) {}
}  // namespace tulvo
