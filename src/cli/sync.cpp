#include "cli/sync.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/exchange_series.h"
#include "cli/output.h"
#include "cli/printed_report.h"
#include "sync/sync_engine.h"
#include "sync/vdir.h"

namespace tulvo {

int sync_vdir(const DataDir& dir, const CommandLine& line) {
    char* real = ::realpath(line.vdir.c_str(), nullptr);
    struct stat st;
    if (real == nullptr || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "tulvo: %s: %s\n", line.vdir.c_str(),
                     real == nullptr ? std::strerror(errno) : "not a directory");
        std::free(real);
        return 1;
    }
    const std::string vdir = real;
    std::free(real);
    // The data directory as its own vdir would lock itself out (the vdir's
    // lock, then the directory's for the saves), and would take every day
    // sheet for a file that is no item: refused before anything is locked.
    struct stat data;
    const std::string data_real = dir.real_path();
    if (!data_real.empty() && ::stat(data_real.c_str(), &data) == 0 && data.st_dev == st.st_dev &&
        data.st_ino == st.st_ino) {
        std::fprintf(stderr, "tulvo: %s: the data directory itself; the vdir is a directory of its own\n",
                     line.vdir.c_str());
        return 2;
    }
    PrintedReport report;
    SyncEngine engine(dir, vdir, version_text(), report);
    if (!engine.ready()) return 1;
    VdirLock lock;
    std::string error;
    if (!lock.lock(vdir, error)) {
        std::fprintf(stderr, "tulvo: %s: cannot be locked: %s\n", vdir.c_str(), error.c_str());
        return 1;
    }
    // The series' new days first, in a batch of their own, so that the
    // sync sends them with the rest.
    const bool repeats_ok = top_up_series(dir);
    const SyncResult result = engine.run(line.force_delete);
    const SyncCounts& c = result.counts;
    std::printf("sync: %d to the vdir, %d to the calendar, %d deleted, %d conflicts", c.to_vdir, c.to_calendar,
                c.deleted, c.conflicts);
    // Said only when it happened, so that a sync that cuts nothing reads as before.
    if (c.cut > 0) std::printf(", %d cut", c.cut);
    std::printf("\n");
    return finish(result.failed || !repeats_ok ? 1 : 0);
}

}  // namespace tulvo
