// What an engine of the exchange (the import, the sync) tells of its run, as
// it goes: the engines decide and act, never print; whoever runs them says
// how the lines are shown (the command line: standard output and standard
// error; a test: a list it checks).  Lines are code page 437 text, as the
// calendar holds it.
#pragma once

#include <functional>
#include <string>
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

// Short records (a tag and some bytes) held for later in the order they
// came, in a temporary file with no name (in TMPDIR, else /tmp), so that
// what is held does not grow memory with the input; in memory only where no
// such file can be made.
class HeldLines {
public:
    HeldLines() = default;
    ~HeldLines();
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;

    void add(char tag, std::string_view text);
    bool empty() const { return count_ == 0; }
    // Each record, in the order added; then none is held.
    void replay(const std::function<void(char tag, std::string_view text)>& each);
    void clear();

private:
    // The records not in the file: written out a buffer at a time, kept
    // here for good once a write fails (a full disk) or no file can be made.
    void write_out();

    int fd_ = -1;
    bool file_tried_ = false;
    bool file_failed_ = false;
    size_t in_file_ = 0;  // whole records in the file, before those in `pending_`
    std::string pending_;
    size_t count_ = 0;
};

// A report that holds its lines until it is told whether they stand: a run
// whose input may still turn out unreadable says nothing of it until then.
// release() hands the lines held to `to`, in their order, and every later
// one at once; drop() forgets them.
class HeldReport : public Report {
public:
    explicit HeldReport(Report& to) : to_(to) {}
    void done(std::string_view line) override;
    void kept(std::string_view line) override;
    void failed(std::string_view what) override;
    void release();
    // Only the failures held passed on, the rest dropped; then as release().
    void release_failures();
    void drop();

private:
    Report& to_;
    bool holding_ = true;
    HeldLines lines_;
};

}  // namespace tulvo
