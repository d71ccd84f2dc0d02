// Placeholder until the year overview lands.
#include "overview/year_overview.h"
#include "platform/console.h"
namespace tulvo {
void year_overview(CalDate&) { console().exit_program(0, nullptr); }
void build_mini_month(const CalDate&, int16_t, int16_t, MiniMonth&) {}
void draw_overview(const OverviewGrid&) {}
}  // namespace tulvo
