#include "store/shared_save.h"

#include <cstring>
#include <optional>

#include "store/packed_bytes.h"

namespace tulvo {

namespace {

// Rounds of read and check before a save or a read gives up on a file that
// is replaced again every time it is looked at.
constexpr int attempts = 8;
// How long a save waits for another save of this program (a batch's
// renames take a moment; a program that holds the lock longer is stuck).
constexpr int lock_patience_ms = 10000;

// Runs `read` until the file's stamp is the same before and after it, so
// that the stamp kept is the stamp of the bytes that were read.
template <class Read>
FileStamp read_steadily(const DataDir& dir, const char* name, Read read) {
    FileStamp before = stamp_data_file(dir, name);
    for (int i = 0; i < attempts; ++i) {
        read();
        const FileStamp after = stamp_data_file(dir, name);
        if (after == before) break;
        before = after;
    }
    return before;
}

// One save of either kind.  Doc is MonthGrid or DaySheet; the callables
// read the file as it is now, merge, settle a conflict and write.
template <class Doc, class Merge, class ReadTheirs, class MergeThree, class Settle, class Write>
SharedSave save_shared(const DataDir& dir, const char* name, Doc& base_doc, FileStamp& base_stamp, Doc& mine,
                       ConflictChooser& chooser, ReadTheirs read_theirs, MergeThree merge_three, Settle settle,
                       Write write) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const FileStamp now = stamp_data_file(dir, name);
        if (now.state == FileStamp::State::path_too_long) return {FileStatus::path_too_long};
        Doc to_write = mine;
        bool merged = false;
        FileStamp expected = now;
        if (now != base_stamp && now.state == FileStamp::State::unreadable) return {FileStatus::failed};
        if (now != base_stamp && now.state == FileStamp::State::present) {
            Doc theirs{};
            expected = read_steadily(dir, name, [&] { read_theirs(theirs); });
            if (expected.state != FileStamp::State::present) continue;  // gone or changed while read
            Merge merge = merge_three(base_doc, theirs, mine);
            merged = merge.taken_from_theirs > 0;
            while (!merge.conflicts.empty()) {
                const int at = merge.conflicts.front();
                const std::optional<Keep> keep = chooser.choose(at);
                if (!keep) return {FileStatus::failed, false, true};
                if (!settle(merge, at, theirs, *keep))
                    chooser.no_room(at);
                else if (*keep != Keep::mine)
                    merged = true;
            }
            to_write = merge.merged;
        }
        // A batch's file is only staged here, seen by no other program
        // until the commit, which checks it again under the lock: no lock
        // is taken for each of its files.
        std::optional<DataDirLock> lock;
        if (dir.batch() == nullptr)
            lock.emplace(
                dir, [&] { chooser.waiting(); }, lock_patience_ms);
        if (lock && lock->busy()) return {FileResult::failure("another program holds the data directory")};
        // Replaced again while the questions were asked: merged again.
        if (stamp_data_file(dir, name) != expected) continue;
        FileResult result = write(to_write);
        if (result != FileStatus::ok) return {result};
        if (SaveBatch* batch = dir.batch()) {
            // Staged: put in place at the batch's commit, unless this
            // program saves the file meanwhile (a calendar's F3).  Then it
            // is saved again, as now, from the same base and mine against
            // what is there then; until the commit, base and mine stay.
            // The batch keeps its own packed copies of base and mine (a few
            // hundred bytes where the two are 4 KB), so that an import of
            // thousands of days need not hold every sheet until the commit.
            const std::string file = name;
            const std::string packed_base = pack_bytes(base_doc);
            const std::string packed_mine = pack_bytes(mine);
            const FileStamp stamp = base_stamp;
            batch->guard_last([expected](const std::string& path) { return stamp_file(path) == expected; },
                              [=, &dir, &chooser] {
                                  Doc base_again{};
                                  Doc mine_again{};
                                  FileStamp stamp_again = stamp;
                                  if (!unpack_bytes(packed_base, base_again) || !unpack_bytes(packed_mine, mine_again))
                                      return FileResult(FileStatus::failed);
                                  return save_shared<Doc, Merge>(dir, file.c_str(), base_again, stamp_again, mine_again,
                                                                 chooser, read_theirs, merge_three, settle, write)
                                      .result;
                              });
            return {FileStatus::ok, merged};
        }
        base_stamp = stamp_data_file(dir, name);
        base_doc = to_write;
        mine = to_write;
        return {FileStatus::ok, merged};
    }
    return {FileStatus::failed};
}

}  // namespace

MonthSource read_month(const DataDir& dir, const CalDate& date, MonthGrid& grid, MonthBase& base) {
    char name[16];
    month_file_name(date, name);
    MonthSource source = MonthSource::month_file;
    base.stamp = read_steadily(dir, name, [&] { source = read_month(dir, date, grid); });
    base.grid = grid;
    return source;
}

DaySheetSource read_day_sheet(const DataDir& dir, const CalDate& date, DaySheet& sheet, DaySheetBase& base) {
    char name[32];
    appointment_file_name(date, name);
    DaySheetSource source = DaySheetSource::day_file;
    base.stamp = read_steadily(dir, name, [&] { source = read_day_sheet(dir, date, sheet); });
    base.sheet = sheet;
    return source;
}

SharedSave save_month_shared(const DataDir& dir, const CalDate& date, MonthBase& base, MonthGrid& mine,
                             ConflictChooser& chooser) {
    char name[16];
    month_file_name(date, name);
    return save_shared<MonthGrid, MonthMerge>(
        dir, name, base.grid, base.stamp, mine, chooser, [&](MonthGrid& theirs) { read_month(dir, date, theirs); },
        merge_month_grids, settle_month_conflict,
        [&](const MonthGrid& grid) { return save_calendar(dir, date, grid); });
}

SharedSave save_day_sheet_shared(const DataDir& dir, const CalDate& date, DaySheetBase& base, DaySheet& mine,
                                 ConflictChooser& chooser) {
    char name[32];
    appointment_file_name(date, name);
    return save_shared<DaySheet, DaySheetMerge>(
        dir, name, base.sheet, base.stamp, mine, chooser, [&](DaySheet& theirs) { read_day_sheet(dir, date, theirs); },
        merge_day_sheets, settle_day_sheet_conflict,
        [&](const DaySheet& sheet) { return save_day_sheet(dir, date, sheet); });
}

}  // namespace tulvo
