// What every command prints through: standard output as text for people,
// the exit status once the output is out, and today by the system clock.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "store/data_reader.h"
#include "store/day_sheet.h"

namespace tulvo {

// Standard output as text for people: UTF-8 where the locale is UTF-8,
// else ASCII look-alikes, as the terminal console shows the same glyphs.
class TextOut {
public:
    TextOut();
    void line(std::string_view cp437);
    // Standard output written out, so that a message on standard error
    // follows the lines it is about.
    void flush();

private:
    bool utf8_ = false;
};

// An appointment as a line of text: its time as written (leading spaces
// kept when `aligned`), its flag and its text.
std::string appointment_text(const SheetAppointment& a, bool aligned);

// The status once the output is out: a write that failed (a full disk, a
// closed pipe) is reported, as a file that could not be read is.
int finish(int status);

// Lists the data directory for a command: false, after "tulvo: no data
// directory DIR" (or why it cannot be listed), when there is none to read;
// a directory without a single calendar file gets a hint that TULVO names
// the data directory, and is read all the same.
bool open_data_directory(DataReader& reader);

// The local time now, by the system clock.
std::tm local_now();

}  // namespace tulvo
