// The iCalendar reader alone, as the import runs it: a file (or standard
// input, "-") read as a stream into a sink that only counts, in the window
// the import uses (the recurring events from a year back to a year ahead
// of today).  For bench/ical_memory.sh, which measures its peak memory.
#include <cstdio>
#include <ctime>

#include "ical/ical_reader.h"

using namespace tulvo;

namespace {

class Count : public IcalSink {
public:
    void occurrence(IcalOccurrence&&) override { ++occurrences; }
    void skipped(IcalSkipped&&) override { ++skips; }
    void outside(IcalSkipped&&) override { ++outsides; }
    long occurrences = 0, skips = 0, outsides = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ical_read FILE|-\n");
        return 2;
    }
    std::FILE* in = argv[1][0] == '-' && argv[1][1] == '\0' ? stdin : std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const int today = (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
    IcalWindow window;
    window.recurring_from = today - 10000;
    window.recurring_to = today + 10000;
    IcalFileInput input(in, size_t{64} << 20);
    Count count;
    const IcalResult result = read_ical(input, window, count);
    if (!result.ok) {
        std::fprintf(stderr, "ical_read: %s\n", result.error.c_str());
        return 1;
    }
    std::printf("%ld occurrences, %ld skipped, %ld outside\n", count.occurrences, count.skips, count.outsides);
    return 0;
}
