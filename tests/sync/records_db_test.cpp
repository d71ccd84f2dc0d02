#include "sync/records_db.h"

#include <sys/stat.h>

#include <sqlite3.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/dir_identity.h"
#include "sync/sync_world.h"

namespace tulvo::testing {
namespace {

// A database as a tulvo whose schema had no number left it: the tables of
// that time, an import's record and a sync's, and no user_version.
constexpr const char* unnumbered_schema =
    "CREATE TABLE directory(path TEXT NOT NULL);"
    "CREATE TABLE imported("
    " uid TEXT NOT NULL, recurrence TEXT NOT NULL, part INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL, written TEXT NOT NULL,"
    " PRIMARY KEY (uid, recurrence, part));"
    "CREATE TABLE synced("
    " vdir TEXT NOT NULL, uid TEXT NOT NULL, file TEXT NOT NULL,"
    " size INTEGER NOT NULL, mtime INTEGER NOT NULL, bytes_hash TEXT NOT NULL, vdir_hash TEXT NOT NULL,"
    " kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL, calendar_hash TEXT NOT NULL,"
    " PRIMARY KEY (vdir, uid));"
    "INSERT INTO imported VALUES ('dentist', '', 0, 0, 19900615, 8, '0123456789abcdef');"
    "INSERT INTO synced VALUES ('/v', 'phone-1', 'phone-1.ics', 10, 20, 'b', 'v', 1, 19900616, 0, 'c');";

class Records : public SyncWorld {
protected:
    void SetUp() override {
        SyncWorld::SetUp();
        real = dir.real_path();
        ASSERT_FALSE(real.empty());
        ASSERT_EQ(::mkdir((state + "/tulvo").c_str(), 0700), 0);
        // The directory's identity kept in it, as the first import keeps it.
        identity = data_dir_identity(real, dir.state_dir(), IdentityUse::keep);
        path = records_db_path(dir.state_dir(), identity);
    }

    // Runs SQL on the database file directly, as another program would.
    void sql(const std::string& text) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int status = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
        const std::string why = error != nullptr ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(status, SQLITE_OK) << why;
    }
    // One number the database answers.
    int number(const std::string& query) const {
        sqlite3* db = nullptr;
        sqlite3_stmt* s = nullptr;
        int value = -1;
        if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
        return value;
    }
    void make_unnumbered() const {
        sql(unnumbered_schema + std::string("INSERT INTO directory VALUES ('") + real + "');");
    }
    // The records an open finds, as "uid day place" lines.
    static std::vector<std::string> loaded(RecordsDb& db) {
        std::vector<std::string> out;
        ImportRecords records;
        SyncRecords synced;
        if (!db.load(records) || !db.load_sync("/v", synced)) return {"cannot be read: " + db.error()};
        for (const auto& [key, r] : records)
            out.push_back(key.uid + " " + std::to_string(r.day) + " " + std::to_string(r.place));
        for (const auto& [uid, r] : synced) out.push_back(uid + " " + std::to_string(r.day) + " " + r.file);
        return out;
    }

