// The repeating appointments of the series file as iCalendar: what the
// export writes for them, and what the sync sends for a series the vdir
// does not hold yet, so that both write one series alike.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "store/data_dir.h"
#include "store/data_reader.h"

namespace tulvo {

// The series of the data directory as the export writes them: one VEVENT
// with its rule for each series that falls on a day of the range, an
// override for each edited occurrence.
struct SeriesExport {
    struct Event {
        int key;   // the day it sorts on (yyyymmdd)
        int line;  // and where on that day: -1 for a series, before the day's own events
        std::string text;
    };
    std::vector<Event> events;
    bool failed = false;  // the series file is there and could not be read (reported)

    // Whether line `line` of day `key` is an occurrence (kept or edited) of a
    // series exported here: it is not exported as an event of its own.
    bool claims(int key, int line) const;

    std::vector<int> claimed;  // key * 100 + line, in order
};

// A series is exported whole when any day it has been written on (its
// first to WRITTEN) lies in `from`-`to`: a calendar that reads the file
// gets the rule, never a piece of it.  Kept occurrences are the rule's;
// edited ones go out as overrides; cleared ones and the days with no room
// as EXDATEs.  Skipped lines of the file are reported on standard error.
SeriesExport export_series(const DataDir& dir, DataReader& reader, int from, int to, const std::string& id,
                           std::time_t now);

}  // namespace tulvo
