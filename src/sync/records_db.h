// What imports put into a data directory, remembered between runs so that
// importing a file again changes only what changed: one record per item
// placed (an event's occurrence, or one day of an all-day event), with where
// it went and a hash of what was written there.  The records of each data
// directory lie in an SQLite database of their own in the state directory
// ($XDG_STATE_HOME/tulvo, else ~/.local/state/tulvo), named by the
// directory's identity (store/dir_identity.h), which the database also
// holds with the path the directory was last written at: a directory moved
// elsewhere keeps its records, a copy made as a second calendar starts with
// none.  Other state about the same items (a two-way sync's) belongs in the
// same database.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/fnv_hash.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tulvo {

enum class RecordKind : int { appointment = 0, notes = 1 };

struct ImportKey {
    std::string uid;
    std::string recurrence;  // "" for a single event
    int part = 0;            // the day of an all-day event, counted from its first; else 0
    bool operator==(const ImportKey& o) const = default;
};

// ImportKey::part of the second and later copies of one event in a file
// (the same UID and occurrence twice) counts on from here: each copy is an
// item of the import's own.
constexpr int repeat_part = 100000;

struct ImportKeyHash {
    size_t operator()(const ImportKey& k) const {
        const std::hash<std::string> h;
        return h(k.uid) * 31 + h(k.recurrence) * 7 + static_cast<size_t>(k.part);
    }
};

struct ImportRecord {
    RecordKind kind = RecordKind::appointment;
    int day = 0;          // yyyymmdd
    int place = 0;        // the sheet line (4-24), or a mask of the cell's note lines (bit j for line j, 1-3)
    std::string written;  // hash of what was written there (content_hash)
    int64_t since = 0;    // the commit that wrote it (see RecordsDb::unsettled)
};

using ImportRecords = std::unordered_map<ImportKey, ImportRecord, ImportKeyHash>;

// An import commits its new records before any of its files is put in
// place (see ImportEngine), and beside them what a later run needs to undo
// them: the record a key had before (`undo`), and each line the batch
// clears (a place the item had before, with what it held).  The next run
// finds the rows of a run that was killed or failed and settles each key by
// what the files hold.
struct PendingRow {
    enum class Role : int { undo = 0, clear = 1 };
    ImportKey key;
    Role role = Role::undo;
    ImportRecord record;
};

// The two-way sync's status with one vdir: a record per item (or piece of
// one: an occurrence, a day) that the data directory and the vdir held in
// step after the last sync.
struct SyncRecord {
    std::string file;  // the item's file in the vdir
    // The file's etag: size and time tell it unchanged without reading it,
    // the hash of its bytes when they moved.
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    std::string bytes_hash;
    std::string vdir_hash;  // the event the file maps to, in the calendar's form (content_hash)
    // Where the item lies in the calendar: a sheet line (4-24), or a mask of
    // note lines (bit j for line j, 1-3), 0 for the day's own notes (every
    // note line that no other item holds).
    RecordKind kind = RecordKind::appointment;
    int day = 0;  // yyyymmdd
    int place = 0;
    std::string calendar_hash;  // of what those lines held (content_hash)
};

// By the piece of the item: the whole of a single event of one day, an
// occurrence of a series, a day of an event of days (see sync_key).
using SyncRecords = std::map<std::string, SyncRecord>;

// A piece of an item (an ImportKey's fields) as one text, the key of the
// sync's records: the UID alone for a whole single event (as the records
// of one per UID were kept), else UID, RECURRENCE-ID and day, each after a
// unit separator (no UID holds a control character).
std::string sync_key(const ImportKey& piece);
ImportKey sync_key_parts(const std::string& key);

// An event's text as it came (see IcalItemText): one row for a single
// event or a series' master, one for each occurrence of its own.
struct ItemText {
    std::string recurrence;  // "" for the master or a single event
    std::string text;        // a calendar holding the component and the time zones it names
};

using ItemTexts = std::map<std::string, std::vector<ItemText>>;  // by UID