    std::string real, identity, path;
};

const std::vector<std::string> unnumbered_records = {"dentist 19900615 8", "phone-1 19900616 phone-1.ics"};

TEST_F(Records, ADatabaseWithoutANumberIsTheFirstSchemaAndKeepsItsRecords) {
    make_unnumbered();
    {
        RecordsDb db;
        ASSERT_TRUE(db.open(dir.state_dir(), real, true)) << db.error();
        EXPECT_EQ(loaded(db), unnumbered_records);
        ASSERT_TRUE(db.commit()) << db.error();
    }
    EXPECT_EQ(number("PRAGMA user_version"), RecordsDb().schema_version());
    RecordsDb again;
    ASSERT_TRUE(again.open(dir.state_dir(), real, false)) << again.error();
    EXPECT_EQ(loaded(again), unnumbered_records);
}

TEST_F(Records, ANewDatabaseHasTheProgramsNumber) {
    RecordsDb db;
    ASSERT_TRUE(db.open(dir.state_dir(), real, true)) << db.error();
    ASSERT_TRUE(db.put({"lunch", "", 0}, {RecordKind::notes, 19900620, 2, "h"}));
    ASSERT_TRUE(db.commit()) << db.error();
    EXPECT_EQ(number("PRAGMA user_version"), db.schema_version());
    EXPECT_EQ(number("SELECT count(*) FROM imported"), 1);
}

// The events' texts: a database of before has none (a reader's copy in
// memory upgraded, the file as it was), and gains them, per UID and
// occurrence, with its records kept.
TEST_F(Records, AnUpgradedDatabaseKeepsTheEventsTextsByUidAndOccurrence) {
    make_unnumbered();
    auto texts = [](RecordsDb& db) {
        ItemTexts items;
        std::vector<std::string> out;
        if (!db.load_items(items)) return std::vector<std::string>{"cannot be read: " + db.error()};
        for (const auto& [uid, parts] : items)
            for (const ItemText& t : parts) out.push_back(uid + " " + t.recurrence + " " + t.text);
        return out;
    };
    {
        RecordsDb reader;
        ASSERT_TRUE(reader.open(dir.state_dir(), real, false)) << reader.error();
        EXPECT_EQ(texts(reader), std::vector<std::string>{});
    }
    EXPECT_EQ(number("PRAGMA user_version"), 0);
    {
        RecordsDb db;
        ASSERT_TRUE(db.open(dir.state_dir(), real, true)) << db.error();
        ASSERT_TRUE(db.put_item("weekly", {"", "series"}) && db.put_item("weekly", {"20270308T100000", "moved"}) &&
                    db.put_item("weekly", {"", "series again"}) && db.put_item("lunch", {"", "lunch"}));
        ASSERT_TRUE(db.commit()) << db.error();
    }
    RecordsDb db;
    ASSERT_TRUE(db.open(dir.state_dir(), real, true)) << db.error();
    EXPECT_EQ(loaded(db), unnumbered_records);
    EXPECT_EQ(texts(db),
              (std::vector<std::string>{"lunch  lunch", "weekly  series again", "weekly 20270308T100000 moved"}));
    ASSERT_TRUE(db.remove_item("weekly"));
    EXPECT_EQ(texts(db), std::vector<std::string>{"lunch  lunch"});
}

// Two later versions of the schema, by steps of a test's own: an older
// database is upgraded in place, each step once and in order, the records
// kept; a step that fails leaves the database as it was.
TEST_F(Records, AnOlderDatabaseIsUpgradedStepByStepInOneTransaction) {
    const struct {
        const char* name;
        bool second_fails;
        bool write;
    } cases[] = {
        {"upgraded by an import", false, true},
        {"a step fails", true, true},
        {"read by a dry run: upgraded for it, not kept", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        make_unnumbered();
        std::vector<int> ran;
        SchemaSteps steps = {
            [&](sqlite3* db) {
                ran.push_back(1);
                return sqlite3_exec(db, "ALTER TABLE imported ADD COLUMN series TEXT NOT NULL DEFAULT ''", nullptr,
                                    nullptr, nullptr) == SQLITE_OK;
            },
            [&](sqlite3* db) {
                ran.push_back(2);
                return !c.second_fails && sqlite3_exec(db, "CREATE TABLE series(uid TEXT PRIMARY KEY)", nullptr,
                                                       nullptr, nullptr) == SQLITE_OK;
            },
        };
        {
            RecordsDb db(steps);
            ASSERT_EQ(db.schema_version(), 3);
            const bool opened = db.open(dir.state_dir(), real, c.write);
            EXPECT_EQ(ran, (std::vector<int>{1, 2}));
            if (c.second_fails) {
                EXPECT_FALSE(opened);
                EXPECT_EQ(db.error(), path + ": cannot be upgraded from schema 2");
                db.rollback();
            } else {
                ASSERT_TRUE(opened) << db.error();
                EXPECT_EQ(loaded(db), unnumbered_records);
                ASSERT_TRUE(db.commit()) << db.error();
            }
        }
        const bool kept = c.write && !c.second_fails;
        EXPECT_EQ(number("PRAGMA user_version"), kept ? 3 : 0);
        EXPECT_EQ(number("SELECT count(*) FROM series"), kept ? 0 : -1);
        EXPECT_EQ(number("SELECT count(*) FROM imported WHERE series = ''"), kept ? 1 : -1);
        EXPECT_EQ(number("SELECT count(*) FROM imported"), 1);
    }
}

TEST_F(Records, ADatabaseOfALaterSchemaIsRefused) {
    make_unnumbered();
    const int later = RecordsDb().schema_version() + 1;
    sql("PRAGMA user_version = " + std::to_string(later));
    for (const bool write : {true, false}) {
        RecordsDb db;
        EXPECT_FALSE(db.open(dir.state_dir(), real, write));
        EXPECT_EQ(db.error(), path + ": made by a newer tulvo (schema " + std::to_string(later) +
                                  "); this one reads up to " + std::to_string(db.schema_version()));
    }
    EXPECT_EQ(number("PRAGMA user_version"), later);
    EXPECT_EQ(number("SELECT count(*) FROM imported"), 1);
}

// Each commit that writes is counted in the database and beside it: a copy
// of the database from before the last two commits (as a backup of the
// file alone brings it back) is found two commits short, by a writer and
// a reader alike, until a commit counts on from there.
TEST_F(Records, ADatabaseThatLostCommitsIsFoundOut) {
    auto commit_one = [&](const std::string& uid) {
        RecordsDb db;
        ASSERT_TRUE(db.open(dir.state_dir(), real, true)) << db.error();
        ASSERT_TRUE(db.put({uid, "", 0}, {RecordKind::appointment, 19900615, 8, "h"}));
        ASSERT_TRUE(db.commit()) << db.error();
    };
    auto lost = [&](bool write) {
        RecordsDb db;
        EXPECT_TRUE(db.open(dir.state_dir(), real, write)) << db.error();
        return db.lost_commits();
    };
    commit_one("first");
    const std::string copy = read_file(path);
    EXPECT_EQ(lost(false), 0);
    commit_one("second");
    commit_one("third");
    EXPECT_EQ(lost(true), 0);
    write_file(path, copy);
    EXPECT_EQ(lost(false), 2);
    EXPECT_EQ(lost(true), 2);  // a commit that writes nothing counts nothing
    commit_one("again");
    EXPECT_EQ(lost(false), 0);
    EXPECT_EQ(number("SELECT count(*) FROM imported"), 2);
}

// A reader writes nothing anywhere: no log, no shared memory, no lock, not
// even for an older database, which it reads as the current schema.
TEST_F(Records, AReaderMakesNoFile) {
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "an older database" : "the current schema");
        for (const std::string& name : names(state + "/tulvo")) ::unlink((state + "/tulvo/" + name).c_str());
        if (older) {
            make_unnumbered();
        } else {
            RecordsDb db;
            ASSERT_TRUE(db.open(dir.state_dir(), real, true)) << db.error();
            ASSERT_TRUE(db.put({"dentist", "", 0}, {RecordKind::appointment, 19900615, 8, "0123456789abcdef"}));
            ASSERT_TRUE(db.commit()) << db.error();
        }
        const std::vector<std::string> before = names(state + "/tulvo");
        RecordsDb db;
        ASSERT_TRUE(db.open(dir.state_dir(), real, false)) << db.error();
        ImportRecords records;
        std::vector<PendingRow> pending;
        ASSERT_TRUE(db.load(records) && db.load_pending(pending)) << db.error();
        EXPECT_EQ(records.size(), 1u);
        EXPECT_EQ(names(state + "/tulvo"), before);
    }
}

