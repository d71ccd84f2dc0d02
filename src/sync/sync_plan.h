// The three-way decisions of a two-way sync between the data directory and
// a vdir: for one item, what each side holds now against what both held at
// the last sync, and what to do about it.  Pure functions over hashes, no
// file: the sync engine (sync_engine.h) applies the decision to the files,
// the tests to a model of both sides.
#pragma once

#include <string>

namespace tulvo {

// One side's copy of an item now.
enum class SidePresence {
    absent,
    present,
    unreadable,  // the vdir's file is there but is no event the calendar can take
};

// Each side hashes its copy in its own way: the calendar its lines as they
// stand, the vdir the event its file maps to (so that a file a carrier
// rewrote with other bytes but the same event is unchanged).  A note cut
// short for want of room reads back shorter than its event: the two hashes
// of one item in step differ, and each side is compared with its own.
struct SyncItem {
    // A status record: the item was on both sides, in step, after the last
    // sync, with these hashes.
    bool known = false;
    std::string calendar_then;
    std::string vdir_then;

    SidePresence calendar = SidePresence::absent;
    SidePresence vdir = SidePresence::absent;
    std::string calendar_now;
    std::string vdir_now;
    // Both present: the vdir's event is what the calendar holds.
    bool same_content = false;
};

enum class SyncStep {
    none,                // in step, nothing to write
    record,              // alike on both sides, but the status must learn it
    to_vdir,             // the calendar's copy goes to the vdir (new or changed there)
    to_calendar,         // the vdir's copy goes to the calendar
    delete_in_vdir,      // deleted in the calendar, unchanged in the vdir
    delete_in_calendar,  // deleted in the vdir, unchanged in the calendar
    forget,              // deleted on both sides: only the status record goes
    conflict,            // changed on both sides: the calendar's copy stays and goes to the vdir,
                         // the vdir's copy is kept beside it in the calendar as an item of its own
    leave_unreadable,    // the vdir's file cannot be read: neither side nor the status is touched
};

struct SyncDecision {
    SyncStep step = SyncStep::none;
    // Deleted on one side and changed on the other: the change wins and is
    // carried back; the sync says so.
    bool change_beat_delete = false;
};

SyncDecision decide_sync(const SyncItem& item);

}  // namespace tulvo
