#include "sync/records_db.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sqlite3.h>
#include <utility>

#include "store/alarm_state.h"
#include "store/data_dir.h"
#include "store/dir_identity.h"
#include "store/unique_fd.h"
#include "sync/sqlite_memory.h"
#include "sync/sqlite_statement.h"

namespace tulvo {

namespace {

// Another import of the same directory holds the database for as long as
// it writes: waited for this long, then reported.
constexpr int busy_timeout_ms = 10000;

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

// Version 2: what undoes an import's records whose files may not all be in
// place, and the commit that wrote each record; the vdir files the sync
// left alone, with their etags; and the count of the commits, which a copy
// of the database without its log lacks.
constexpr const char* schema_2 =
    "CREATE TABLE pending("
    " uid TEXT NOT NULL, recurrence TEXT NOT NULL, part INTEGER NOT NULL, role INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL, written TEXT NOT NULL);"
    "CREATE TABLE left_alone("
    " vdir TEXT NOT NULL, file TEXT NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL,"
    " bytes_hash TEXT NOT NULL, why TEXT NOT NULL, PRIMARY KEY (vdir, file));"
    "ALTER TABLE imported ADD COLUMN since INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE directory ADD COLUMN generation INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE directory ADD COLUMN unsettled INTEGER NOT NULL DEFAULT 0;";

// The identity of the data directory (store/dir_identity.h), which names the
// database now that the directory may move: "" in a database named by its
// directory's path, until the first writer keys it.
bool add_directory_identity(sqlite3* db) {
    return sqlite3_exec(db, "ALTER TABLE directory ADD COLUMN identity TEXT NOT NULL DEFAULT ''", nullptr, nullptr,
                        nullptr) == SQLITE_OK;
}

// The text of each event whose occurrences the records place, as it came,
// so that an export writes the event back whole: per UID, a row for the
// master (recurrence "") and one for each occurrence of its own.
bool add_item_texts(sqlite3* db) {
    return sqlite3_exec(db,
                        "CREATE TABLE IF NOT EXISTS item_text("
                        " uid TEXT NOT NULL, recurrence TEXT NOT NULL, text TEXT NOT NULL,"
                        " PRIMARY KEY (uid, recurrence));",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The sync's records per piece of an item, as the import's are: an
// occurrence of a series by its RECURRENCE-ID, a day of an event of days by
// its number.  The records of before (one per UID) are each the whole
// item's, which the pieces' key gives with no recurrence and day 0: they
// keep working, and nothing synced before is met as new.  The files left
// alone are read once again: what was no item before (a series, an event
// of days) may be one now.
bool sync_pieces_step(sqlite3* db) {
    constexpr const char* sql =
        "CREATE TABLE synced_pieces("
        " vdir TEXT NOT NULL, uid TEXT NOT NULL, recurrence TEXT NOT NULL DEFAULT '',"
        " part INTEGER NOT NULL DEFAULT 0, file TEXT NOT NULL,"
        " size INTEGER NOT NULL, mtime INTEGER NOT NULL, bytes_hash TEXT NOT NULL, vdir_hash TEXT NOT NULL,"
        " kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL, calendar_hash TEXT NOT NULL,"
        " PRIMARY KEY (vdir, uid, recurrence, part));"
        "INSERT INTO synced_pieces(vdir, uid, file, size, mtime, bytes_hash, vdir_hash, kind, day, place,"
        " calendar_hash) SELECT vdir, uid, file, size, mtime, bytes_hash, vdir_hash, kind, day, place,"
        " calendar_hash FROM synced;"
        "DROP TABLE synced;"
        "ALTER TABLE synced_pieces RENAME TO synced;"
        // Series and events of days were left alone before: read again.
        "DELETE FROM left_alone;";
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A path as an SQLite URI's: the characters a URI gives a meaning to, escaped.
std::string uri_path(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The commits counted beside the database: 0 when there is no count.
int64_t read_count(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    long long value = 0;
    if (std::fscanf(f, "%lld", &value) != 1 || value < 0) value = 0;
    std::fclose(f);
    return value;
}

// Written whole under a temporary name, then renamed: never half a number.
// Not flushed to the disk: after a crash it is at most older than the
// database, which only a lost commit makes it newer than.
void write_count(const std::string& path, int64_t value) {
    const std::string temp = path + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) return;
    const bool written = std::fprintf(f, "%lld\n", static_cast<long long>(value)) > 0;
    if (std::fclose(f) == 0 && written && std::rename(temp.c_str(), path.c_str()) == 0) return;
    std::remove(temp.c_str());
}

std::string base_of(const std::string& db_path) {
    const std::string suffix = ".sqlite";
    return db_path.size() > suffix.size() && db_path.compare(db_path.size() - suffix.size(), suffix.size(), suffix) == 0
               ? db_path.substr(0, db_path.size() - suffix.size())
               : db_path;
}

}  // namespace

std::string records_db_path(const std::string& state_dir, const std::string& identity) {
    if (state_dir.empty()) return "";
    return state_dir + "/calendar-" + identity + ".sqlite";
}

std::string path_keyed_records_db_path(const std::string& state_dir, const std::string& data_dir_real_path) {
    if (state_dir.empty()) return "";
    return state_dir + "/records-" + content_hash(data_dir_real_path) + ".sqlite";
}

std::string records_lock_path(const std::string& db_path) { return base_of(db_path) + ".lock"; }

std::string records_count_path(const std::string& db_path) { return base_of(db_path) + ".commits"; }

const SchemaSteps& records_schema_steps() {
    static const SchemaSteps steps = {
        [](sqlite3* db) { return sqlite3_exec(db, schema_2, nullptr, nullptr, nullptr) == SQLITE_OK; },
        add_directory_identity,
        add_item_texts,
        sync_pieces_step,
    };
    return steps;
}

RecordsDb::RecordsDb() : RecordsDb(records_schema_steps()) {}

RecordsDb::RecordsDb(SchemaSteps steps) : steps_(std::move(steps)) {}

RecordsDb::~RecordsDb() {
    if (in_transaction_) rollback();
    finalize_statements();
    // The last connection's close copies the log into the database and
    // removes it, so the database file alone holds every record (a backup
    // of it is whole); under the lock, which goes after it.
    if (db_ != nullptr) sqlite3_close(db_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string RecordsDb::cause() const {
    if (db_ == nullptr) return "";
    const int code = sqlite3_errcode(db_) & 0xff;
    const int system = sqlite3_system_errno(db_);
    // SQLite's own words for a full disk ("database or disk is full") or a
    // failed write ("disk I/O error") do not say what the system said.
    if (code == SQLITE_FULL) return std::strerror(system != 0 ? system : ENOSPC);
    if ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN) && system != 0) return std::strerror(system);
    return sqlite3_errmsg(db_);
}

bool RecordsDb::fail(const std::string& what) {
    const std::string why = cause();
    error_ = path_ + ": " + what + (why.empty() ? "" : ": " + why);
    return false;
}

bool RecordsDb::lock(const std::string& state_dir, const std::string& db_path, int& fd) {
    const std::string path = records_lock_path(db_path);
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = state_dir + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    // One writer of the records at a time, from the first read to the last
    // commit: an import's rows of intent are settled by the next run, never
    // by one running beside it.
    for (int waited_ms = 0;; waited_ms += 10) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error_ = path + ": cannot be locked: " + std::strerror(errno);
            return false;
        }
        if (waited_ms >= busy_timeout_ms) {
            error_ = db_path + ": busy: another import or sync of this calendar is running";
            return false;
        }
        ::usleep(10 * 1000);
    }
}

bool RecordsDb::adopt_path_keyed(const std::string& state_dir, const std::string& real_path) {
    const std::string old_path = path_keyed_records_db_path(state_dir, real_path);
    struct stat st;
    if (::stat(old_path.c_str(), &st) != 0) return true;
    // Under its own lock too, which a program from before the move may hold.
    int old_lock = -1;
    const bool locked = lock(state_dir, old_path, old_lock);
    const UniqueFd old_lock_fd(old_lock);
    if (!locked) return false;
    sqlite3* old_db = nullptr;
    bool ours = false;
    if (sqlite3_open_v2(old_path.c_str(), &old_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(old_db, busy_timeout_ms);
        // Only the records of this directory: one whose path hashes the
        // same stays where it is.
        {
            Statement read(old_db, "SELECT path FROM directory");
            ours = read && sqlite3_step(read.get()) == SQLITE_ROW && read.column_text(0) == real_path;
        }
        // The log folded into the file, so the one file holds every commit;
        // a reader still in it (busy) keeps the database where it is.
        std::string why;
        if (ours) {
            Statement fold(old_db, "PRAGMA wal_checkpoint(TRUNCATE)");
            if (!fold || sqlite3_step(fold.get()) != SQLITE_ROW)
                why = sqlite3_errmsg(old_db);
            else if (sqlite3_column_int(fold.get(), 0) != 0)
                why = "busy: another program reads it";
        }
        if (!why.empty()) {
            error_ = old_path + ": cannot be moved to " + path_ + ": " + why;
            sqlite3_close(old_db);
            return false;
        }
    }
    sqlite3_close(old_db);
    if (!ours) return true;
    // The count first: a kill between the two renames leaves the database
    // at its old name, found there again by the next run.
    const std::string old_count = records_count_path(old_path);
    if (::rename(old_count.c_str(), records_count_path(path_).c_str()) != 0 && errno != ENOENT) {
        error_ = old_count + ": cannot be moved: " + std::strerror(errno);
        return false;
    }
    for (const char* beside : {"-wal", "-shm"}) ::unlink((old_path + beside).c_str());
    if (::rename(old_path.c_str(), path_.c_str()) != 0) {
        error_ = old_path + ": cannot be moved to " + path_ + ": " + std::strerror(errno);
        return false;
    }
    ::unlink(records_lock_path(old_path).c_str());
    return true;
}

bool RecordsDb::prepare_once(sqlite3_stmt*& statement, const char* sql) {
    return statement != nullptr || sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK;
}

bool RecordsDb::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool RecordsDb::open(const std::string& state_dir, const std::string& real_path, bool write) {
    pool_sqlite_memory();
    // The directory's identity names its records, so they move with it; a
    // reader makes none where the directory has none yet.
    const std::string identity = data_dir_identity(real_path, state_dir, write ? IdentityUse::name : IdentityUse::look);
    path_ = records_db_path(state_dir, identity);
    if (path_.empty()) {
        error_ = "no state directory for the import records: neither XDG_STATE_HOME nor HOME is set";
        return false;
    }
    struct stat st;
    if (!write && ::stat(path_.c_str(), &st) != 0) {
        // The records as a tulvo that named them by the path left them,
        // until a writer moves them over.
        const std::string old_path = path_keyed_records_db_path(state_dir, real_path);
        if (::stat(old_path.c_str(), &st) == 0) path_ = old_path;
    }
    const int64_t counted = read_count(records_count_path(path_));
    if (!write && ::stat(path_.c_str(), &st) != 0) {
        lost_commits_ = counted;  // nothing imported yet, or a database that went
        return true;
    }
    if (write) {
        if (const FileResult made = make_state_dir(state_dir); !made) {
            error_ = state_dir + ": cannot make the state directory: " + made.why();
            return false;
        }
        if (!lock(state_dir, path_, lock_fd_)) return false;
        data_dir_ = real_path;
        state_dir_ = state_dir;
        if (::stat(path_.c_str(), &st) != 0 && !adopt_path_keyed(state_dir, real_path)) return false;
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            return fail("cannot open");
        sqlite3_busy_timeout(db_, busy_timeout_ms);
        // WAL: a reader (a sync, a dry run) never waits for an import.
        if (!exec("PRAGMA journal_mode=WAL")) return fail("cannot set up");
        if (!begin_write() || !upgrade()) return false;
    } else {
        if (!open_to_read()) return false;
        if (db_ == nullptr) return true;  // not a database of records: no records
    }
    if (!check_directory(real_path, identity, write)) return false;
    read_generation();
    // A writer reads the count under its lock, after a database from
    // before was moved over with its count.
    counted_ = write ? read_count(records_count_path(path_)) : counted;
    lost_commits_ = std::max<int64_t>(0, counted_ - generation_);
    return true;
}

bool RecordsDb::check_directory(const std::string& real_path, const std::string& identity, bool write) {
    // A schema of a test's own may not know the identity.
    Statement with_identity(db_, "SELECT path, identity FROM directory");
    Statement without(db_, with_identity ? "" : "SELECT path FROM directory");
    Statement& read = with_identity ? with_identity : without;
    if (!read) return write ? fail("cannot be read") : true;
    if (sqlite3_step(read.get()) == SQLITE_ROW) {
        const std::string path = read.column_text(0);
        const std::string stored = with_identity ? read.column_text(1) : "";
        // Keyed by the identity, a database is the directory's wherever it
        // is now; one from before, by the path it was named after.
        sqlite3_reset(read.get());
        if (!stored.empty() ? stored != identity : path != real_path) {
            error_ = path_ + ": holds the records of " + path;
            return false;
        }
        if (!write || (path == real_path && (stored == identity || !with_identity))) return true;
        // Told where the directory is now, and keyed.
        Statement set(
            db_, with_identity ? "UPDATE directory SET path = ?1, identity = ?2" : "UPDATE directory SET path = ?1");
        if (!set) return fail("cannot be written");
        set.text(1, real_path);
        if (with_identity) set.text(2, identity);
        return changed(sqlite3_step(set.get()) == SQLITE_DONE) ? true : fail("cannot be written");
    }
    if (!write) return true;
    Statement add(db_, with_identity ? "INSERT INTO directory(path, identity) VALUES (?1, ?2)"
                                     : "INSERT INTO directory(path) VALUES (?1)");
    if (!add) return fail("cannot be written");
    add.text(1, real_path);
    if (with_identity) add.text(2, identity);
    return changed(sqlite3_step(add.get()) == SQLITE_DONE) ? true : fail("cannot be written");
}

bool RecordsDb::open_to_read() {
    // A log with commits in it is read with the database; without one the
    // file is all there is, and is opened as a file that cannot change, so
    // that no log or shared-memory file is made beside it.
    struct stat log;
    const bool has_log = ::stat((path_ + "-wal").c_str(), &log) == 0 && log.st_size > 0;
    const std::string uri = "file:" + uri_path(path_) + (has_log ? "?mode=ro" : "?immutable=1");
    if (sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        return fail("cannot open");
    sqlite3_busy_timeout(db_, busy_timeout_ms);
    int version = 0;
    if (!stored_version(version)) {
        // Not a database of records: no records.
        sqlite3_close(db_);
        db_ = nullptr;
        return true;
    }
    if (version > schema_version()) return newer(version);
    if (std::max(version, 1) >= schema_version()) return true;
    // A reader reads an older database as this program's schema: copied
    // into memory and upgraded there, never in the file.
    sqlite3* copy = nullptr;
    if (sqlite3_open(":memory:", &copy) != SQLITE_OK) {
        sqlite3_close(copy);
        return fail("cannot be read as schema " + std::to_string(schema_version()));
    }
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_, "main");
    const bool copied = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    sqlite3_backup_finish(backup);
    if (!copied) {
        sqlite3_close(copy);
        return fail("cannot be read as schema " + std::to_string(schema_version()));
    }
    sqlite3_close(db_);
    db_ = copy;
    keep_ = false;
    return begin_write() && upgrade();
}

bool RecordsDb::read_generation() {
    generation_ = unsettled_ = 0;
    // A schema of a test's own may not count its commits.
    Statement read(db_, "SELECT generation, unsettled FROM directory");
    if (!read || sqlite3_step(read.get()) != SQLITE_ROW) return false;
    generation_ = sqlite3_column_int64(read.get(), 0);
    unsettled_ = sqlite3_column_int64(read.get(), 1);
    return true;
}

bool RecordsDb::set_unsettled(bool unsettled) {
    const int64_t value = unsettled ? next_commit() : 0;
    Statement set(db_, "UPDATE directory SET unsettled = ?1");
    if (!set) return fail("cannot be written");
    sqlite3_bind_int64(set.get(), 1, value);
    if (!changed(sqlite3_step(set.get()) == SQLITE_DONE)) return fail("cannot be written");
    unsettled_ = value;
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
    if (!exec("BEGIN IMMEDIATE"))
        return fail((sqlite3_errcode(db_) & 0xff) == SQLITE_BUSY ? "busy" : "cannot be written");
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
    return load([&](ImportKey&& key, ImportRecord&& record) {
        records.emplace(std::move(key), std::move(record));
        return true;
    });
}

bool RecordsDb::load(const std::function<bool(ImportKey&&, ImportRecord&&)>& each) {
    if (db_ == nullptr) return true;
    Statement with_since(db_, "SELECT uid, recurrence, part, kind, day, place, written, since FROM imported");
    // A schema of a test's own may not know when a record was written.
    Statement without(db_, with_since ? "" : "SELECT uid, recurrence, part, kind, day, place, written FROM imported");
    Statement& read = with_since ? with_since : without;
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
        if (with_since) record.since = sqlite3_column_int64(read.get(), 7);
        if (!each(std::move(key), std::move(record))) return false;
    }
    return status == SQLITE_DONE ? true : fail("cannot be read");
}

bool RecordsDb::put(const ImportKey& key, const ImportRecord& record) {
    // One statement for every record of the import, its values bound anew.
    if (!prepare_once(put_,
                      "INSERT OR REPLACE INTO imported(uid, recurrence, part, kind, day, place, written, since)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"))
        return fail("cannot be written");
    sqlite3_reset(put_);
    bind_text(put_, 1, key.uid);
    bind_text(put_, 2, key.recurrence);
    sqlite3_bind_int(put_, 3, key.part);
    sqlite3_bind_int(put_, 4, static_cast<int>(record.kind));
    sqlite3_bind_int(put_, 5, record.day);
    sqlite3_bind_int(put_, 6, record.place);
    bind_text(put_, 7, record.written);
    sqlite3_bind_int64(put_, 8, next_commit());
    return changed(sqlite3_step(put_) == SQLITE_DONE) ? true : fail("cannot be written");
}

bool RecordsDb::remove(const ImportKey& key) {
    Statement del(db_, "DELETE FROM imported WHERE uid = ?1 AND recurrence = ?2 AND part = ?3");
    if (!del) return fail("cannot be written");
    del.text(1, key.uid);
    del.text(2, key.recurrence);
    del.number(3, key.part);
    if (sqlite3_step(del.get()) != SQLITE_DONE) return fail("cannot be written");
    changed(sqlite3_changes(db_) > 0);
    return true;
}

bool RecordsDb::load_pending(std::vector<PendingRow>& rows) {
    rows.clear();
    if (db_ == nullptr) return true;
    Statement read(db_, "SELECT uid, recurrence, part, role, kind, day, place, written FROM pending");
    if (!read) return !in_transaction_ ? true : fail("cannot be read");
    int status;
    while ((status = sqlite3_step(read.get())) == SQLITE_ROW) {
        PendingRow row;
        row.key = {read.column_text(0), read.column_text(1), sqlite3_column_int(read.get(), 2)};
        row.role = sqlite3_column_int(read.get(), 3) == 1 ? PendingRow::Role::clear : PendingRow::Role::undo;
        row.record.kind = sqlite3_column_int(read.get(), 4) == 1 ? RecordKind::notes : RecordKind::appointment;
        row.record.day = sqlite3_column_int(read.get(), 5);
        row.record.place = sqlite3_column_int(read.get(), 6);
        row.record.written = read.column_text(7);
        rows.push_back(std::move(row));
    }
    return status == SQLITE_DONE ? true : fail("cannot be read");
}

bool RecordsDb::put_pending(const PendingRow& row) {
    if (!prepare_once(put_pending_,
                      "INSERT INTO pending(uid, recurrence, part, role, kind, day, place, written)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"))
        return fail("cannot be written");
    sqlite3_reset(put_pending_);
    auto text = [&](int i, const std::string& v) { bind_text(put_pending_, i, v); };
    text(1, row.key.uid);
    text(2, row.key.recurrence);
    sqlite3_bind_int(put_pending_, 3, row.key.part);
    sqlite3_bind_int(put_pending_, 4, static_cast<int>(row.role));
    sqlite3_bind_int(put_pending_, 5, static_cast<int>(row.record.kind));
    sqlite3_bind_int(put_pending_, 6, row.record.day);
    sqlite3_bind_int(put_pending_, 7, row.record.place);
    text(8, row.record.written);
    return changed(sqlite3_step(put_pending_) == SQLITE_DONE) ? true : fail("cannot be written");
}

bool RecordsDb::drop_pending() {
    if (!exec("DELETE FROM pending")) return fail("cannot be written");
    changed(sqlite3_changes(db_) > 0);
    return true;
}

bool RecordsDb::load_left_alone(const std::string& vdir, std::map<std::string, LeftAlone>& files) {
    files.clear();
    if (db_ == nullptr) return true;
    Statement read(db_, "SELECT file, size, mtime, bytes_hash, why FROM left_alone WHERE vdir = ?1");
    if (!read) return !in_transaction_ ? true : fail("cannot be read");
    read.text(1, vdir);
    int status;
    while ((status = sqlite3_step(read.get())) == SQLITE_ROW) {
        LeftAlone left;
        left.size = static_cast<uint64_t>(sqlite3_column_int64(read.get(), 1));
        left.mtime_ns = sqlite3_column_int64(read.get(), 2);
        left.bytes_hash = read.column_text(3);
        left.why = read.column_text(4);
        files.emplace(read.column_text(0), std::move(left));
    }
    return status == SQLITE_DONE ? true : fail("cannot be read");
}

bool RecordsDb::put_left_alone(const std::string& vdir, const std::string& file, const LeftAlone& left) {
    Statement add(db_,
                  "INSERT OR REPLACE INTO left_alone(vdir, file, size, mtime, bytes_hash, why)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!add) return fail("cannot be written");
    add.text(1, vdir);
    add.text(2, file);
    sqlite3_bind_int64(add.get(), 3, static_cast<sqlite3_int64>(left.size));
    sqlite3_bind_int64(add.get(), 4, left.mtime_ns);
    add.text(5, left.bytes_hash);
    add.text(6, left.why);
    return changed(sqlite3_step(add.get()) == SQLITE_DONE) ? true : fail("cannot be written");
}

bool RecordsDb::delete_row(const char* sql, const std::string& first, const std::string& second) {
    Statement del(db_, sql);
    if (!del) return fail("cannot be written");
    del.text(1, first);
    del.text(2, second);
    if (sqlite3_step(del.get()) != SQLITE_DONE) return fail("cannot be written");
    changed(sqlite3_changes(db_) > 0);
    return true;
}

bool RecordsDb::load_items(ItemTexts& items) {
    items.clear();
    if (db_ == nullptr) return true;
    Statement read(db_, "SELECT uid, recurrence, text FROM item_text ORDER BY uid, recurrence");
    // A schema of a test's own may have no such table: no texts.
    if (!read) return true;
    int status;
    while ((status = sqlite3_step(read.get())) == SQLITE_ROW)
        items[read.column_text(0)].push_back({read.column_text(1), read.column_text(2)});
    return status == SQLITE_DONE ? true : fail("cannot be read");
}

bool RecordsDb::put_item(const std::string& uid, const ItemText& item) {
    // The same text again is no change: an import of a file as it was
    // commits nothing.
    if (!prepare_once(put_item_,
                      "INSERT INTO item_text(uid, recurrence, text) VALUES (?1, ?2, ?3)"
                      " ON CONFLICT(uid, recurrence) DO UPDATE SET text = excluded.text WHERE text != excluded.text"))
        return fail("cannot be written");
    sqlite3_reset(put_item_);
    bind_text(put_item_, 1, uid);
    bind_text(put_item_, 2, item.recurrence);
    bind_text(put_item_, 3, item.text);
    if (sqlite3_step(put_item_) != SQLITE_DONE) return fail("cannot be written");
    changed(sqlite3_changes(db_) > 0);
    return true;
}

bool RecordsDb::keep_item_parts(const std::string& uid, const std::set<std::string>& recurrences) {
    Statement read(db_, "SELECT recurrence FROM item_text WHERE uid = ?1");
    if (!read) return fail("cannot be read");
    read.text(1, uid);
    std::vector<std::string> gone;
    int status;
    while ((status = sqlite3_step(read.get())) == SQLITE_ROW)
        if (recurrences.count(read.column_text(0)) == 0) gone.push_back(read.column_text(0));
    if (status != SQLITE_DONE) return fail("cannot be read");
    for (const std::string& recurrence : gone)
        if (!delete_row("DELETE FROM item_text WHERE uid = ?1 AND recurrence = ?2", uid, recurrence)) return false;
    return true;
}

bool RecordsDb::remove_item(const std::string& uid) {
    Statement del(db_, "DELETE FROM item_text WHERE uid = ?1");
    if (!del) return fail("cannot be written");
    del.text(1, uid);
    if (sqlite3_step(del.get()) != SQLITE_DONE) return fail("cannot be written");
    changed(sqlite3_changes(db_) > 0);
    return true;
}

bool RecordsDb::remove_left_alone(const std::string& vdir, const std::string& file) {
    return delete_row("DELETE FROM left_alone WHERE vdir = ?1 AND file = ?2", vdir, file);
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

namespace {

// Each row of the sync's records handed to `take` (its key, sync_key's, and
// its record); the statement's columns are load_sync's.
template <class Take>
bool read_sync_rows(Statement& read, Take take) {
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
        take(sync_key({read.column_text(0), read.column_text(10), sqlite3_column_int(read.get(), 11)}), std::move(r));
    }
    return status == SQLITE_DONE;
}

constexpr const char* sync_columns =
    "SELECT uid, file, size, mtime, bytes_hash, vdir_hash, kind, day, place, calendar_hash";

}  // namespace

bool RecordsDb::load_sync(const std::string& vdir, SyncRecords& records) {
    records.clear();
    if (db_ == nullptr) return true;
    Statement pieces(db_, (std::string(sync_columns) + ", recurrence, part FROM synced WHERE vdir = ?1").c_str());
    // Under steps of a schema without the pieces (a test's own), the
    // records are each an item's whole.
    Statement whole(db_,
                    pieces ? "SELECT 1" : (std::string(sync_columns) + ", '', 0 FROM synced WHERE vdir = ?1").c_str());
    Statement& read = pieces ? pieces : whole;
    if (!read) return !in_transaction_ ? true : fail("cannot be read");
    read.text(1, vdir);
    const bool ok =
        read_sync_rows(read, [&](const std::string& key, SyncRecord&& r) { records.emplace(key, std::move(r)); });
    return ok ? true : fail("cannot be read");
}

bool RecordsDb::load_all_sync(std::vector<SyncedItem>& records) {
    records.clear();
    return load_all_sync([&](SyncedItem&& item) {
        records.push_back(std::move(item));
        return true;
    });
}

bool RecordsDb::load_all_sync(const std::function<bool(SyncedItem&&)>& each) {
    if (db_ == nullptr) return true;
    Statement pieces(db_,
                     (std::string(sync_columns) + ", recurrence, part, vdir FROM synced ORDER BY vdir, uid").c_str());
    Statement whole(db_, pieces ? "SELECT 1"
                                : (std::string(sync_columns) + ", '', 0, vdir FROM synced ORDER BY vdir, uid").c_str());
    Statement& read = pieces ? pieces : whole;
    if (!read) return !in_transaction_ ? true : fail("cannot be read");
    bool taken = true;
    if (!read_sync_rows(read, [&](const std::string& key, SyncRecord&& r) {
            if (taken) taken = each({read.column_text(12), key, std::move(r)});
        }))
        return fail("cannot be read");
    return taken;
}

bool RecordsDb::put_sync(const std::string& vdir, const std::string& key, const SyncRecord& r) {
    if (!prepare_once(put_sync_,
                      "INSERT OR REPLACE INTO synced(vdir, uid, file, size, mtime, bytes_hash, vdir_hash, kind,"
                      " day, place, calendar_hash, recurrence, part)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"))
        return fail("cannot be written");
    sqlite3_reset(put_sync_);
    auto text = [&](int i, const std::string& v) { bind_text(put_sync_, i, v); };
    const ImportKey piece = sync_key_parts(key);
    text(1, vdir);
    text(2, piece.uid);
    text(3, r.file);
    sqlite3_bind_int64(put_sync_, 4, static_cast<sqlite3_int64>(r.size));
    sqlite3_bind_int64(put_sync_, 5, r.mtime_ns);
    text(6, r.bytes_hash);
    text(7, r.vdir_hash);
    sqlite3_bind_int(put_sync_, 8, static_cast<int>(r.kind));
    sqlite3_bind_int(put_sync_, 9, r.day);
    sqlite3_bind_int(put_sync_, 10, r.place);
    text(11, r.calendar_hash);
    text(12, piece.recurrence);
    sqlite3_bind_int(put_sync_, 13, piece.part);
    return changed(sqlite3_step(put_sync_) == SQLITE_DONE) ? true : fail("cannot be written");
}

bool RecordsDb::remove_sync(const std::string& vdir, const std::string& key) {
    const ImportKey piece = sync_key_parts(key);
    Statement remove(db_, "DELETE FROM synced WHERE vdir = ?1 AND uid = ?2 AND recurrence = ?3 AND part = ?4");
    if (!remove) return fail("cannot be written");
    remove.text(1, vdir);
    remove.text(2, piece.uid);
    remove.text(3, piece.recurrence);
    remove.number(4, piece.part);
    return changed(sqlite3_step(remove.get()) == SQLITE_DONE) ? true : fail("cannot be written");
}

std::string sync_key(const ImportKey& piece) {
    if (piece.recurrence.empty() && piece.part == 0) return piece.uid;
    return piece.uid + '\x1f' + piece.recurrence + '\x1f' + std::to_string(piece.part);
}

ImportKey sync_key_parts(const std::string& key) {
    const size_t first = key.find('\x1f');
    if (first == std::string::npos) return {key, "", 0};
    const size_t second = key.find('\x1f', first + 1);
    if (second == std::string::npos) return {key.substr(0, first), key.substr(first + 1), 0};
    return {key.substr(0, first), key.substr(first + 1, second - first - 1), std::atoi(key.c_str() + second + 1)};
}

bool RecordsDb::begin() { return begin_write(); }

void RecordsDb::finalize_statements() {
    for (sqlite3_stmt** statement : {&put_, &put_sync_, &put_pending_, &put_item_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
}

bool RecordsDb::commit() {
    if (!in_transaction_) return true;
    if (!keep_) {
        rollback();
        return true;
    }
    finalize_statements();
    // A commit that changed records is counted, in the database and beside
    // it; one whose database lost commits counts on from the count beside.
    const int64_t next = next_commit();
    if (dirty_) {
        const std::string count = "UPDATE directory SET generation = " + std::to_string(next);
        Statement probe(db_, "SELECT generation FROM directory");
        if (probe && !exec(count.c_str())) {
            fail("cannot be written");
            rollback();
            return false;
        }
    }
    in_transaction_ = false;
    if (!exec("COMMIT")) {
        // The reason first: the rollback's own message would replace it.
        fail("cannot be written");
        exec("ROLLBACK");
        dirty_ = false;
        return false;
    }
    if (dirty_) {
        generation_ = counted_ = next;
        lost_commits_ = 0;
        write_count(records_count_path(path_), next);
        // Records kept under the identity: the directory keeps it too
        // (TULVO.ID), so that it finds them again wherever it is moved.
        if (!data_dir_.empty()) data_dir_identity(data_dir_, state_dir_, IdentityUse::keep);
    }
    dirty_ = false;
    return true;
}

void RecordsDb::rollback() {
    if (!in_transaction_) return;
    in_transaction_ = false;
    dirty_ = false;
    finalize_statements();
    exec("ROLLBACK");
}

}  // namespace tulvo
