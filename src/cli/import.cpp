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

bool read_input(const std::string& name, std::string& text, std::string& error) {
    std::FILE* in = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (in == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, n);
        if (text.size() > max_input_bytes) break;
    }
    const bool failed = std::ferror(in) != 0;
    const int failure = errno;
    if (in != stdin) std::fclose(in);
    if (failed) {
        error = std::strerror(failure);
        return false;
    }
    if (text.size() > max_input_bytes) {
        error = "over " + std::to_string(max_input_bytes >> 20) + " MB: not read as a calendar";
        return false;
    }
    return true;
}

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
    std::string text, error;
    if (!read_input(line.import_file, text, error)) {
        std::fprintf(stderr, "tulvo: %s: %s\n", shown.c_str(), error.c_str());
        return 2;
    }
    const IcalRead read = read_ical(text, window_of(line));
    if (!read.ok) {
        std::fprintf(stderr, "tulvo: %s, %s; nothing imported\n", shown.c_str(), read.error.c_str());
        return 2;
    }
    // Taken, but perhaps not as its writer meant (a zone nobody defined).
    for (const std::string& warning : read.warnings)
        std::fprintf(stderr, "tulvo: %s, %s\n", shown.c_str(), warning.c_str());
    // The series' new days first, in a batch of their own: the import's
    // batch then stages every sheet once.
    const bool repeats_ok = line.dry_run || top_up_series(dir);
    PrintedReport report;
    ImportEngine engine(dir, report);
    const ImportResult result = engine.run(read, line.dry_run);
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
