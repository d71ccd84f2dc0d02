// The report of the import and the sync as the command line prints it:
// what was done and what was kept on standard output, a line each, as text
// for people (TextOut); what failed on standard error as "tulvo: ...".
#pragma once

#include <string_view>

#include "cli/output.h"
#include "sync/report.h"

namespace tulvo {

class PrintedReport : public Report {
public:
    void done(std::string_view line) override { out_.line(line); }
    void kept(std::string_view line) override { out_.line(line); }
    void failed(std::string_view what) override;

    TextOut& out() { return out_; }

private:
    TextOut out_;
};

}  // namespace tulvo
