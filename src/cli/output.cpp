/*
 * Holds what the commands share for output: lines converted from code page 437 to the locale, the
 * check of the data directory, and the final status. A command prints its lines first and calls
 * finish last, since that is where write errors surface.
 */
#include "cli/output.h"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "text/cp437.h"

namespace tulvo {

TextOut::TextOut() {
    // Has to come before nl_langinfo, which otherwise describes the "C" locale a program starts
    // in.
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

void TextOut::line(std::string_view cp437) {
    std::string shown = cp437_text(cp437, utf8_);
    shown.push_back('\n');
    std::fwrite(shown.data(), 1, shown.size(), stdout);
}

std::string appointment_text(const SheetAppointment& a, bool aligned) {
    std::string time = a.time;
    // A time of nothing but spaces gives npos here, which erases all of it.
    if (!aligned) time.erase(0, time.find_first_not_of(' '));
    std::string text = time + " " + a.flag;
    if (!a.text.empty()) text += " " + a.text;
    return text;
}

void TextOut::flush() { std::fflush(stdout); }

bool open_data_directory(DataReader& reader) {
    bool none = false;
    if (!reader.check_directory(none)) return false;
    // The default calendar, found by the rule, says nothing of being empty:
    // `tulvo --agenda` in a login script is silent before the first save.
    if (none && reader.data_dir().found() == DataDir::Found::named)
        std::fprintf(stderr, "tulvo: no calendar files in %s; TULVO names the data directory\n",
                     reader.directory_name().c_str());
    return true;
}

int finish(int status) {
    // TextOut::line ignores what fwrite returns; ferror catches a write that failed earlier,
    // fflush one that fails now.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tulvo: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace tulvo
