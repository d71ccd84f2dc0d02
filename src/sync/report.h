// What an engine of the exchange (the import, the sync) tells of its run, as
// it goes: the engines decide and act, never print; whoever runs them says
// how the lines are shown (the command line: standard output and standard
// error; a test: a list it checks).  Lines are code page 437 text, as the
// calendar holds it.
#pragma once

#include <string_view>

namespace tulvo {

class Report {
public:
    virtual ~Report() = default;
    // Something written: an item imported or updated, carried to the vdir
    // or to the calendar, deleted, a file merged with another writer's.
    virtual void done(std::string_view line) = 0;
    // Something left as it is, and why: an item skipped, a line the user
    // edited kept, a day with no room, a file that is no item.
    virtual void kept(std::string_view line) = 0;
    // Something that could not be read or written ("the data directory
    // DIR: No such file or directory"); the run's status says failure.
    virtual void failed(std::string_view what) = 0;
};

}  // namespace tulvo
