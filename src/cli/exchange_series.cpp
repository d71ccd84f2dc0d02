/*
 * Runs the top-up for today's local date and turns its report into messages, with the appointment
 * text converted from code page 437 to UTF-8.
 */
#include "cli/exchange_series.h"

#include <cstdio>

#include "calendar/cal_date.h"
#include "cli/output.h"
#include "store/repeat_file.h"
#include "text/cp437.h"

namespace tulvo {

bool top_up_series(const DataDir& dir) {
    const RepeatReport report = top_up_repeats(dir, cal_date_from_tm(local_now()));
    for (const std::string& problem : report.problems) std::fprintf(stderr, "tulvo: %s; skipped\n", problem.c_str());
    for (const NoRoomDay& day : report.no_room)
        std::fprintf(stderr, "tulvo: %s: no room for the repeating appointment \"%s\"\n", key_text(day.day).c_str(),
                     utf8_from_cp437(day.text).c_str());
    // A failure that gives no reason is reported by the series file's name instead.
    if (!report.result)
        std::fprintf(stderr, "tulvo: the repeating appointments were not written: %s\n",
                     report.result.why().empty() ? repeat_file_name : report.result.why().c_str());
    // Skipped lines are reported but do not make this false.
    return report.result && report.no_room.empty();
}

}  // namespace tulvo
