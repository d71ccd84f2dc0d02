// Placeholder until the help screens land.
#include "popups/help_screens.h"
namespace tulvo {
void show_month_help() {}
void show_day_help() {}
void show_overview_help() {}
void show_info_screen() {}
}  // namespace tulvo
