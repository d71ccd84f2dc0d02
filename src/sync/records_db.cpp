#include "sync/records_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <utility>

#include "store/alarm_state.h"
#include "store/data_dir.h"

namespace tulvo {

namespace {

// Another import of the same directory holds the database for as long as
// it writes: waited for this long, then reported.
constexpr int busy_timeout_ms = 10000;

// The statements with their values bound, never spliced into the text.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return s_ != nullptr; }
    sqlite3_stmt* get() const { return s_; }
    void text(int i, const std::string& value) {
        sqlite3_bind_text(s_, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    void number(int i, int value) { sqlite3_bind_int(s_, i, value); }
    std::string column_text(int i) const {
        const unsigned char* t = sqlite3_column_text(s_, i);
        return t != nullptr
                   ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s_, i)))
                   : "";
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

// Version 1 of the schema, the tables before the schema had a number;
// the steps add to it.
constexpr const char* schema_1 =
    "CREATE TABLE IF NOT EXISTS directory(path TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS imported("
    " uid TEXT NOT NULL, recurrence TEXT NOT NULL, part INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL, written TEXT NOT NULL,"
    " PRIMARY KEY (uid, recurrence, part));"
    // The sync's status, one table for every vdir paired with the directory,
    // keyed by the vdir's path (a value, bound like every other).
    "CREATE TABLE IF NOT EXISTS synced("
    " vdir TEXT NOT NULL, uid TEXT NOT NULL, file TEXT NOT NULL,"
    " size INTEGER NOT NULL, mtime INTEGER NOT NULL, bytes_hash TEXT NOT NULL, vdir_hash TEXT NOT NULL,"
    " kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL, calendar_hash TEXT NOT NULL,"
    " PRIMARY KEY (vdir, uid));";

}  // namespace

std::string records_db_path(const std::string& state_dir, const std::string& data_dir_real_path) {
    if (state_dir.empty()) return "";
    return state_dir + "/records-" + content_hash(data_dir_real_path) + ".sqlite";
}

const SchemaSteps& records_schema_steps() {
    // None yet: version 1 is the schema as it is.
    static const SchemaSteps steps;
    return steps;
}

RecordsDb::RecordsDb() : RecordsDb(records_schema_steps()) {}

RecordsDb::RecordsDb(SchemaSteps steps) : steps_(std::move(steps)) {}

RecordsDb::~RecordsDb() {
    if (in_transaction_) rollback();
    sqlite3_finalize(put_);
    sqlite3_finalize(put_sync_);
    if (db_ != nullptr) sqlite3_close(db_);
}

bool RecordsDb::fail(const std::string& what) {
    error_ = path_ + ": " + what + (db_ != nullptr ? std::string(": ") + sqlite3_errmsg(db_) : "");
    return false;
}

bool RecordsDb::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool RecordsDb::open(const std::string& state_dir, const std::string& real_path, bool write) {
    path_ = records_db_path(state_dir, real_path);
    if (path_.empty()) {
        error_ = "no state directory for the import records: neither XDG_STATE_HOME nor HOME is set";
        return false;
    }
    struct stat st;
    if (!write && ::stat(path_.c_str(), &st) != 0) return true;  // nothing imported yet: no records
    if (write && !make_state_dir(state_dir)) {
        error_ = state_dir + ": cannot make the state directory";
        return false;
    }
    const int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) return fail("cannot open");
    sqlite3_busy_timeout(db_, busy_timeout_ms);
    // The log is not copied into the database when the import ends, which
    // would write every page twice more before the command may exit; a
    // later import's commit copies it once it has grown (SQLite's own
    // checkpoint), and every committed record is in the log until then.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (write) {
        // WAL: a reader (a sync, a dry run) never waits for an import.
        if (!exec("PRAGMA journal_mode=WAL")) return fail("cannot set up");
        // The first schema's tables are made at once, outside the
        // transaction, so that a database is never left without them; the
        // steps after it run inside.
        int version = 0;
        if (!stored_version(version)) return fail("cannot set up");
        if (version > schema_version()) return newer(version);
        if (!exec(schema_1)) return fail("cannot set up");
        if (!begin_write() || !upgrade()) return false;
    } else {
        int version = 0;
        if (!stored_version(version)) return true;  // not a database of records: no records
        if (version > schema_version()) return newer(version);
        if (std::max(version, 1) < schema_version()) {
            // A reader reads an older database as this program's schema:
            // upgraded in a transaction that is never kept.
            sqlite3_close(db_);
            db_ = nullptr;
            if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
                return fail("cannot open to read it as schema " + std::to_string(schema_version()));
            sqlite3_busy_timeout(db_, busy_timeout_ms);
            sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            keep_ = false;
            if (!begin_write() || !upgrade()) return false;
        }
    }
    // The directory the records are of: a database of another directory
    // whose path hashes the same is not taken for this one's.
    Statement read(db_, "SELECT path FROM directory");
    if (!read) return write ? fail("cannot be read") : true;
    if (sqlite3_step(read.get()) == SQLITE_ROW) {
        if (read.column_text(0) != real_path) return fail("holds the records of " + read.column_text(0));
    } else if (write) {
        Statement add(db_, "INSERT INTO directory(path) VALUES (?1)");
        if (!add) return fail("cannot be written");
        add.text(1, real_path);
        if (sqlite3_step(add.get()) != SQLITE_DONE) return fail("cannot be written");
    }
    return true;
}

