// What an import knows while it runs, of every item it meets: the records
// (those of earlier imports and this run's), the keys it changed with the
// record each had before, how often each event was met, the sheet lines
// and note lines records own, and the UIDs whose texts it keeps.  A file
// of a hundred thousand events has as many of each; they lie in a private
// SQLite database of their own, a temporary file that SQLite makes only
// once its cache of a few megabytes is full and that is gone when the run
// ends, so that the import's memory does not grow with the file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sync/records_db.h"
#include "sync/sqlite_statement.h"

struct sqlite3;

namespace tulvo {

class RunRecords {
public:
    RunRecords() = default;
    ~RunRecords();
    RunRecords(const RunRecords&) = delete;
    RunRecords& operator=(const RunRecords&) = delete;

    // Made empty; false with the reason in error().
    bool open();
    // A statement failed (a full disk under the temporary file): error()
    // says why, and every answer after it is empty.
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // ---- the records ----
    std::optional<ImportRecord> find(const ImportKey& key);
    void set(const ImportKey& key, const ImportRecord& record);
    void erase(const ImportKey& key);
    // Every record to `each`, in no order.  `each` may not change the
    // records; it may claim lines.
    void each(const std::function<void(const ImportKey&, const ImportRecord&)>& each);
    // The records whose commit was `since`, by key.
    std::vector<ImportKey> written_by(int64_t since);
    // The appointment records of a day, as they stand now.
    std::vector<std::pair<ImportKey, ImportRecord>> appointments_of(int day);
    // Some record of this UID stands.
    bool has_uid(std::string_view uid);

    // ---- this run's changes ----
    // The key changed: its record before the run kept, the first time.
    void note_change(const ImportKey& key);
    bool changed();
    // Each changed key with its record now (none: removed), in the order
    // first changed, until `each` answers false; false then.
    bool each_change(const std::function<bool(const ImportKey&, const std::optional<ImportRecord>&)>& each);
    // Each changed key that had a record before the run, with that record.
    bool each_before(const std::function<bool(const ImportKey&, const ImportRecord&)>& each);

    // ---- the lines records own, by day (bits as the records' places) ----
    unsigned claimed(int day, RecordKind kind);
    void claim(int day, RecordKind kind, unsigned bits);
    void unclaim_all(int day, RecordKind kind);

    // ---- events met ----
    // How often `uid` with `recurrence` was met before in this run; this
    // one counted.
    int seen(std::string_view uid, std::string_view recurrence);
    // An occurrence of `uid` was met in this run.
    bool met(std::string_view uid);

    // ---- the sync's records, by sync_key: the first one of a key kept ----
    void add_synced(const std::string& key, const SyncRecord& record);
    // Its kind, day, place and calendar_hash; none when there is none.
    std::optional<SyncRecord> synced(const std::string& key);

    // ---- the event texts this run keeps ----
    void keep_part(std::string_view uid, std::string_view recurrence);
    // Each UID with the occurrences whose texts this run keeps.
    bool each_kept(const std::function<bool(const std::string&, const std::set<std::string>&)>& each);
    // The UIDs whose texts go: those this run keeps texts of, and those of
    // keys whose records it removed, that own no line any more.
    std::vector<std::string> items_without_lines();

private:
    // The statement of `sql`, prepared the first time; null after a failure.
    Statement* statement(Statement& s, const char* sql);
    // The statement of `sql` finds a row for `uid` (its one parameter).
    bool any_of_uid(Statement& s, const char* sql, std::string_view uid);
    // Runs a statement that returns no rows.
    void run(Statement& s);
    bool fail(const char* what);
    void bind_key(Statement& s, const ImportKey& key, int first = 1);

    sqlite3* db_ = nullptr;
    std::string error_;
    Statement find_, set_, erase_, day_, uid_, change_, changes_, befores_, claimed_, claim_, unclaim_, seen_, met_,
        keep_, add_synced_, synced_, changed_key_, count_first_, count_again_;
};

}  // namespace tulvo
