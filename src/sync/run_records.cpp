/*
 * Keeps the working state of one run in a private SQLite database: the records as they stand, the
 * keys changed with what they had before, the bits claimed of a day, and which items were seen,
 * kept or synced. A caller notes a change before it sets or erases the record, so that the earlier
 * and the final state can both be read back. Repeated queries use statements prepared on first
 * use, then reset, bound and stepped. While a failure stands, no statement is handed out, and the
 * methods do nothing or answer empty or false.
 */
#include "sync/run_records.h"

#include <sqlite3.h>

#include "sync/sqlite_memory.h"

namespace tulvo {

namespace {

// Run once on an empty database, so the tables need no check for being there. The primary key of
// rec also serves lookups by uid alone, and rec_day those by day and kind. A negative cache_size
// counts KiB: 2 MiB here.
constexpr const char* schema =
    // Journal and sync are for a database that must outlive a crash; this
    // one dies with the run.  The cache bounds what it holds in memory.
    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
    "PRAGMA cache_size=-2048; PRAGMA temp_store=FILE;"
    "CREATE TABLE rec(uid TEXT NOT NULL, rec TEXT NOT NULL, part INTEGER NOT NULL, kind INTEGER NOT NULL,"
    " day INTEGER NOT NULL, place INTEGER NOT NULL, written TEXT NOT NULL, since INTEGER NOT NULL,"
    " PRIMARY KEY (uid, rec, part)) WITHOUT ROWID;"
    "CREATE INDEX rec_day ON rec(day, kind);"
    // The keys changed, in the order first changed, with the record before.
    "CREATE TABLE chg(seq INTEGER PRIMARY KEY, uid TEXT NOT NULL, rec TEXT NOT NULL, part INTEGER NOT NULL,"
    " had INTEGER NOT NULL, kind INTEGER, day INTEGER, place INTEGER, written TEXT, since INTEGER,"
    " UNIQUE (uid, rec, part));"
    "CREATE TABLE claim(day INTEGER NOT NULL, kind INTEGER NOT NULL, bits INTEGER NOT NULL,"
    " PRIMARY KEY (day, kind)) WITHOUT ROWID;"
    "CREATE TABLE seen(uid TEXT NOT NULL, rec TEXT NOT NULL, n INTEGER NOT NULL,"
    " PRIMARY KEY (uid, rec)) WITHOUT ROWID;"
    "CREATE TABLE kept(uid TEXT NOT NULL, rec TEXT NOT NULL, PRIMARY KEY (uid, rec)) WITHOUT ROWID;"
    "CREATE TABLE synced(key TEXT PRIMARY KEY, kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL,"
    " calendar_hash TEXT NOT NULL) WITHOUT ROWID;";

// Reads five columns in a fixed order from `first` on: kind, day, place, written, since. A query
// that feeds it must list them so; behind a key's three columns they start at 3.
ImportRecord record_at(const Statement& s, int first) {
    ImportRecord r;
    r.kind = s.column_int(first) == 1 ? RecordKind::notes : RecordKind::appointment;
    r.day = s.column_int(first + 1);
    r.place = s.column_int(first + 2);
    r.written = s.column_text(first + 3);
    r.since = s.column_int64(first + 4);
    return r;
}

ImportKey key_at(const Statement& s, int first) {
    return {s.column_text(first), s.column_text(first + 1), s.column_int(first + 2)};
}

}  // namespace

RunRecords::~RunRecords() {
    // The statements go before the database they belong to.
    for (Statement* s :
         {&find_, &set_, &erase_, &day_, &uid_, &change_, &changes_, &befores_, &claimed_, &claim_, &unclaim_, &seen_,
          &met_, &keep_, &add_synced_, &synced_, &changed_key_, &count_first_, &count_again_})
        s->finalize();
    // sqlite3_close refuses a connection that still has statements, so a new Statement member that
    // is prepared on db_ belongs in the list above.
    sqlite3_close(db_);
}

bool RunRecords::open() {
    pool_sqlite_memory();
    // No name: a private database in a temporary file of SQLite's own.
    if (sqlite3_open_v2("", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return fail("cannot be made");
    if (sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot be made");
    return true;
}

// Only the first error is kept, with SQLite's message as it is at that moment; the false it
// answers lets a caller return it directly.
bool RunRecords::fail(const char* what) {
    if (error_.empty()) {
        error_ = what;
        if (db_ != nullptr) error_ += std::string(": ") + sqlite3_errmsg(db_);
    }
    return false;
}

// The SQL is used only while `s` is not prepared, so one Statement must stay with one text. The
// result is the member itself, reset: asking for it again cuts short a caller still stepping it.
Statement* RunRecords::statement(Statement& s, const char* sql) {
    if (failed()) return nullptr;
    if (!s && !s.prepare(db_, sql)) {
        fail("cannot be read");
        return nullptr;
    }
    s.reset();
    return &s;
}

void RunRecords::run(Statement& s) {
    if (s.step() != SQLITE_DONE) fail("cannot be written");
    s.reset();
}

void RunRecords::bind_key(Statement& s, const ImportKey& key, int first) {
    s.text(first, key.uid);
    s.text(first + 1, key.recurrence);
    s.number(first + 2, key.part);
}

std::optional<ImportRecord> RunRecords::find(const ImportKey& key) {
    Statement* s =
        statement(find_, "SELECT kind, day, place, written, since FROM rec WHERE uid = ?1 AND rec = ?2 AND part = ?3");
    if (s == nullptr) return std::nullopt;
    bind_key(*s, key);
    const int status = s->step();
    std::optional<ImportRecord> found;
    if (status == SQLITE_ROW)
        found = record_at(*s, 0);
    else if (status != SQLITE_DONE)
        fail("cannot be read");
    s->reset();
    return found;
}

// Replaces the whole row of the key and does not note the change itself: afterwards the earlier
// record is gone from rec, so note_change must have come before.
void RunRecords::set(const ImportKey& key, const ImportRecord& r) {
    Statement* s = statement(set_,
                             "INSERT OR REPLACE INTO rec(uid, rec, part, kind, day, place, written, since)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (s == nullptr) return;
    bind_key(*s, key);
    s->number(4, static_cast<int>(r.kind));
    s->number(5, r.day);
    s->number(6, r.place);
    s->text(7, r.written);
    s->number64(8, r.since);
    run(*s);
}

void RunRecords::erase(const ImportKey& key) {
    Statement* s = statement(erase_, "DELETE FROM rec WHERE uid = ?1 AND rec = ?2 AND part = ?3");
    if (s == nullptr) return;
    bind_key(*s, key);
    run(*s);
}

// Steps a statement of its own, so `each` may call find and the other lookups without disturbing
// the walk.
void RunRecords::each(const std::function<void(const ImportKey&, const ImportRecord&)>& each) {
    if (failed()) return;
    Statement s(db_, "SELECT uid, rec, part, kind, day, place, written, since FROM rec");
    if (!s) {
        fail("cannot be read");
        return;
    }
    int status;
    while ((status = s.step()) == SQLITE_ROW) each(key_at(s, 0), record_at(s, 3));
    if (status != SQLITE_DONE) fail("cannot be read");
}

// No index covers since, so this reads the whole table.
std::vector<ImportKey> RunRecords::written_by(int64_t since) {
    std::vector<ImportKey> keys;
    if (failed()) return keys;
    Statement s(db_, "SELECT uid, rec, part FROM rec WHERE since = ?1");
    if (!s) {
        fail("cannot be read");
        return keys;
    }
    s.number64(1, since);
    int status;
    while ((status = s.step()) == SQLITE_ROW) keys.push_back(key_at(s, 0));
    if (status != SQLITE_DONE) fail("cannot be read");
    return keys;
}

// The rows are gathered before they are returned, so the caller can set or erase records of the
// day while going through them. `kind = 0` is RecordKind::appointment.
std::vector<std::pair<ImportKey, ImportRecord>> RunRecords::appointments_of(int day) {
    std::vector<std::pair<ImportKey, ImportRecord>> found;
    Statement* s = statement(day_,
                             "SELECT uid, rec, part, kind, day, place, written, since FROM rec"
                             " WHERE day = ?1 AND kind = 0");
    if (s == nullptr) return found;
    s->number(1, day);
    int status;
    while ((status = s->step()) == SQLITE_ROW) found.emplace_back(key_at(*s, 0), record_at(*s, 3));
    if (status != SQLITE_DONE) fail("cannot be read");
    s->reset();
    return found;
}

bool RunRecords::any_of_uid(Statement& s, const char* sql, std::string_view uid) {
    Statement* ready = statement(s, sql);
    if (ready == nullptr) return false;
    ready->text(1, uid);
    const bool found = ready->step() == SQLITE_ROW;
    ready->reset();
    return found;
}

bool RunRecords::has_uid(std::string_view uid) {
    return any_of_uid(uid_, "SELECT 1 FROM rec WHERE uid = ?1 LIMIT 1", uid);
}

void RunRecords::note_change(const ImportKey& key) {
    // The record the key has now, kept the first time only.  Two plain
    // statements: one that joins or returns rows would build a table of
    // its own at every step, a large import's worth of allocations.
    Statement* known = statement(changed_key_, "SELECT 1 FROM chg WHERE uid = ?1 AND rec = ?2 AND part = ?3");
    if (known == nullptr) return;
    bind_key(*known, key);
    const bool there = known->step() == SQLITE_ROW;
    known->reset();
    if (there) return;
    const std::optional<ImportRecord> before = find(key);
    Statement* s = statement(change_,
                             "INSERT INTO chg(uid, rec, part, had, kind, day, place, written, since)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (s == nullptr) return;
    bind_key(*s, key);
    // With `had` 0 the columns after it carry no meaning: each_before passes over such rows, and
    // each_change takes the record from rec.
    s->number(4, before ? 1 : 0);
    if (before) {
        s->number(5, static_cast<int>(before->kind));
        s->number(6, before->day);
        s->number(7, before->place);
        s->text(8, before->written);
        s->number64(9, before->since);
    }
    run(*s);
}

bool RunRecords::changed() {
    if (failed()) return false;
    Statement s(db_, "SELECT 1 FROM chg LIMIT 1");
    return s && s.step() == SQLITE_ROW;
}

// Gives a changed key once, with the record it has now, however often it was set. A key with no
// row left in rec comes with nullopt, even if it was made and erased within the run. `each`
// answering false ends the walk with false and sets no error.
bool RunRecords::each_change(const std::function<bool(const ImportKey&, const std::optional<ImportRecord>&)>& each) {
    if (failed()) return false;
    Statement s(db_,
                "SELECT c.uid, c.rec, c.part, r.kind, r.day, r.place, r.written, r.since, r.uid IS NOT NULL"
                " FROM chg c LEFT JOIN rec r ON r.uid = c.uid AND r.rec = c.rec AND r.part = c.part ORDER BY c.seq");
    if (!s) return fail("cannot be read");
    int status;
    while ((status = s.step()) == SQLITE_ROW) {
        const std::optional<ImportRecord> now = s.column_int(8) != 0 ? std::optional(record_at(s, 3)) : std::nullopt;
        if (!each(key_at(s, 0), now)) return false;
    }
    return status == SQLITE_DONE || fail("cannot be read");
}

// Keys that had no record when first noted are left out; the record given is the one before the
// first change, whatever rec holds now.
bool RunRecords::each_before(const std::function<bool(const ImportKey&, const ImportRecord&)>& each) {
    if (failed()) return false;
    Statement s(db_, "SELECT uid, rec, part, kind, day, place, written, since FROM chg WHERE had ORDER BY seq");
    if (!s) return fail("cannot be read");
    int status;
    while ((status = s.step()) == SQLITE_ROW)
        if (!each(key_at(s, 0), record_at(s, 3))) return false;
    return status == SQLITE_DONE || fail("cannot be read");
}

unsigned RunRecords::claimed(int day, RecordKind kind) {
    Statement* s = statement(claimed_, "SELECT bits FROM claim WHERE day = ?1 AND kind = ?2");
    if (s == nullptr) return 0;
    s->number(1, day);
    s->number(2, static_cast<int>(kind));
    const unsigned bits = s->step() == SQLITE_ROW ? static_cast<unsigned>(s->column_int64(0)) : 0;
    s->reset();
    return bits;
}

// Adds to the bits claimed already and takes none away: after 2 (binary 0010), claiming 8 (1000)
// leaves 10 (1010), and claiming 8 again changes nothing.
void RunRecords::claim(int day, RecordKind kind, unsigned bits) {
    Statement* s = statement(claim_,
                             "INSERT INTO claim(day, kind, bits) VALUES (?1, ?2, ?3)"
                             " ON CONFLICT(day, kind) DO UPDATE SET bits = bits | excluded.bits");
    if (s == nullptr) return;
    s->number(1, day);
    s->number(2, static_cast<int>(kind));
    s->number64(3, bits);
    run(*s);
}

void RunRecords::unclaim_all(int day, RecordKind kind) {
    Statement* s = statement(unclaim_, "DELETE FROM claim WHERE day = ?1 AND kind = ?2");
    if (s == nullptr) return;
    s->number(1, day);
    s->number(2, static_cast<int>(kind));
    run(*s);
}

// Answers how often the pair was counted before this call, then counts it: three calls with the
// same pair give 0, 1 and 2.
int RunRecords::seen(std::string_view uid, std::string_view recurrence) {
    Statement* count = statement(seen_, "SELECT n FROM seen WHERE uid = ?1 AND rec = ?2");
    if (count == nullptr) return 0;
    count->text(1, uid);
    count->text(2, recurrence);
    const int status = count->step();
    const int before = status == SQLITE_ROW ? count->column_int(0) : 0;
    if (status != SQLITE_ROW && status != SQLITE_DONE) fail("cannot be read");
    count->reset();
    // Two members, because statement() ignores the text once a member is prepared: a single one
    // would go on running whichever text came first.
    Statement* s = statement(before == 0 ? count_first_ : count_again_,
                             before == 0 ? "INSERT INTO seen(uid, rec, n) VALUES (?1, ?2, 1)"
                                         : "UPDATE seen SET n = n + 1 WHERE uid = ?1 AND rec = ?2");
    if (s == nullptr) return 0;
    s->text(1, uid);
    s->text(2, recurrence);
    run(*s);
    return before;
}

bool RunRecords::met(std::string_view uid) {
    return any_of_uid(met_, "SELECT 1 FROM seen WHERE uid = ?1 LIMIT 1", uid);
}

// The first record added under a key stands; a later one with the same key is ignored without an
// error.
void RunRecords::add_synced(const std::string& key, const SyncRecord& r) {
    Statement* s = statement(add_synced_,
                             "INSERT OR IGNORE INTO synced(key, kind, day, place, calendar_hash)"
                             " VALUES (?1, ?2, ?3, ?4, ?5)");
    if (s == nullptr) return;
    s->text(1, key);
    s->number(2, static_cast<int>(r.kind));
    s->number(3, r.day);
    s->number(4, r.place);
    s->text(5, r.calendar_hash);
    run(*s);
}

// Only the place in the calendar and its hash were stored, so the file's name, etag and vdir_hash
// in the record returned are defaults and must not be relied on.
std::optional<SyncRecord> RunRecords::synced(const std::string& key) {
    Statement* s = statement(synced_, "SELECT kind, day, place, calendar_hash FROM synced WHERE key = ?1");
    if (s == nullptr) return std::nullopt;
    s->text(1, key);
    std::optional<SyncRecord> found;
    const int status = s->step();
    if (status == SQLITE_ROW) {
        found.emplace();
        found->kind = s->column_int(0) == 1 ? RecordKind::notes : RecordKind::appointment;
        found->day = s->column_int(1);
        found->place = s->column_int(2);
        found->calendar_hash = s->column_text(3);
    } else if (status != SQLITE_DONE) {
        fail("cannot be read");
    }
    s->reset();
    return found;
}

void RunRecords::keep_part(std::string_view uid, std::string_view recurrence) {
    Statement* s = statement(keep_, "INSERT OR IGNORE INTO kept(uid, rec) VALUES (?1, ?2)");
    if (s == nullptr) return;
    s->text(1, uid);
    s->text(2, recurrence);
    run(*s);
}

// Rows come sorted by uid, so a new uid closes a group: (a, ""), (a, x), (b, "") give a with {"",
// x}, then b with {""}. The set is cleared and used again, so `each` must copy what it wants to
// keep.
bool RunRecords::each_kept(const std::function<bool(const std::string&, const std::set<std::string>&)>& each) {
    if (failed()) return false;
    Statement s(db_, "SELECT uid, rec FROM kept ORDER BY uid");
    if (!s) return fail("cannot be read");
    std::string uid;
    std::set<std::string> parts;
    int status;
    bool any = false;
    while ((status = s.step()) == SQLITE_ROW) {
        std::string next = s.column_text(0);
        if (any && next != uid) {
            if (!each(uid, parts)) return false;
            parts.clear();
        }
        uid = std::move(next);
        parts.insert(s.column_text(1));
        any = true;
    }
    if (status != SQLITE_DONE) return fail("cannot be read");
    // The last group has no following row to close it, so it goes out here; without rows `each` is
    // not called.
    return !any || each(uid, parts);
}

// SQLite applies compound operators from left to right, so EXCEPT takes the UIDs that still have a
// record away from the whole union. If one of an event's two occurrences is noted and erased, its
// UID is left out while the other has its record, and given once both are gone.
std::vector<std::string> RunRecords::items_without_lines() {
    std::vector<std::string> gone;
    if (failed()) return gone;
    Statement s(db_,
                "SELECT uid FROM kept UNION"
                " SELECT c.uid FROM chg c WHERE NOT EXISTS"
                " (SELECT 1 FROM rec r WHERE r.uid = c.uid AND r.rec = c.rec AND r.part = c.part)"
                " EXCEPT SELECT uid FROM rec");
    if (!s) {
        fail("cannot be read");
        return gone;
    }
    int status;
    while ((status = s.step()) == SQLITE_ROW) gone.push_back(s.column_text(0));
    if (status != SQLITE_DONE) fail("cannot be read");
    return gone;
}

}  // namespace tulvo