// The records as a tulvo that named them by the directory's path left
// them (schema 2, no identity): a reader finds them where they lie and
// moves nothing; the first writer moves them over to the identity's name,
// with their count, and keys them; nothing is lost, nothing left behind.
TEST_F(Records, ADatabaseNamedByThePathIsMovedOverByTheFirstWriter) {
    const std::string old_path = path_keyed_records_db_path(dir.state_dir(), real);
    const std::string id_path = path;
    ASSERT_NE(old_path, id_path);
    path = old_path;  // where sql() writes
    make_unnumbered();
    sql("ALTER TABLE directory ADD COLUMN generation INTEGER NOT NULL DEFAULT 3;"
        "ALTER TABLE directory ADD COLUMN unsettled INTEGER NOT NULL DEFAULT 0;"
        "CREATE TABLE pending(uid TEXT NOT NULL, recurrence TEXT NOT NULL, part INTEGER NOT NULL,"
        " role INTEGER NOT NULL, kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL,"
        " written TEXT NOT NULL);"
        "CREATE TABLE left_alone(vdir TEXT NOT NULL, file TEXT NOT NULL, size INTEGER NOT NULL,"
        " mtime INTEGER NOT NULL, bytes_hash TEXT NOT NULL, why TEXT NOT NULL, PRIMARY KEY (vdir, file));"
        "PRAGMA user_version = 2;");
    write_file(records_count_path(path), "3\n");
    path = id_path;
    const std::vector<std::string> before = names(state + "/tulvo");
    {
        RecordsDb db;
        ASSERT_TRUE(db.open(dir.state_dir(), real, false)) << db.error();
        EXPECT_EQ(loaded(db), unnumbered_records);
        EXPECT_EQ(db.lost_commits(), 0);
    }
    EXPECT_EQ(names(state + "/tulvo"), before);
    {
        RecordsDb db;
        ASSERT_TRUE(db.open(dir.state_dir(), real, true)) << db.error();
        EXPECT_EQ(db.path(), path);
        EXPECT_EQ(loaded(db), unnumbered_records);
        EXPECT_EQ(db.lost_commits(), 0) << "the count moved with the database";
        ASSERT_TRUE(db.commit()) << db.error();
    }
    struct stat st;
    for (const std::string& gone : {old_path, old_path + "-wal", records_count_path(old_path)})
        EXPECT_NE(::stat(gone.c_str(), &st), 0) << gone;
    EXPECT_EQ(read_file(records_count_path(path)), "4\n");
    EXPECT_EQ(number("SELECT count(*) FROM directory WHERE identity = '" + identity + "'"), 1);
    RecordsDb again;
    ASSERT_TRUE(again.open(dir.state_dir(), real, false)) << again.error();
    EXPECT_EQ(loaded(again), unnumbered_records);
}

