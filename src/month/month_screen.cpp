// Placeholder until the month screen lands.
#include "month/month_screen.h"
namespace tulvo {
void draw_cell(const char (&)[4][cell_width + 1], uint8_t, int16_t, int16_t) {}
void draw_month(const CalDate&, const MonthGrid&) {}
}  // namespace tulvo