// The database's schema has a version (SQLite's user_version).  Version 1
// is the first: the tables of imports and syncs as they were before the
// schema had a number, so a database without one is version 1 as it is.
// Each later version adds a step, a function that upgrades a database of
// the version before it (steps[0] upgrades 1 to 2, and so on), inside the
// transaction of the open that meets the older database: an upgrade is
// kept whole or not at all.  The program writes the version after its last
// step, and refuses a database of a later one, which it cannot read.
using SchemaStep = std::function<bool(sqlite3* db)>;
using SchemaSteps = std::vector<SchemaStep>;

// The steps of this program's schema; its version is one more than their
// number.
const SchemaSteps& records_schema_steps();

class RecordsDb {
public:
    // `steps`: the schema's upgrades, the program's own unless a test
    // hands it others.
    RecordsDb();
    explicit RecordsDb(SchemaSteps steps);
    ~RecordsDb();
    RecordsDb(const RecordsDb&) = delete;
    RecordsDb& operator=(const RecordsDb&) = delete;

    // The database, in the state directory, of the data directory whose
    // real path is given, found by the directory's identity.  A database
    // that an earlier tulvo named by the path is moved over to the
    // identity's name by the first writer (and read where it lies by a
    // reader before that).  With `write`, the records' lock is taken first
    // and held until this object goes (an import or a sync of the same
    // directory waits for it, up to the busy timeout), the database is made
    // when missing and a write transaction is begun at once.  Without, a
    // missing database is an empty one, and nothing is written anywhere:
    // not the database, not its log, no file beside it.  A database of an
    // older schema is upgraded in the transaction (without `write`, in a
    // copy in memory); one of a newer schema is refused.  False with the
    // reason in error().
    bool open(const std::string& state_dir, const std::string& data_dir_real_path, bool write);

    // The commit whose records went in before its files, and whose files
    // may not all be in place: settled by the next import (see
    // PendingRow); 0 when there is none.
    int64_t unsettled() const { return unsettled_; }
    // Marks the transaction's own commit so, or none.
    bool set_unsettled(bool unsettled);

    // How many commits the database lacks that were made to it before: a
    // copy of the file without its log, a log that was lost or damaged, a
    // database made anew.  Each commit that writes counts one, here and
    // in a small file beside the database; 0 when they agree.
    int64_t lost_commits() const { return lost_commits_; }

    // The version of the schema this program writes.
    int schema_version() const { return static_cast<int>(steps_.size()) + 1; }

    // Every record; false on a failed read.
    bool load(ImportRecords& records);
    // Every record to `each`, one at a time, until it answers false (false
    // then): a large calendar's records need not all be held.
    bool load(const std::function<bool(ImportKey&&, ImportRecord&&)>& each);

    // Within the transaction: a record written or replaced (its `since` the
    // commit the transaction makes), or removed.
    bool put(const ImportKey& key, const ImportRecord& record);
    bool remove(const ImportKey& key);

    // Within the transaction: the appointment records of day `day` (the
    // import's and every vdir's sync's) follow the day's lines as they
    // moved, the line at `from` now at `to` for each pair in `moved`.
    bool move_lines(int day, const std::map<int, int>& moved);

    // The sync's records with the vdir whose real path is given, by
    // sync_key; put and remove within the transaction.
    bool load_sync(const std::string& vdir, SyncRecords& records);
    bool put_sync(const std::string& vdir, const std::string& key, const SyncRecord& record);
    bool remove_sync(const std::string& vdir, const std::string& key);
    // The sync's records of every vdir, each with its vdir and its key.
    struct SyncedItem {
        std::string vdir, key;  // key: sync_key's, the UID alone for a whole single event
        SyncRecord record;
    };
    bool load_all_sync(std::vector<SyncedItem>& records);
    // The same to `each`, one at a time, until it answers false (false then).
    bool load_all_sync(const std::function<bool(SyncedItem&&)>& each);

    // The import's rows of intent (see PendingRow): read, added, all
    // dropped.
    bool load_pending(std::vector<PendingRow>& rows);
    bool put_pending(const PendingRow& row);
    bool drop_pending();