bool RecordsDb::stored_version(int& version) {
    Statement read(db_, "PRAGMA user_version");
    if (!read || sqlite3_step(read.get()) != SQLITE_ROW) return false;
    version = sqlite3_column_int(read.get(), 0);
    return true;
}

bool RecordsDb::newer(int version) {
    error_ = path_ + ": made by a newer tulvo (schema " + std::to_string(version) + "); this one reads up to " +
             std::to_string(schema_version());
    return false;
}

bool RecordsDb::begin_write() {
    if (!exec("BEGIN IMMEDIATE")) return fail("busy or cannot be written");
    in_transaction_ = true;
    return true;
}

bool RecordsDb::upgrade() {
    int stored = 0;
    if (!stored_version(stored)) return fail("cannot be read");
    const int latest = schema_version();
    if (stored > latest) return newer(stored);
    if (!exec(schema_1)) return fail("cannot set up");
    for (int version = std::max(stored, 1); version < latest; ++version)
        if (!steps_[static_cast<size_t>(version - 1)](db_)) {
            error_ = path_ + ": cannot be upgraded from schema " + std::to_string(version);
            if (sqlite3_errcode(db_) != SQLITE_OK) error_ += std::string(": ") + sqlite3_errmsg(db_);
            return false;
        }
    if (stored == latest) return true;
    const std::string set = "PRAGMA user_version = " + std::to_string(latest);
    return exec(set.c_str()) ? true : fail("cannot be written");
}

bool RecordsDb::load(ImportRecords& records) {
    records.clear();
    if (db_ == nullptr) return true;
    Statement read(db_, "SELECT uid, recurrence, part, kind, day, place, written FROM imported");
    // A database made by a dry run's reader never had the table: no records.
    if (!read) return !in_transaction_ ? true : fail("cannot be read");
    int status;
    while ((status = sqlite3_step(read.get())) == SQLITE_ROW) {
        ImportKey key{read.column_text(0), read.column_text(1), sqlite3_column_int(read.get(), 2)};
        ImportRecord record;
        record.kind = sqlite3_column_int(read.get(), 3) == 1 ? RecordKind::notes : RecordKind::appointment;
        record.day = sqlite3_column_int(read.get(), 4);
        record.place = sqlite3_column_int(read.get(), 5);
        record.written = read.column_text(6);
        records.emplace(std::move(key), std::move(record));
    }
    return status == SQLITE_DONE ? true : fail("cannot be read");
}

