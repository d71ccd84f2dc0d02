// The day sheet reader on any appointment file and template: the sheet is
// read from the day's file, else from MODEL.APT, else not at all (and then
// left untouched); every line is a terminated string of at most 78
// characters, and line 0 is the day's header.
//
// Input: a byte of flags (1: the day's file exists, 2: the template exists),
// three bytes for the date (see date_from_bytes), then the day's file and the
// template, separated by "@@\n".
#include <cstring>
#include <string>

#include "store/day_sheet.h"
#include "support.h"

using namespace tulvo;

namespace {

// The one call into the program, as the day sheet editor makes it.
DaySheetSource read(const CalDate& date, DaySheet& sheet) { return read_day_sheet(fuzz::data(), date, sheet); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    fuzz::start_input();

    const uint8_t flags = data[0];
    const CalDate date = fuzz::date_from_bytes(data[1], data[2], data[3]);
    const auto parts = fuzz::split_parts(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4), 2);
    char name[32];
    appointment_file_name(date, name);
    const bool day_file = (flags & 1) != 0;
    const bool day_template = (flags & 2) != 0 && parts.size() > 1;
    if (day_file) fuzz::write_data(name, parts[0]);
    if (day_template) fuzz::write_data(day_template_name, parts[1]);

    DaySheet sheet;
    std::memset(&sheet, 0x55, sizeof sheet);
    const DaySheet before = sheet;
    const DaySheetSource source = read(date, sheet);
    FUZZ_CHECK(source == (day_file       ? DaySheetSource::day_file
                          : day_template ? DaySheetSource::day_template
                                         : DaySheetSource::none));
    if (source == DaySheetSource::none) {
        FUZZ_CHECK(std::memcmp(&sheet, &before, sizeof sheet) == 0, "no file, yet the sheet changed");
        return 0;
    }
    char header[day_line_length + 1];
    day_sheet_header(date, header);
    FUZZ_CHECK(std::strcmp(sheet.lines[0], header) == 0);
    for (int i = 0; i < day_sheet_lines; ++i) {
        const std::string where = "line " + std::to_string(i);
        FUZZ_CHECK(std::memchr(sheet.lines[i], '\0', sizeof sheet.lines[i]) != nullptr, where + " is not terminated");
        FUZZ_CHECK(std::strlen(sheet.lines[i]) <= day_line_length, where);
        FUZZ_CHECK(std::strchr(sheet.lines[i], '\n') == nullptr, where + " holds a line end");
    }
    return 0;
}