    // The text of the events the records' lines came from: all of them
    // read; within the transaction, one put (replaced when it differs), the
    // rows of a UID but those of `recurrences` removed, every row of a UID
    // removed.
    bool load_items(ItemTexts& items);
    bool put_item(const std::string& uid, const ItemText& item);
    bool keep_item_parts(const std::string& uid, const std::set<std::string>& recurrences);
    bool remove_item(const std::string& uid);

    // The vdir files the sync left alone, by name, with their etag and
    // why: not read again until they change.
    struct LeftAlone {
        uint64_t size = 0;
        int64_t mtime_ns = 0;
        std::string bytes_hash;  // "" when the file was never read (too large)
        std::string why;
    };
    bool load_left_alone(const std::string& vdir, std::map<std::string, LeftAlone>& files);
    bool put_left_alone(const std::string& vdir, const std::string& file, const LeftAlone& left);
    bool remove_left_alone(const std::string& vdir, const std::string& file);

    // Ends the transaction: kept, or dropped.  After a commit, begin()
    // starts the next one under the same lock.  A commit that changed
    // records also keeps the directory's identity in its TULVO.ID (where
    // the directory can be written).
    bool commit();
    void rollback();
    bool begin();

    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    bool exec(const char* sql);
    // `statement` prepared from `sql` the first time it is needed, kept for
    // every record after; false when it cannot be.
    bool prepare_once(sqlite3_stmt*& statement, const char* sql);
    // The statements prepared once, let go: at the end of a transaction
    // and of the database.
    void finalize_statements();
    // The row a statement of two text keys deletes, counted as a change.
    bool delete_row(const char* sql, const std::string& first, const std::string& second);
    // error() set to the path, `what`, and the cause as the system names
    // it ("No space left on device") where SQLite has one.
    bool fail(const std::string& what);
    std::string cause() const;
    // The lock beside the database at `db_path`, taken into `fd`.
    bool lock(const std::string& state_dir, const std::string& db_path, int& fd);
    // The database a tulvo that named it by the directory's path left,
    // moved over to the name path_ has (see open), when there is one.
    bool adopt_path_keyed(const std::string& state_dir, const std::string& real_path);
    // The row of the directory the records are of: checked, and written by
    // a writer as it is now.
    bool check_directory(const std::string& real_path, const std::string& identity, bool write);
    // A statement that changes the records: the commit counts.
    bool changed(bool ok) {
        dirty_ = dirty_ || ok;
        return ok;
    }
    bool open_to_read();
    bool read_generation();
    // The number the transaction in progress commits as.
    int64_t next_commit() const { return std::max(generation_, counted_) + 1; }
    // The schema brought to schema_version() within the transaction begun.
    bool upgrade();
    bool begin_write();
    // PRAGMA user_version: 0 for a database without a number (version 1).
    bool stored_version(int& version);
    // Refuses a database of a later schema.
    bool newer(int version);

    SchemaSteps steps_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* put_ = nullptr;  // prepared once for all records
    sqlite3_stmt* put_sync_ = nullptr;
    sqlite3_stmt* put_pending_ = nullptr;
    sqlite3_stmt* put_item_ = nullptr;
    bool in_transaction_ = false;
    bool keep_ = true;        // false: a reader's upgrade, never committed
    bool dirty_ = false;      // the transaction changed records
    int lock_fd_ = -1;        // the records' lock, held by a writer
    int64_t generation_ = 0;  // commits the database holds
    int64_t counted_ = 0;     // commits counted beside it
    int64_t unsettled_ = 0;
    int64_t lost_commits_ = 0;
    std::string path_;
    std::string error_;
    // A writer's data directory (real path) and state directory, for the
    // identity its commits keep.
    std::string data_dir_;
    std::string state_dir_;
};

// The database's path for a data directory of the given identity; "" when
// there is no state directory (neither XDG_STATE_HOME nor HOME).
std::string records_db_path(const std::string& state_dir, const std::string& identity);
// Where a tulvo from before the identity kept the records: named by a hash
// of the directory's real path.
std::string path_keyed_records_db_path(const std::string& state_dir, const std::string& data_dir_real_path);
// Beside it: the lock a writer holds for its whole run, and the count of
// the commits made (see lost_commits).
std::string records_lock_path(const std::string& db_path);
std::string records_count_path(const std::string& db_path);

}  // namespace tulvo
