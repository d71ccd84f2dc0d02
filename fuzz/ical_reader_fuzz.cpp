// The iCalendar reader of --import on any text: it either reads the text,
// or says what is wrong and where; every occurrence it gives lies on a real
// day at a real time of day with a flag the sheet knows, and its summary
// becomes code page 437 text without a byte that ends a line or a file.
//
// Input: any bytes, taken as an iCalendar file.
#include <string>
#include <string_view>

#include "ical/ical_reader.h"
#include "support.h"
#include "text/cp437.h"

using namespace tulvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IcalWindow window;
    window.recurring_from = 20260101;
    window.recurring_to = 20281231;
    const IcalRead read = read_ical(text, window);
    if (!read.ok) {
        FUZZ_CHECK(read.occurrences.empty());
        FUZZ_CHECK(read.error.rfind("line ", 0) == 0 || read.error == "the file is empty: no calendar in it",
                   "an error without its line: " + read.error);
        return 0;
    }
    FUZZ_CHECK(read.error.empty());
    for (const IcalOccurrence& o : read.occurrences) {
        CalDate check;
        FUZZ_CHECK(make_date(o.date.tm_year + 1900, o.date.tm_mon + 1, o.date.tm_mday, check), "no such day");
        FUZZ_CHECK(o.hour >= 0 && o.hour <= 23 && o.minute >= 0 && o.minute <= 59, "no such time of day");
        FUZZ_CHECK(o.flag == ' ' || o.flag == 'y' || o.flag == 'Y');
        FUZZ_CHECK(!o.all_day || (o.days >= 1 && o.first_day >= 0));
        for (char c : cp437_from_utf8(o.summary))
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, "a control byte in the text");
    }
    return 0;
}
