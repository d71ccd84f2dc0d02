/*
 * Prints failures on standard error; the string copy supplies the terminating null that %s needs.
 */
#include "cli/printed_report.h"

#include <cstdio>
#include <string>

namespace tulvo {

void PrintedReport::failed(std::string_view what) { std::fprintf(stderr, "tulvo: %s\n", std::string(what).c_str()); }

}  // namespace tulvo
