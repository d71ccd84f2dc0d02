/*
 * Keeps the days and months that a run reads and edits, and saves the changed ones as one batch.
 * day() and month() look among the decoded ones first, then in the spill file, and only then read
 * the data directory; callers edit what the returned pointers show. let_go() moves the least
 * lately used to the spill, so no pointer from day(), month() or cell() may be used after it.
 * stage() compares each copy with its base, the state first read, and hands the differing ones to
 * the shared save; commit() then puts the batch in place.
 */
#include "sync/working_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "store/calendar_places.h"
#include "store/data_dir.h"
#include "store/file_stamp.h"
#include "store/month_file.h"
#include "store/packed_bytes.h"
#include "sync/export_id.h"
#include "sync/records_db.h"

namespace tulvo {

std::string resolve_data_dir(const DataDir& dir, Report& report) {
    std::string why;
    std::string real_path = dir.real_path(&why);
    if (real_path.empty()) report.failed("the data directory " + dir.display_path("") + ": " + why);
    return real_path;
}

WorkingCopy::WorkingCopy(const DataDir& dir, Report& report)
    : dir_(dir), batch_(dir.begin_batch()), report_(report), spill_(dir.path()) {
    // What a killed import or sync left: nothing else removes the temporary
    // file of a file this run does not write.
    remove_save_leftovers(dir_.path(), &batch_);
    OpenedFile model = dir_.open_or_shipped(day_template_name, "rt");
    if (model) {
        read_day_sheet_from(*model, CalDate{}, template_);
        model->close();
        have_template_ = true;
    }
}

// d.date must be set before the call, as the header is made from it. The base sheet is left to the
// caller, which packs it from the finished sheet.
void WorkingCopy::template_day(WorkingDay& d) const {
    d.base.stamp = FileStamp{};
    d.sheet = template_;
    day_sheet_header(d.date, d.sheet.lines[0]);
}

// The key is the date as a number, such as 20240315. Null means that the key is no date, that the
// path is too long or that the spill could not be read; the last two are reported. The pointer
// stays good while other days are added, since map nodes do not move, until let_go() drops the
// day.
WorkingDay* WorkingCopy::day(int key) {
    if (const auto found = days_.find(key); found != days_.end()) {
        found->second.used = ++uses_;
        return &found->second.day;
    }
    DecodedDay held;
    WorkingDay& d = held.day;
    // Read before, and not decoded: set aside.
    if (const SpillEntry* spilled = day_entry(key)) {
        if (!bring_back(key, *spilled, held)) return nullptr;
        held.used = ++uses_;
        return &days_.emplace(key, std::move(held)).first->second.day;
    }
    if (!date_of_key(key, d.date)) return nullptr;
    const std::string name = appointment_file_name(d.date);
    // A day without a file is the template, read once for all of them (an
    // import may make thousands), and its stamp says no file: one made
    // after the look is merged with at the save, not written over.
    std::string full, on_disk;
    DaySheetSource source = DaySheetSource::day_template;
    if (have_template_ && dir_.file_path(name.c_str(), full) && !dir_.find(name.c_str(), on_disk)) {
        template_day(d);
        held.from_template = true;
    } else {
        DaySheetBase read;
        source = read_day_sheet(dir_, d.date, d.sheet, read);
        d.base.stamp = read.stamp;
    }
    if (source == DaySheetSource::path_too_long) {
        report_.failed(path_too_long(name));
        path_failed_ = true;
        return nullptr;
    }
    if (source == DaySheetSource::none) {
        // Neither the day's file nor a template: a blank sheet, as the
        // calendar shows one.
        std::memset(&d.sheet, 0, sizeof d.sheet);
        day_sheet_header(d.date, d.sheet.lines[0]);
    }
    // Packed from the finished sheet, header included, whatever its source: a day that is only
    // looked at then equals its base, and stage() passes over it.
    d.base.sheet = pack_bytes(d.sheet);
    // Needed for each day that enters days_: spill() writes through day_entry() without a null
    // test, and stage() finds the days to save by walking these entries.
    add_day_entry(key);
    held.used = ++uses_;
    return &days_.emplace(key, std::move(held)).first->second.day;
}

WorkingMonth* WorkingCopy::month(int day_key) {
    // 20240315 / 100 gives the month key 202403, which splits again into year 2024 and month 3.
    const int key = day_key / 100;
    if (const auto found = months_.find(key); found != months_.end()) {
        found->second.used = ++uses_;
        return &found->second.month;
    }
    DecodedMonth held;
    if (const auto spilled = spilled_months_.find(key); spilled != spilled_months_.end()) {
        if (!bring_back(key, spilled->second, held)) return nullptr;
        held.used = ++uses_;
        return &months_.emplace(key, std::move(held)).first->second.month;
    }
    WorkingMonth& m = held.month;
    if (!make_date(key / 100, key % 100, 1, m.first)) return nullptr;
    if (read_month(dir_, m.first, m.grid, m.base) == MonthSource::path_too_long) {
        report_.failed(path_too_long(month_file_name(m.first)));
        path_failed_ = true;
        return nullptr;
    }
    held.used = ++uses_;
    return &months_.emplace(key, std::move(held)).first->second.month;
}

DayCell* WorkingCopy::cell(int day_key) {
    WorkingMonth* m = month(day_key);
    return m != nullptr ? cell_of_day(m->grid, day_key % 100) : nullptr;
}

namespace {

// The keys of `held` used least lately, beyond the `keep` used last.
template <class Held>
std::vector<int> least_used(const std::map<int, Held>& held, size_t keep) {
    std::vector<std::pair<uint64_t, int>> by_use;
    by_use.reserve(held.size());
    for (const auto& [key, h] : held) by_use.emplace_back(h.used, key);
    // `held` must have more than `keep` entries, or this unsigned difference wraps; let_go() tests
    // that before it calls. With 10 held and 8 to keep, 2 go out.
    const size_t out = by_use.size() - keep;
    // A full sort is not needed: this only brings the `out` smallest use counts to the front, in
    // no set order.
    std::nth_element(by_use.begin(), by_use.begin() + static_cast<long>(out), by_use.end());
    std::vector<int> keys;
    keys.reserve(out);
    for (size_t i = 0; i < out; ++i) keys.push_back(by_use[i].second);
    return keys;
}

// A stamp as the spill holds it: its bytes, as they are in memory (the
// spill is read back by the same process only).
void append_stamp(std::string& out, const FileStamp& stamp) {
    out.append(reinterpret_cast<const char*>(&stamp), sizeof stamp);
}

// `bytes` must begin with a whole stamp. It is copied out, not read through a cast pointer,
// because a string's data need not be aligned for the type.
FileStamp stamp_at(const std::string& bytes) {
    FileStamp stamp;
    std::memcpy(&stamp, bytes.data(), sizeof stamp);
    return stamp;
}

}  // namespace

namespace {

// Callers keep only the low bits, so the shift folds the high bits, where the multiplication mixes
// best, into them. Unsigned arithmetic lets the product wrap without harm.
size_t place_hash(int key) {
    uint32_t h = static_cast<uint32_t>(key) * 2654435761u;
    return h ^ (h >> 15);
}

}  // namespace

// Open addressing: a place holds the entry's index in days_read_ plus one, and 0 marks it free.
// The search steps on from the hashed place until it meets the key or a free place; as the table
// is at most half full, there is one. The pointer is good until the next add_day_entry(), which
// may move the vector.
WorkingCopy::SpillEntry* WorkingCopy::day_entry(int key) {
    if (day_places_.empty()) return nullptr;
    const size_t mask = day_places_.size() - 1;
    for (size_t i = place_hash(key) & mask; day_places_[i] != 0; i = (i + 1) & mask)
        if (SpillEntry& e = days_read_[day_places_[i] - 1]; e.key == key) return &e;
    return nullptr;
}

// The key must not be there yet: nothing here looks for a duplicate.
void WorkingCopy::add_day_entry(int key) {
    days_read_.push_back({});
    days_read_.back().key = key;
    // At most half full, so that a search ends soon.
    if (days_read_.size() * 2 > day_places_.size()) {
        // The first day makes 64 places; the 33rd, with 66 over 64, makes 128. The size stays a
        // power of two, which the mask relies on. A new mask changes where keys belong, so all
        // entries are placed again, the new one among them.
        day_places_.assign(std::max<size_t>(64, day_places_.size() * 2), 0);
        const size_t mask = day_places_.size() - 1;
        for (size_t n = 0; n < days_read_.size(); ++n) {
            size_t i = place_hash(days_read_[n].key) & mask;
            while (day_places_[i] != 0) i = (i + 1) & mask;
            day_places_[i] = static_cast<uint32_t>(n + 1);
        }
        return;
    }
    const size_t mask = day_places_.size() - 1;
    size_t i = place_hash(key) & mask;
    while (day_places_[i] != 0) i = (i + 1) & mask;
    day_places_[i] = static_cast<uint32_t>(days_read_.size());
}

// A day or month is erased only after its spill succeeded, so a failure leaves the edits in
// memory. After one failure this keeps returning false.
bool WorkingCopy::let_go() {
    if (spill_failed_) return false;
    if (days_.size() > decoded_limit)
        for (const int key : least_used(days_, decoded_limit)) {
            const auto at = days_.find(key);
            if (!spill(key, at->second)) return false;
            days_.erase(at);
        }
    if (months_.size() > decoded_limit)
        for (const int key : least_used(months_, decoded_limit)) {
            const auto at = months_.find(key);
            if (!spill(key, at->second)) return false;
            months_.erase(at);
        }
    return true;
}

// Only the first failure is reported; the flag then also stops let_go() from setting more aside.
void WorkingCopy::spill_failure(const char* doing) {
    if (!spill_failed_)
        report_.failed(path("") + ": the days read cannot be " + doing + ": " + std::strerror(spill_.error()));
    spill_failed_ = true;
}

// The record is the stamp, the packed base and, if it differs, the packed sheet. Were the stamp 32
// bytes, the base 300 and the changed sheet 310, base_length would be 332 and mine_length 310. A
// length of 0 has a meaning: no base is a day made from the template, which can be built again,
// and no sheet is one equal to its base.
bool WorkingCopy::spill(int key, DecodedDay& held) {
    const WorkingDay& d = held.day;
    std::string mine = pack_bytes(d.sheet);
    // Back from the spill and not changed since: what it holds stands.
    if (held.spilled && mine == held.spilled_mine) return true;
    SpillEntry e;
    std::string bytes;
    if (!held.from_template) {
        append_stamp(bytes, d.base.stamp);
        bytes += d.base.sheet;
        e.base_length = static_cast<uint16_t>(bytes.size());
    }
    if (mine != d.base.sheet) {
        bytes += mine;
        e.mine_length = static_cast<uint16_t>(mine.size());
    }
    // A day only looked at, made from the template: nothing to write.
    if (!bytes.empty() && !spill_.append(bytes, e.at)) {
        spill_failure("set aside");
        return false;
    }
    // Replaced only once the append has succeeded; before that the entry still describes the older
    // record, if any.
    e.key = key;
    *day_entry(key) = e;
    return true;
}

// Unlike a day, a month has no template form, so stamp and base are written each time and
// base_length is never 0. Its base is held decoded and is packed here.
bool WorkingCopy::spill(int key, DecodedMonth& held) {
    const WorkingMonth& m = held.month;
    std::string mine = pack_bytes(m.grid);
    if (held.spilled && mine == held.spilled_mine) return true;
    SpillEntry e;
    std::string bytes;
    append_stamp(bytes, m.base.stamp);
    const std::string base = pack_bytes(m.base.grid);
    bytes += base;
    e.base_length = static_cast<uint16_t>(bytes.size());
    if (mine != base) {
        bytes += mine;
        e.mine_length = static_cast<uint16_t>(mine.size());
    }
    if (!spill_.append(bytes, e.at)) {
        spill_failure("set aside");
        return false;
    }
    e.key = key;
    spilled_months_[key] = e;
    return true;
}

// The reverse of spill(): `held` gets its date, stamp, base and sheet back, but the caller sets
// `used` and decides whether it goes into the map. The entry itself stays as it is.
bool WorkingCopy::bring_back(int key, const SpillEntry& e, DecodedDay& held) {
    WorkingDay& d = held.day;
    std::string bytes;
    if (!date_of_key(key, d.date) || !spill_.read(e.at, size_t{e.base_length} + e.mine_length, bytes)) {
        spill_failure("read back");
        return false;
    }
    held.from_template = e.base_length == 0;
    if (held.from_template) {
        template_day(d);
        d.base.sheet = pack_bytes(d.sheet);
    } else {
        d.base.stamp = stamp_at(bytes);
        d.base.sheet = bytes.substr(sizeof(FileStamp), e.base_length - sizeof(FileStamp));
    }
    // Remembered in packed form so that a later spill() can tell that nothing changed since, and
    // write no second record.
    held.spilled_mine = e.mine_length == 0 ? d.base.sheet : bytes.substr(e.base_length);
    if (!unpack_bytes(held.spilled_mine, d.sheet)) {
        spill_failure("read back");
        return false;
    }
    held.spilled = true;
    return true;
}

bool WorkingCopy::bring_back(int key, const SpillEntry& e, DecodedMonth& held) {
    WorkingMonth& m = held.month;
    std::string bytes;
    // The test of base_length guards the subtraction below, which would wrap for a record shorter
    // than a stamp.
    if (!make_date(key / 100, key % 100, 1, m.first) ||
        !spill_.read(e.at, size_t{e.base_length} + e.mine_length, bytes) || e.base_length < sizeof(FileStamp)) {
        spill_failure("read back");
        return false;
    }
    m.base.stamp = stamp_at(bytes);
    const std::string base = bytes.substr(sizeof(FileStamp), e.base_length - sizeof(FileStamp));
    held.spilled_mine = e.mine_length == 0 ? base : bytes.substr(e.base_length);
    if (!unpack_bytes(base, m.base.grid) || !unpack_bytes(held.spilled_mine, m.grid)) {
        spill_failure("read back");
        return false;
    }
    held.spilled = true;
    return true;
}

// A text longer than the line is cut to fit, with its ending zero. It goes through "%s" so that a
// percent sign in it is not taken as a format.
void WorkingCopy::set_line(WorkingDay& d, int line, const std::string& text) {
    std::snprintf(d.sheet.lines[line], sizeof d.sheet.lines[line], "%s", text.c_str());
}

void WorkingCopy::clear_line(WorkingDay& d, int line) {
    set_line(d, line, cleared_line(have_template_ ? &template_ : nullptr, line));
}

void WorkingCopy::clear_notes(DayCell& cell, int mask) {
    for (int j = 1; j <= 3; ++j)
        if (mask & (1 << j)) std::memset(cell.lines[j] + 1, ' ', note_columns);
}

bool WorkingCopy::list(StoredFiles& files) {
    DataReader reader(dir_);
    return reader.list(files);
}

std::string WorkingCopy::export_id() const { return data_dir_export_id(dir_); }

std::string WorkingCopy::path(const std::string& name) const { return dir_.display_path(name.c_str()); }

std::string WorkingCopy::path_too_long(const std::string& name) const { return dir_.path_too_long_text(name.c_str()); }

// Saves the changed months in date order, then the changed days in the order they were first read,
// and tells `each` of every save. It stops with false when `each` returns false or a copy set
// aside cannot be read back; commit() is a separate step for the caller.
bool WorkingCopy::stage(Keep keep, const std::function<bool(const StagedFile&)>& each) {
    // The rule lives as long as the batch: the commit may save a file again
    // (one that a calendar's F3 replaced after it was staged) and asks it.
    chooser_.emplace(keep);
    KeepAlways& chooser = *chooser_;
    // A day or month set aside is brought back for its save alone, one at a
    // time; the batch keeps what it needs of it.
    auto unreadable = [&](std::string name, bool month, int key) {
        // No save took place here; the record only carries the spill's error to `each`, under the
        // name of the file that would have been saved. Its answer is not asked, as the staging
        // ends anyway.
        StagedFile file{std::move(name), month, key, false, {}};
        file.save.result = FileResult::from_errno(spill_.error());
        each(file);
        return false;
    };
    std::vector<int> month_keys;
    month_keys.reserve(months_.size() + spilled_months_.size());
    for (const auto& [key, m] : months_) month_keys.push_back(key);
    // A month brought back keeps its old spill entry, so a key can be in both maps. The decoded
    // copy is the newer one and wins.
    for (const auto& [key, e] : spilled_months_)
        if (months_.count(key) == 0) month_keys.push_back(key);
    std::sort(month_keys.begin(), month_keys.end());
    for (const int key : month_keys) {
        DecodedMonth brought;
        auto found = months_.find(key);
        if (found == months_.end() && !bring_back(key, spilled_months_.at(key), brought)) {
            CalDate first;
            make_date(key / 100, key % 100, 1, first);
            // The month key becomes the day key of its first day: 202403 * 100 + 1 is 20240301.
            return unreadable(month_file_name(first), true, key * 100 + 1);
        }
        WorkingMonth& m = found != months_.end() ? found->second.month : brought.month;
        if (std::memcmp(&m.grid, &m.base.grid, sizeof m.grid) == 0) continue;
        // An absent stamp says that the month had no file when it was read.
        StagedFile file{
            month_file_name(m.first), true, date_key(m.first), m.base.stamp.state == FileStamp::State::absent, {}};
        file.save = save_month_shared(dir_, m.first, m.base, m.grid, chooser);
        if (!each(file)) return false;
    }
    for (const SpillEntry& e : days_read_) {
        const int key = e.key;
        DecodedDay brought;
        // As with the months, a decoded day goes before its spill entry, which may be older than
        // the last edits.
        auto found = days_.find(key);
        if (found == days_.end()) {
            // Set aside as it was read: unchanged, nothing to save.
            if (e.mine_length == 0) continue;
            if (!bring_back(key, e, brought)) {
                CalDate date;
                date_of_key(key, date);
                return unreadable(appointment_file_name(date), false, key);
            }
        }
        WorkingDay& d = found != days_.end() ? found->second.day : brought.day;
        // The base is unpacked for the save alone.
        DaySheetBase base{{}, d.base.stamp};
        unpack_bytes(d.base.sheet, base.sheet);
        if (std::memcmp(&d.sheet, &base.sheet, sizeof d.sheet) == 0) continue;
        StagedFile file{appointment_file_name(d.date), false, key, d.base.stamp.state == FileStamp::State::absent, {}};
        file.save = save_day_sheet_shared(dir_, d.date, base, d.sheet, chooser);
        if (!each(file)) return false;
    }
    return true;
}

// Pairs with begin_batch() in the constructor, and runs also when the run stopped before commit().
WorkingCopy::~WorkingCopy() { dir_.end_batch(); }

// error_ is set on success as well, so it speaks of the latest commit alone.
bool WorkingCopy::commit() {
    const FileResult committed = dir_.commit_batch();
    error_ = committed.why();
    return committed.ok();
}

}  // namespace tulvo
