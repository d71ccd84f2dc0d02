// What imports put into a data directory, remembered between runs so that
// importing a file again changes only what changed: one record per item
// placed (an event's occurrence, or one day of an all-day event), with where
// it went and a hash of what was written there.  The records of each data
// directory lie in an SQLite database of their own in the state directory
// ($XDG_STATE_HOME/tulvo, else ~/.local/state/tulvo), named by a hash of the
// directory's real path, which the database also holds.  Other state about
// the same items (a two-way sync's) belongs in the same database.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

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
};

using ImportRecords = std::unordered_map<ImportKey, ImportRecord, ImportKeyHash>;

// The two-way sync's status with one vdir: a record per item that the data
// directory and the vdir held in step after the last sync.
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

using SyncRecords = std::map<std::string, SyncRecord>;  // by UID

// A 64-bit FNV-1a hash in 16 hex digits: stable across builds and machines.
std::string content_hash(const std::string& bytes);

class RecordsDb {
public:
    RecordsDb();
    ~RecordsDb();
    RecordsDb(const RecordsDb&) = delete;
    RecordsDb& operator=(const RecordsDb&) = delete;

    // The database of the data directory whose real path is given.  With
    // `write`, it is made when missing and a write transaction is begun at
    // once (a second import of the same directory waits for it, up to the
    // busy timeout); without, a missing database is an empty one.  False
    // with the reason in error().
    bool open(const std::string& data_dir_real_path, bool write);

    // Every record; false on a failed read.
    bool load(ImportRecords& records);

    // Within the transaction: a record written or replaced, or removed.
    bool put(const ImportKey& key, const ImportRecord& record);
    bool remove(const ImportKey& key);

    // The sync's records with the vdir whose real path is given; put and
    // remove within the transaction.
    bool load_sync(const std::string& vdir, SyncRecords& records);
    bool put_sync(const std::string& vdir, const std::string& uid, const SyncRecord& record);
    bool remove_sync(const std::string& vdir, const std::string& uid);

    // Ends the transaction: kept, or dropped.
    bool commit();
    void rollback();

    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    bool exec(const char* sql);
    bool fail(const std::string& what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* put_ = nullptr;  // prepared once for all records
    sqlite3_stmt* put_sync_ = nullptr;
    bool in_transaction_ = false;
    std::string path_;
    std::string error_;
};

// The database's path for a data directory; "" when there is no state
// directory (neither XDG_STATE_HOME nor HOME).
std::string records_db_path(const std::string& data_dir_real_path);

// The real path of the data directory (TULVO, else the current directory);
// "" when it cannot be resolved.
std::string data_dir_real_path();

}  // namespace tulvo
