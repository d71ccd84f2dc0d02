// Full-screen key help for each screen, and the two-page information screen.
#pragma once

namespace tulvo {

// The three help screens draw and return at once; the caller polls for the key.
void show_month_help();
void show_day_help();
void show_overview_help();
// Waits for a key on each of its two pages.
void show_info_screen();

}  // namespace tulvo
