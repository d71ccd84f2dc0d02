// Special days from spec.day, written into a freshly built month.
#pragma once

#include "calendar/month_grid.h"

namespace tulvo {

void apply_special_days(const CalDate& date, MonthGrid& grid);

}  // namespace tulvo
