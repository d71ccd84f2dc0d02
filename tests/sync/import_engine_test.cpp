#include "sync/import_engine.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ical/ical_reader.h"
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
    EXPECT_EQ(names(data), (std::vector<std::string>{"CAL6.90", "MODEL.APT", "app06-15.90"}));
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

TEST_F(ImportEngineTest, ADryRunTellsAllAndWritesNothing) {
    const Run run = import(true);
    EXPECT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(counts(run.result), "2 imported, 0 updated, 0 unchanged, 0 no room, 1 not events");
    EXPECT_EQ(names(data), (std::vector<std::string>{"MODEL.APT"}));
    EXPECT_EQ(names(state), (std::vector<std::string>{}));
    // Nothing recorded: the real import finds nothing in place.
    EXPECT_EQ(counts(import().result), "2 imported, 0 updated, 0 unchanged, 0 no room, 1 not events");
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