// The directory moved (mv): the same records, told the new path; a
// database of another identity under this one's name is refused.
TEST_F(Records, AMovedDirectoryKeepsItsRecordsAndAnotherDirectorysAreRefused) {
    {
        RecordsDb db;
        ASSERT_TRUE(db.open(dir.state_dir(), real, true)) << db.error();
        ASSERT_TRUE(db.put({"dentist", "", 0}, {RecordKind::appointment, 19900615, 8, "h"}));
        ASSERT_TRUE(db.commit()) << db.error();
    }
    const std::string moved = root + "/moved";
    ASSERT_EQ(::rename(data.c_str(), moved.c_str()), 0);
    {
        RecordsDb db;
        ASSERT_TRUE(db.open(dir.state_dir(), moved, true)) << db.error();
        EXPECT_EQ(db.path(), path);
        EXPECT_EQ(loaded(db), std::vector<std::string>{"dentist 19900615 8"});
        ASSERT_TRUE(db.commit()) << db.error();
    }
    EXPECT_EQ(number("SELECT count(*) FROM directory WHERE path = '" + moved + "'"), 1);
    sql("UPDATE directory SET identity = 'ffffffffffffffff'");
    for (const bool write : {true, false}) {
        RecordsDb db;
        EXPECT_FALSE(db.open(dir.state_dir(), moved, write));
        EXPECT_EQ(db.error(), path + ": holds the records of " + moved);
    }
}

// The pieces of one item (a series' occurrences, an event's days) are
// records of their own beside the item's whole one, from an older database
// too: each put, read back and removed alone.
TEST_F(Records, TheSyncKeepsAPieceOfAnItemEachAsARecordOfItsOwn) {
    make_unnumbered();
    const std::string occurrence = sync_key({"phone-1", "19900623T090000", 0}),
                      third_day = sync_key({"phone-1", "", 2});
    EXPECT_EQ(sync_key({"phone-1", "", 0}), "phone-1");
    for (const std::string& key : {occurrence, third_day}) {
        const ImportKey parts = sync_key_parts(key);
        EXPECT_EQ(sync_key(parts), key);
        EXPECT_EQ(parts.uid, "phone-1");
    }
    {
        RecordsDb db;
        ASSERT_TRUE(db.open(dir.state_dir(), real, true)) << db.error();
        SyncRecord r;
        r.file = "phone-1.ics";
        r.day = 19900623;
        ASSERT_TRUE(db.put_sync("/v", occurrence, r));
        r.day = 19900618;
        ASSERT_TRUE(db.put_sync("/v", third_day, r));
        ASSERT_TRUE(db.commit()) << db.error();
    }
    RecordsDb db;
    ASSERT_TRUE(db.open(dir.state_dir(), real, true)) << db.error();
    SyncRecords synced;
    ASSERT_TRUE(db.load_sync("/v", synced)) << db.error();
    std::vector<std::string> days;
    for (const auto& [key, r] : synced)
        days.push_back(std::to_string(r.day) + (key == occurrence  ? " occurrence"
                                                : key == third_day ? " third day"
                                                                   : " whole"));
    EXPECT_EQ(days, (std::vector<std::string>{"19900616 whole", "19900618 third day", "19900623 occurrence"}));
    ASSERT_TRUE(db.remove_sync("/v", third_day));
    ASSERT_TRUE(db.load_sync("/v", synced));
    EXPECT_EQ(synced.size(), 2u);
    EXPECT_EQ(synced.count("phone-1"), 1u);
    EXPECT_EQ(synced.count(occurrence), 1u);
}

}  // namespace
}  // namespace tulvo::testing
