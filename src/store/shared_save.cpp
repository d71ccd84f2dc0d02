#include "store/shared_save.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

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

// What a staged file was saved from, as its guard's record: the day (a
// month's first), the stamp of the file it is to replace, the base's stamp,
// and the base and mine, packed.
template <class Doc>
std::string resave_record(int day, const FileStamp& expected, const FileStamp& base_stamp, const Doc& base,
                          const Doc& mine) {
    const std::string packed_base = pack_bytes(base);
    const std::string packed_mine = pack_bytes(mine);
    const auto base_length = static_cast<uint32_t>(packed_base.size());
    std::string record;
    record.reserve(sizeof day + 2 * sizeof(FileStamp) + sizeof base_length + packed_base.size() + packed_mine.size());
    record.append(reinterpret_cast<const char*>(&day), sizeof day);
    record.append(reinterpret_cast<const char*>(&expected), sizeof expected);
    record.append(reinterpret_cast<const char*>(&base_stamp), sizeof base_stamp);
    record.append(reinterpret_cast<const char*>(&base_length), sizeof base_length);
    record += packed_base;
    record += packed_mine;
    return record;
}

struct ResaveParts {
    CalDate date{};
    FileStamp expected;
    FileStamp base_stamp;
    std::string_view base;  // packed
    std::string_view mine;  // packed
};

bool resave_parts(const std::string& record, ResaveParts& parts) {
    int day = 0;
    uint32_t base_length = 0;
    constexpr size_t head = sizeof day + 2 * sizeof(FileStamp) + sizeof base_length;
    if (record.size() < head) return false;
    const char* at = record.data();
    std::memcpy(&day, at, sizeof day);
    std::memcpy(&parts.expected, at + sizeof day, sizeof(FileStamp));
    std::memcpy(&parts.base_stamp, at + sizeof day + sizeof(FileStamp), sizeof(FileStamp));
    std::memcpy(&base_length, at + head - sizeof base_length, sizeof base_length);
    if (record.size() - head < base_length || !date_of_key(day, parts.date)) return false;
    parts.base = std::string_view(record).substr(head, base_length);
    parts.mine = std::string_view(record).substr(head + base_length);
    return true;
}

// Saves a staged month or day sheet again at the commit, its conflicts
// settled by the chooser it was first saved with.
template <class Doc>
class ResaveGuard : public StagedGuard {
public:
    ResaveGuard(const DataDir& dir, ConflictChooser& chooser) : dir_(dir), chooser_(chooser) {}

    bool unchanged(const std::string& path, const std::string& record) override {
        ResaveParts parts;
        return resave_parts(record, parts) && stamp_file(path) == parts.expected;
    }
    FileResult restage(const std::string& record) override {
        constexpr bool month = std::is_same_v<Doc, MonthGrid>;
        ResaveParts parts;
        Doc mine{};
        std::conditional_t<month, MonthBase, DaySheetBase> base{};
        Doc* base_doc = nullptr;
        if constexpr (month)
            base_doc = &base.grid;
        else
            base_doc = &base.sheet;
        if (!resave_parts(record, parts) || !unpack_bytes(std::string(parts.base), *base_doc) ||
            !unpack_bytes(std::string(parts.mine), mine))
            return FileStatus::failed;
        base.stamp = parts.base_stamp;
        if constexpr (month)
            return save_month_shared(dir_, parts.date, base, mine, chooser_).result;
        else
            return save_day_sheet_shared(dir_, parts.date, base, mine, chooser_).result;
    }
    bool same_as(const StagedGuard& other) const override {
        const auto* o = dynamic_cast<const ResaveGuard*>(&other);
        return o != nullptr && &o->dir_ == &dir_ && &o->chooser_ == &chooser_;
    }

private:
    const DataDir& dir_;
    ConflictChooser& chooser_;
};

// One save of either kind.  Doc is MonthGrid or DaySheet; the callables
// read the file as it is now, merge, settle a conflict and write.
template <class Doc, class Merge, class ReadTheirs, class MergeThree, class Settle, class Write>
SharedSave save_shared(const DataDir& dir, const CalDate& date, const char* name, Doc& base_doc, FileStamp& base_stamp,
                       Doc& mine, ConflictChooser& chooser, ReadTheirs read_theirs, MergeThree merge_three,
                       Settle settle, Write write) {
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
            // what is there then.  The batch keeps them on disk, packed, in
            // the record of its guard (one guard for all the files saved
            // alike), so that an import of thousands of days holds no
            // sheet until the commit.
            const FileResult guarded =
                batch->guard_last(std::make_unique<ResaveGuard<Doc>>(dir, chooser),
                                  resave_record(date_key(date), expected, base_stamp, base_doc, mine));
            if (!guarded) return {guarded};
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
        dir, date, name, base.grid, base.stamp, mine, chooser,
        [&](MonthGrid& theirs) { read_month(dir, date, theirs); }, merge_month_grids, settle_month_conflict,
        [&](const MonthGrid& grid) { return save_calendar(dir, date, grid); });
}

SharedSave save_day_sheet_shared(const DataDir& dir, const CalDate& date, DaySheetBase& base, DaySheet& mine,
                                 ConflictChooser& chooser) {
    char name[32];
    appointment_file_name(date, name);
    return save_shared<DaySheet, DaySheetMerge>(
        dir, date, name, base.sheet, base.stamp, mine, chooser,
        [&](DaySheet& theirs) { read_day_sheet(dir, date, theirs); }, merge_day_sheets, settle_day_sheet_conflict,
        [&](const DaySheet& sheet) { return save_day_sheet(dir, date, sheet); });
}

}  // namespace tulvo