bool RecordsDb::put(const ImportKey& key, const ImportRecord& record) {
    // One statement for every record of the import, its values bound anew.
    if (put_ == nullptr &&
        sqlite3_prepare_v2(db_,
                           "INSERT OR REPLACE INTO imported(uid, recurrence, part, kind, day, place, written)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           -1, &put_, nullptr) != SQLITE_OK)
        return fail("cannot be written");
    sqlite3_reset(put_);
    sqlite3_bind_text(put_, 1, key.uid.data(), static_cast<int>(key.uid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(put_, 2, key.recurrence.data(), static_cast<int>(key.recurrence.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(put_, 3, key.part);
    sqlite3_bind_int(put_, 4, static_cast<int>(record.kind));
    sqlite3_bind_int(put_, 5, record.day);
    sqlite3_bind_int(put_, 6, record.place);
    sqlite3_bind_text(put_, 7, record.written.data(), static_cast<int>(record.written.size()), SQLITE_TRANSIENT);
    return sqlite3_step(put_) == SQLITE_DONE ? true : fail("cannot be written");
}

bool RecordsDb::remove(const ImportKey& key) {
    Statement del(db_, "DELETE FROM imported WHERE uid = ?1 AND recurrence = ?2 AND part = ?3");
    if (!del) return fail("cannot be written");
    del.text(1, key.uid);
    del.text(2, key.recurrence);
    del.number(3, key.part);
    return sqlite3_step(del.get()) == SQLITE_DONE ? true : fail("cannot be written");
}

bool RecordsDb::move_lines(int day, const std::map<int, int>& moved) {
    if (moved.empty()) return true;
    // One statement a table, each record's new line read from its old one.
    std::string place = "CASE place";
    for (const auto& [from, to] : moved) place += " WHEN " + std::to_string(from) + " THEN " + std::to_string(to);
    place += " ELSE place END";
    for (const char* table : {"imported", "synced"}) {
        const std::string sql = std::string("UPDATE ") + table + " SET place = " + place +
                                " WHERE kind = " + std::to_string(static_cast<int>(RecordKind::appointment)) +
                                " AND day = " + std::to_string(day);
        if (!exec(sql.c_str())) return fail("cannot be written");
    }
    return true;
}

bool RecordsDb::load_sync(const std::string& vdir, SyncRecords& records) {
    records.clear();
    if (db_ == nullptr) return true;
    Statement read(db_,
                   "SELECT uid, file, size, mtime, bytes_hash, vdir_hash, kind, day, place, calendar_hash"
                   " FROM synced WHERE vdir = ?1");
    if (!read) return !in_transaction_ ? true : fail("cannot be read");
    read.text(1, vdir);
    int status;
    while ((status = sqlite3_step(read.get())) == SQLITE_ROW) {
        SyncRecord r;
        r.file = read.column_text(1);
        r.size = static_cast<uint64_t>(sqlite3_column_int64(read.get(), 2));
        r.mtime_ns = sqlite3_column_int64(read.get(), 3);
        r.bytes_hash = read.column_text(4);
        r.vdir_hash = read.column_text(5);
        r.kind = sqlite3_column_int(read.get(), 6) == 1 ? RecordKind::notes : RecordKind::appointment;
        r.day = sqlite3_column_int(read.get(), 7);
        r.place = sqlite3_column_int(read.get(), 8);
        r.calendar_hash = read.column_text(9);
        records.emplace(read.column_text(0), std::move(r));
    }
    return status == SQLITE_DONE ? true : fail("cannot be read");
}

bool RecordsDb::put_sync(const std::string& vdir, const std::string& uid, const SyncRecord& r) {
    if (put_sync_ == nullptr &&
        sqlite3_prepare_v2(db_,
                           "INSERT OR REPLACE INTO synced(vdir, uid, file, size, mtime, bytes_hash, vdir_hash, kind,"
                           " day, place, calendar_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                           -1, &put_sync_, nullptr) != SQLITE_OK)
        return fail("cannot be written");
    sqlite3_reset(put_sync_);
    auto text = [&](int i, const std::string& v) {
        sqlite3_bind_text(put_sync_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    text(1, vdir);
    text(2, uid);
    text(3, r.file);
    sqlite3_bind_int64(put_sync_, 4, static_cast<sqlite3_int64>(r.size));
    sqlite3_bind_int64(put_sync_, 5, r.mtime_ns);
    text(6, r.bytes_hash);
    text(7, r.vdir_hash);
    sqlite3_bind_int(put_sync_, 8, static_cast<int>(r.kind));
    sqlite3_bind_int(put_sync_, 9, r.day);
    sqlite3_bind_int(put_sync_, 10, r.place);
    text(11, r.calendar_hash);
    return sqlite3_step(put_sync_) == SQLITE_DONE ? true : fail("cannot be written");
}

bool RecordsDb::remove_sync(const std::string& vdir, const std::string& uid) {
    Statement del(db_, "DELETE FROM synced WHERE vdir = ?1 AND uid = ?2");
    if (!del) return fail("cannot be written");
    del.text(1, vdir);
    del.text(2, uid);
    return sqlite3_step(del.get()) == SQLITE_DONE ? true : fail("cannot be written");
}

bool RecordsDb::commit() {
    if (!in_transaction_) return true;
    if (!keep_) {
        rollback();
        return true;
    }
    in_transaction_ = false;
    sqlite3_finalize(put_);
    put_ = nullptr;
    sqlite3_finalize(put_sync_);
    put_sync_ = nullptr;
    if (!exec("COMMIT")) {
        exec("ROLLBACK");
        return fail("cannot be written");
    }
    return true;
}

void RecordsDb::rollback() {
    if (!in_transaction_) return;
    in_transaction_ = false;
    sqlite3_finalize(put_);
    put_ = nullptr;
    sqlite3_finalize(put_sync_);
    put_sync_ = nullptr;
    exec("ROLLBACK");
}

}  // namespace tulvo
