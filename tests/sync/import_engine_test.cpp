#include "sync/import_engine.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ical/ical_reader.h"
#include "sync/records_db.h"
#include "sync/sync_world.h"

namespace tulvo::testing {
namespace {

// A dentist at 10:00 with a display alarm, a holiday the day after, a to-do.
constexpr const char* fixture =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
    "BEGIN:VEVENT\r\nUID:dentist\r\nDTSTAMP:19900601T080000Z\r\nDTSTART:19900615T100000\r\n"
    "SUMMARY:Dentist\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Dentist\r\nTRIGGER:-PT10M\r\n"
    "END:VALARM\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:holiday\r\nDTSTAMP:19900601T080000Z\r\nDTSTART;VALUE=DATE:19900616\r\n"
    "SUMMARY:Holiday\r\nEND:VEVENT\r\n"
    "BEGIN:VTODO\r\nUID:milk\r\nDTSTAMP:19900601T080000Z\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";

class ImportEngineTest : public SyncWorld {
protected:
    void SetUp() override {
        SyncWorld::SetUp();
        write_data("MODEL.APT", sheet_file(template_lines()));
    }

    struct Run {
        ImportResult result;
        std::vector<std::string> lines;
    };
    Run import(bool dry_run = false) {
        const IcalRead read = read_ical(fixture, IcalWindow{});
        EXPECT_TRUE(read.ok) << read.error;
        KeptReport report;
        ImportEngine engine(dir, report);
        Run run{engine.run(read, dry_run), {}};
        run.lines = report.lines;
        return run;
    }
    static std::string counts(const ImportResult& r) {
        const ImportCounts& c = r.counts;
        return std::to_string(c.imported) + " imported, " + std::to_string(c.updated) + " updated, " +
               std::to_string(c.unchanged) + " unchanged, " + std::to_string(c.no_room) + " no room, " +
               std::to_string(c.not_events) + " not events" + (r.write_failed || r.stopped ? ", failed" : "");
    }
    ino_t inode(const std::string& name) const {
        struct stat st {};
        return ::stat((data + "/" + name).c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // Friday 15 June 1990 with the dentist at 10:00 (line 8, the template's
    // line of that time), and the holiday in the 16th's first note line.
    static std::string dentist_sheet(const std::string& text) {
        std::vector<std::string> lines = template_lines();
        lines[0] = "FRIDAY  6-15-90";
        lines[8] = "10:00 am" + cp437("|y|") + text;
        return sheet_file(lines);
    }
    const std::string june = month_file(1990, 6, {{16, {"Holiday", "", ""}}});
};

TEST_F(ImportEngineTest, ImportsThenFindsEverythingInPlaceThenKeepsWhatTheUserEdited) {
    const Run first = import();
    EXPECT_EQ(first.lines,
              (std::vector<std::string>{"done: imported 1990-06-15 10:00 am y Dentist",
                                        "done: imported 1990-06-16 notes: Holiday", "kept: skipped to-do: Buy milk"}));
    EXPECT_EQ(counts(first.result), "2 imported, 0 updated, 0 unchanged, 0 no room, 1 not events");
    EXPECT_EQ(names(data), (std::vector<std::string>{"CAL6.90", "MODEL.APT", "TULVO.ID", "app06-15.90"}));
    EXPECT_EQ(read_data("app06-15.90"), dentist_sheet("Dentist"));
    EXPECT_EQ(read_data("CAL6.90"), june);

    // Again: all in place, no file written anew.
    const ino_t sheet = inode("app06-15.90"), month = inode("CAL6.90");
    const Run again = import();
    EXPECT_EQ(again.lines, (std::vector<std::string>{"kept: skipped to-do: Buy milk"}));
    EXPECT_EQ(counts(again.result), "0 imported, 0 updated, 2 unchanged, 0 no room, 1 not events");
    EXPECT_EQ(inode("app06-15.90"), sheet);
    EXPECT_EQ(inode("CAL6.90"), month);

    // The user changed the dentist's line: it stays as the user left it, and
    // the report shows it so.
    write_data("app06-15.90", dentist_sheet("Dentist moved to 11"));
    const Run edited = import();
    EXPECT_EQ(edited.lines, (std::vector<std::string>{"kept: kept 1990-06-15 line 9: edited in the calendar since it "
                                                      "was imported; left as it is (10:00 am y Dentist moved to 11)",
                                                      "kept: skipped to-do: Buy milk"}));
    EXPECT_EQ(counts(edited.result), "0 imported, 0 updated, 2 unchanged, 0 no room, 1 not events");
    EXPECT_EQ(read_data("app06-15.90"), dentist_sheet("Dentist moved to 11"));
    EXPECT_EQ(read_data("CAL6.90"), june);
}

// Run on a file of its own: the lines the engine told, and the counts.
std::vector<std::string> import_text(const DataDir& dir, const std::string& ics, ImportCounts& counts) {
    const IcalRead read = read_ical(ics, IcalWindow{});
    EXPECT_TRUE(read.ok) << read.error;
    KeptReport report;
    ImportEngine engine(dir, report);
    counts = engine.run(read, false).counts;
    return report.lines;
}

std::string vevent(const std::string& uid, const std::string& start, const std::string& summary, bool alarm) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:19900601T080000Z\r\nDTSTART" +
           (start.size() == 8 ? ";VALUE=DATE:" : ":") + start + "\r\nSUMMARY:" + summary + "\r\n" +
           (alarm ? "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n" : "") +
           "END:VEVENT\r\n";
}

TEST_F(ImportEngineTest, EventsLandInTimeOrderRecordsFollowMovedLinesAndCutWordsAreSaid) {
    // The 17th: every line taken but the template's 9:00 and 12:00.
    std::vector<std::string> busy = template_lines();
    busy[0] = "SUNDAY  6-17-90";
    for (int line = 4; line < 25; ++line)
        if (line != 6 && line != 12) busy[line] = slot_time(line) + cp437("| |") + "Busy " + std::to_string(line);
    write_data("app06-17.90", sheet_file(busy));
    // The 16th: two of its three note lines written.
    write_data("CAL6.90", month_file(1990, 6, {{16, {"Ferien", "", "Packen"}}}));
    const std::string long_summary = "Board meeting with the regional managers about the budget of the coming year";
    const std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" +
                            vevent("late", "19900615T233000", "Night train", true) +
                            vevent("early", "19900615T084500", "Early call", false) +
                            vevent("tea", "19900615T143000", "Tea", true) +
                            vevent("board", "19900615T100000", long_summary, false) +
                            vevent("standup", "19900617T120000", "Standup", false) +
                            vevent("train", "19900617T233000", "Train home", false) +
                            vevent("ski", "19900616", "Skiurlaub \xC3\x96sterreich", false) + "END:VCALENDAR\r\n";
    const std::string kept = long_summary.substr(0, long_summary.rfind(' ', 67));
    ImportCounts c;
    EXPECT_EQ(import_text(dir, ics, c), (std::vector<std::string>{
                                            "done: imported 1990-06-15 11:30 pm y Night train",
                                            "done: imported 1990-06-15 8:45 am   Early call",
                                            "done: imported 1990-06-15 2:30 pm y Tea",
                                            "done: imported 1990-06-15 10:00 am   " + kept,
                                            "kept: cut 1990-06-15 10:00 am: " + long_summary + ": kept '" + kept +
                                                "', cut '" + long_summary.substr(kept.size() + 1) + "'",
                                            "done: imported 1990-06-17 12:00 pm   Standup",
                                            "done: imported 1990-06-17 11:30 pm   Train home",
                                            "done: imported 1990-06-16 notes: Skiurlaub",
                                            "kept: cut 1990-06-16 notes: " + std::string("Skiurlaub \x99sterreich") +
                                                ": kept 'Skiurlaub', cut '" + "\x99sterreich" + "'",
                                        }));
    EXPECT_EQ(c.imported, 7);
    EXPECT_EQ(c.cut, 2);
    EXPECT_EQ(c.no_room, 0);

    std::vector<std::string> day = template_lines();
    day[0] = "FRIDAY  6-15-90";
    day[5] = " 8:45 am" + cp437("| |") + "Early call";
    day[8] = "10:00 am" + cp437("| |") + kept;
    day[17] = " 2:30 pm" + cp437("|y|") + "Tea";
    day[24] = "11:30 pm" + cp437("|y|") + "Night train";
    EXPECT_EQ(read_data("app06-15.90"), sheet_file(day));
    // The free 9:00 line moved to the end for the train; the lines below it,
    // the standup with them, moved up by one.
    std::vector<std::string> moved = busy;
    moved.erase(moved.begin() + 6);
    moved[11] = "12:00 pm" + cp437("| |") + "Standup";
    moved.push_back("11:30 pm" + cp437("| |") + "Train home");
    EXPECT_EQ(read_data("app06-17.90"), sheet_file(moved));
    EXPECT_EQ(read_data("CAL6.90"), month_file(1990, 6, {{16, {"Ferien", "Skiurlaub", "Packen"}}}));

    // Again: the records followed their lines, nothing is placed twice.
    EXPECT_EQ(import_text(dir, ics, c), (std::vector<std::string>{}));
    EXPECT_EQ(c.unchanged, 7);
    EXPECT_EQ(c.imported + c.updated + c.cut, 0);
    EXPECT_EQ(read_data("app06-17.90"), sheet_file(moved));
}

TEST_F(ImportEngineTest, ADryRunTellsAllAndWritesNothing) {
    const Run run = import(true);
    EXPECT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(counts(run.result), "2 imported, 0 updated, 0 unchanged, 0 no room, 1 not events");
    EXPECT_EQ(names(data), (std::vector<std::string>{"MODEL.APT"}));
    EXPECT_EQ(names(state), (std::vector<std::string>{}));
    // Nothing recorded: the real import finds nothing in place.
    EXPECT_EQ(counts(import().result), "2 imported, 0 updated, 0 unchanged, 0 no room, 1 not events");
}

// A run that moved the dentist from the 15th to the 16th was killed after
// its records' commit (the new record, what undoes it, the old line to
// clear) and before all its files were in place: each of the four states
// its two files can be in.  The next run settles the rows by what the files hold,
// and every case ends with the dentist once, on the 16th, and its record
// there: a further run finds it unchanged.
TEST_F(ImportEngineTest, ARunStoppedBeforeItsFilesWereInPlaceIsSettledByTheNextOne) {
    const std::string on_15th =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:dentist\r\n"
        "DTSTAMP:19900601T080000Z\r\nDTSTART:19900615T100000\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    std::string on_16th = on_15th;
    on_16th.replace(on_16th.find("19900615T"), 8, "19900616");
    auto sheet = [](const char* header, const std::string& text) {
        std::vector<std::string> lines = template_lines();
        lines[0] = header;
        if (!text.empty()) lines[8] = "10:00 am" + cp437("| |") + text;
        return sheet_file(lines);
    };
    const std::string dentist_15 = sheet("FRIDAY  6-15-90", "Dentist"), cleared_15 = sheet("FRIDAY  6-15-90", "");
    const std::string dentist_16 = sheet("SATURDAY  6-16-90", "Dentist");
    auto run = [&](const std::string& ics) {
        KeptReport report;
        ImportEngine engine(dir, report);
        const ImportResult result = engine.run(read_ical(ics, IcalWindow{}), false);
        EXPECT_FALSE(result.write_failed || result.stopped || result.records_behind)
            << ::testing::PrintToString(report.lines);
        return report.lines;
    };
    const struct {
        const char* name;
        bool moved_in, given_back;
        std::vector<std::string> told;
    } cases[] = {
        {"neither file in place", false, false, {"done: updated 1990-06-16 10:00 am   Dentist"}},
        {"the new sheet in place", true, false, {}},
        {"the old line given back", false, true, {"done: imported 1990-06-16 10:00 am   Dentist"}},
        {"both in place", true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : names(data))
            if (name != "MODEL.APT") std::filesystem::remove(data + "/" + name);
        std::filesystem::remove_all(state + "/tulvo");
        run(on_15th);
        ASSERT_EQ(read_data("app06-15.90"), dentist_15);
        {
            RecordsDb db;
            ASSERT_TRUE(db.open(dir.state_dir(), dir.real_path(), true)) << db.error();
            const ImportKey key{"dentist", "", 0};
            const std::string line = "10:00 am" + cp437("| |") + "Dentist";
            ASSERT_TRUE(db.put(key, {RecordKind::appointment, 19900616, 8, content_hash(line)}));
            ASSERT_TRUE(db.put_pending(
                {key, PendingRow::Role::undo, {RecordKind::appointment, 19900615, 8, content_hash(line)}}));
            ASSERT_TRUE(db.put_pending(
                {key, PendingRow::Role::clear, {RecordKind::appointment, 19900615, 8, content_hash(line)}}));
            ASSERT_TRUE(db.set_unsettled(true));
            ASSERT_TRUE(db.commit()) << db.error();
        }
        if (c.moved_in) write_data("app06-16.90", dentist_16);
        if (c.given_back) write_data("app06-15.90", cleared_15);
        EXPECT_EQ(run(on_16th), c.told);
        EXPECT_EQ(read_data("app06-15.90"), cleared_15);
        EXPECT_EQ(read_data("app06-16.90"), dentist_16);
        EXPECT_EQ(run(on_16th), std::vector<std::string>{});
        RecordsDb db;
        std::vector<PendingRow> left;
        ASSERT_TRUE(db.open(dir.state_dir(), dir.real_path(), false) && db.load_pending(left)) << db.error();
        EXPECT_TRUE(left.empty());
        EXPECT_EQ(db.unsettled(), 0);
    }
}

// Lines that stand in the calendar without a record (a database lost, or
// made anew) are linked to their events, and so are the notes: nothing is
// placed a second time, nothing written.
TEST_F(ImportEngineTest, EventsAlreadyInTheCalendarWithoutRecordsAreLinked) {
    import();
    const std::string sheet = read_data("app06-15.90"), month = read_data("CAL6.90");
    std::filesystem::remove_all(state + "/tulvo");
    const Run again = import();
    EXPECT_EQ(again.lines,
              (std::vector<std::string>{"kept: linked 1990-06-15 line 9: 10:00 am y Dentist: already in the calendar",
                                        "kept: linked 1990-06-16 notes: Holiday: already in the calendar",
                                        "kept: skipped to-do: Buy milk"}));
    EXPECT_EQ(counts(again.result), "0 imported, 0 updated, 2 unchanged, 0 no room, 1 not events");
    EXPECT_EQ(read_data("app06-15.90"), sheet);
    EXPECT_EQ(read_data("CAL6.90"), month);
    EXPECT_EQ(import().lines, (std::vector<std::string>{"kept: skipped to-do: Buy milk"}));
}

// The text of every event whose lines the import placed, as it came, by
// UID and occurrence; a UID's texts replaced whole by the next import.
std::map<std::string, std::vector<std::string>> kept_texts(const DataDir& dir) {
    RecordsDb db;
    ItemTexts items;
    EXPECT_TRUE(db.open(dir.state_dir(), dir.real_path(), false) && db.load_items(items)) << db.error();
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [uid, texts] : items)
        for (const ItemText& t : texts)
            out[uid].push_back(t.recurrence + ": " + t.text.substr(t.text.find("BEGIN:VEVENT")));
    return out;
}

TEST_F(ImportEngineTest, EachEventsTextIsKeptAsItCameAndReplacedByTheNextImport) {
    const std::string series =
        "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:19900601T080000Z\r\nDTSTART:19900611T090000\r\n"
        "RRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Weekly\r\nLOCATION:Room 4\r\nEND:VEVENT\r\n";
    const std::string moved =
        "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:19900601T080000Z\r\n"
        "RECURRENCE-ID:19900618T090000\r\nDTSTART:19900618T120000\r\nSUMMARY:Weekly\r\n"
        "END:VEVENT\r\n";
    const std::string far = vevent("far", "20300101T090000", "Outside", false);
    auto run = [&](const std::string& body, bool dry_run = false) {
        const IcalRead read =
            read_ical("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n",
                      IcalWindow{0, 20291231, 0, 20291231}, IcalTexts::kept);
        KeptReport report;
        ImportEngine engine(dir, report);
        EXPECT_FALSE(engine.run(read, dry_run).write_failed);
    };
    run(series + moved + far, true);
    EXPECT_TRUE(kept_texts(dir).empty());
    // The event outside the window placed nothing: no text of it.
    run(series + moved + far);
    EXPECT_EQ(
        kept_texts(dir),
        (std::map<std::string, std::vector<std::string>>{
            {"weekly", {": " + series + "END:VCALENDAR\r\n", "19900618T090000: " + moved + "END:VCALENDAR\r\n"}}}));
    // The same file again changes nothing: no commit, no file touched.
    auto stamps = [&] {
        std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> out;
        for (const auto& e : std::filesystem::directory_iterator(state + "/tulvo"))
            out[e.path().filename().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
        return out;
    };
    const auto before = stamps();
    run(series + moved + far);
    EXPECT_EQ(stamps(), before);
    // The occurrence of its own is gone from the file: from the records too.
    run(series);
    EXPECT_EQ(kept_texts(dir),
              (std::map<std::string, std::vector<std::string>>{{"weekly", {": " + series + "END:VCALENDAR\r\n"}}}));
}

// An event the sync placed (a record of the sync with its UID, naming a
// line that holds what the sync wrote) is the same event when a file
// brings it: linked, and changed where it stands, never placed twice.
TEST_F(ImportEngineTest, AnEventTheSyncPlacedIsLinkedAndChangedOnItsOwnLine) {
    std::vector<std::string> lines = template_lines();
    lines[0] = "FRIDAY  6-15-90";
    lines[12] = "12:00 pm" + cp437("| |") + "Lunch";
    write_data("app06-15.90", sheet_file(lines));
    {
        RecordsDb db;
        ASSERT_TRUE(db.open(dir.state_dir(), dir.real_path(), true)) << db.error();
        SyncRecord r;
        r.file = "lunch.ics";
        r.kind = RecordKind::appointment;
        r.day = 19900615;
        r.place = 12;
        r.calendar_hash = content_hash(lines[12]);
        ASSERT_TRUE(db.put_sync(vdir, "lunch", r));
        ASSERT_TRUE(db.commit()) << db.error();
    }
    auto run = [&](const std::string& start, const std::string& summary) {
        ImportCounts counts;
        return import_text(dir,
                           "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" +
                               vevent("lunch", start, summary, false) + "END:VCALENDAR\r\n",
                           counts);
    };
    EXPECT_EQ(run("19900615T120000", "Lunch"),
              (std::vector<std::string>{"kept: linked 1990-06-15 line 13: placed by the sync already"}));
    EXPECT_EQ(read_data("app06-15.90"), sheet_file(lines));
    EXPECT_EQ(run("19900615T123000", "Lunch with Ann"),
              (std::vector<std::string>{"done: updated 1990-06-15 12:30 pm   Lunch with Ann"}));
    lines[12] = "12:30 pm" + cp437("| |") + "Lunch with Ann";
    EXPECT_EQ(read_data("app06-15.90"), sheet_file(lines));
}

TEST_F(ImportEngineTest, ADataDirectoryThatIsNotThereStopsAtOnce) {
    dir = DataDir(root + "/none", state + "/tulvo");
    const Run run = import();
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"failed: the data directory " + root + "/none/: No such file or directory"}));
    EXPECT_TRUE(run.result.stopped);
    EXPECT_EQ(names(state), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace tulvo::testing
