#include "cli/import.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "calendar/cal_date.h"
#include "cli/exchange_series.h"
#include "cli/output.h"
#include "cli/printed_report.h"
#include "ical/ical_reader.h"
#include "sync/import_engine.h"

namespace tulvo {

namespace {

// More than any calendar a phone or a mail client writes; a larger input is
// refused before it is parsed.
constexpr size_t max_input_bytes = size_t{64} << 20;

IcalWindow window_of(const CommandLine& line) {
    IcalWindow w;
    if (line.from_given) w.from = date_key(line.from);
    if (line.to_given) w.to = date_key(line.to);
    // A rule that repeats for ever is taken from a year back to a year
    // ahead of today, unless the command line bounds it.
    const std::tm now = local_now();
    const std::chrono::year_month_day today{std::chrono::year{now.tm_year + 1900},
                                            std::chrono::month{static_cast<unsigned>(now.tm_mon + 1)},
                                            std::chrono::day{static_cast<unsigned>(now.tm_mday)}};
    auto key = [](std::chrono::year_month_day d) {
        if (!d.ok()) d = d.year() / d.month() / std::chrono::last;  // 29 February in a year without one
        return static_cast<int>(d.year()) * 10000 + static_cast<int>(static_cast<unsigned>(d.month())) * 100 +
               static_cast<int>(static_cast<unsigned>(d.day()));
    };
    w.recurring_from = line.from_given ? w.from : key(today - std::chrono::years{1});
    w.recurring_to = line.to_given ? w.to : key(today + std::chrono::years{1});
    if (w.recurring_to < w.recurring_from) w.recurring_to = w.recurring_from;
    return w;
}

}  // namespace

int import_ics(const DataDir& dir, const CommandLine& line) {
    const std::string shown = line.import_file == "-" ? "standard input" : line.import_file;
    std::FILE* in = line.import_file == "-" ? stdin : std::fopen(line.import_file.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "tulvo: %s: %s\n", shown.c_str(), std::strerror(errno));
        return 2;
    }
    // Read as a stream: the file's text and its occurrences are never held
    // whole; standard input is copied aside as it is first read.
    IcalFileInput input(in, max_input_bytes);
    // The series' new days first, in a batch of their own: the import's
    // batch then stages every sheet once.
    const bool repeats_ok = line.dry_run || top_up_series(dir);
    PrintedReport report;
    ImportEngine engine(dir, report);
    // Taken, but perhaps not as its writer meant (a zone nobody defined):
    // said before the lines of the run.
    auto warn = [&](const IcalResult& read) {
        for (const std::string& warning : read.warnings)
            std::fprintf(stderr, "tulvo: %s, %s\n", shown.c_str(), warning.c_str());
    };
    const ImportResult result = engine.run(input, window_of(line), line.dry_run, warn);
    if (in != stdin) std::fclose(in);
    if (!result.read.ok) {
        if (result.read.input_failed)
            std::fprintf(stderr, "tulvo: %s: %s\n", shown.c_str(), result.read.error.c_str());
        else
            std::fprintf(stderr, "tulvo: %s, %s; nothing imported\n", shown.c_str(), result.read.error.c_str());
        return 2;
    }
    if (result.stopped) return 1;
    const ImportCounts& c = result.counts;
    const bool written = !result.write_failed;
    std::printf(
        "imported %d, updated %d, unchanged %d, cut %d, skipped %d (no room %d, outside the window %d, not events "
        "%d)\n",
        written ? c.imported : 0, written ? c.updated : 0, c.unchanged, written ? c.cut : 0, c.skipped(), c.no_room,
        c.outside, c.not_events);
    if (line.dry_run) std::printf("dry run: nothing written\n");
    return finish(!written || result.records_behind || c.no_room > 0 || !repeats_ok ? 1 : 0);
}

}  // namespace tulvo
