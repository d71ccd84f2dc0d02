// `tulvo --sync DIR`: the data directory and the vdir DIR (one .ics file an
// item, as vdirsyncer carries it to a CalDAV server) kept in step both ways,
// three-way from the status of the last sync in the import's database.
#pragma once

#include "cli/options.h"
#include "store/data_dir.h"

namespace tulvo {

// 0, or 1 when anything could not be read or written (the rest is done).
int sync_vdir(const DataDir& dir, const CommandLine& line);

}  // namespace tulvo
