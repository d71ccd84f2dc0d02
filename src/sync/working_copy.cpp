#include "sync/working_copy.h"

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

WorkingCopy::WorkingCopy(const DataDir& dir, Report& report) : dir_(dir), batch_(dir.begin_batch()), report_(report) {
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

WorkingDay* WorkingCopy::day(int key) {
    const auto found = days_.find(key);
    if (found != days_.end()) return &found->second;
    WorkingDay d;
    if (!date_of_key(key, d.date)) return nullptr;
    const std::string name = appointment_file_name(d.date);
    // A day without a file is the template, read once for all of them (an
    // import may make thousands), and its stamp says no file: one made
    // after the look is merged with at the save, not written over.
    std::string full, on_disk;
    DaySheetSource source = DaySheetSource::day_template;
    if (have_template_ && dir_.file_path(name.c_str(), full) && !dir_.find(name.c_str(), on_disk)) {
        d.base.stamp = FileStamp{};
        d.sheet = template_;
        day_sheet_header(d.date, d.sheet.lines[0]);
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
    d.base.sheet = pack_bytes(d.sheet);
    day_order_.push_back(key);
    return &days_.emplace(key, std::move(d)).first->second;
}

WorkingMonth* WorkingCopy::month(int day_key) {
    const int key = day_key / 100;
    const auto found = months_.find(key);
    if (found != months_.end()) return &found->second;
    WorkingMonth m;
    if (!make_date(key / 100, key % 100, 1, m.first)) return nullptr;
    if (read_month(dir_, m.first, m.grid, m.base) == MonthSource::path_too_long) {
        report_.failed(path_too_long(month_file_name(m.first)));
        path_failed_ = true;
        return nullptr;
    }
    return &months_.emplace(key, m).first->second;
}

DayCell* WorkingCopy::cell(int day_key) {
    WorkingMonth* m = month(day_key);
    return m != nullptr ? cell_of_day(m->grid, day_key % 100) : nullptr;
}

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

bool WorkingCopy::stage(Keep keep, const std::function<bool(const StagedFile&)>& each) {
    // The rule lives as long as the batch: the commit may save a file again
    // (one that a calendar's F3 replaced after it was staged) and asks it.
    chooser_.emplace(keep);
    KeepAlways& chooser = *chooser_;
    for (auto& [key, m] : months_) {
        if (std::memcmp(&m.grid, &m.base.grid, sizeof m.grid) == 0) continue;
        StagedFile file{
            month_file_name(m.first), true, date_key(m.first), m.base.stamp.state == FileStamp::State::absent, {}};
        file.save = save_month_shared(dir_, m.first, m.base, m.grid, chooser);
        if (!each(file)) return false;
    }
    for (const int key : day_order_) {
        WorkingDay& d = days_.at(key);
        // The batch keeps its own copy of what it saves: the base is
        // unpacked for the save alone.
        DaySheetBase base{{}, d.base.stamp};
        unpack_bytes(d.base.sheet, base.sheet);
        if (std::memcmp(&d.sheet, &base.sheet, sizeof d.sheet) == 0) continue;
        StagedFile file{appointment_file_name(d.date), false, key, d.base.stamp.state == FileStamp::State::absent, {}};
        file.save = save_day_sheet_shared(dir_, d.date, base, d.sheet, chooser);
        if (!each(file)) return false;
    }
    return true;
}

WorkingCopy::~WorkingCopy() { dir_.end_batch(); }

bool WorkingCopy::commit() {
    const FileResult committed = dir_.commit_batch();
    error_ = committed.why();
    return committed.ok();
}

}  // namespace tulvo
