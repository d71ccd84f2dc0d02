#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ical/ical_reader.h"
#include "sync/import_engine.h"
#include "sync/sync_world.h"

namespace tulvo::testing {
namespace {

std::string event(const std::string& uid, const std::string& start, const std::string& summary_line) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:19900601T080000Z\r\nDTSTART:" + start + "\r\n" + summary_line +
           "\r\nEND:VEVENT\r\n";
}

std::string calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

class ImportStream : public SyncWorld {
protected:
    void SetUp() override {
        SyncWorld::SetUp();
        write_data("MODEL.APT", sheet_file(template_lines()));
    }

    struct Run {
        ImportResult result;
        std::vector<std::string> lines;
        std::vector<std::string> told_read;  // what the engine said of the input before its lines
    };
    Run import(const std::string& ics, const IcalWindow& window) {
        IcalTextInput input(ics);
        KeptReport report;
        ImportEngine engine(dir, report);
        Run run;
        run.result = engine.run(input, window, false, [&](const IcalResult& read) {
            run.told_read.push_back(read.ok ? "read, lines so far " + std::to_string(report.lines.size()) : "?");
        });
        run.lines = report.lines;
        return run;
    }
};

// The occurrences are placed as they come; what is not taken is told after
// them, the components not events first, then those outside the window, as
// for a file read whole; the engine hears of the read before any line.
TEST_F(ImportStream, OccurrencesAsTheyComeThenWhatIsNotTakenInTheOrderOfAWholeRead) {
    const std::string ics = calendar(
        "BEGIN:VTODO\r\nUID:milk\r\nDTSTAMP:19900601T080000Z\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n" +
        event("late", "19910101T090000", "SUMMARY:Too late") + event("dentist", "19900615T100000", "SUMMARY:Dentist") +
        "BEGIN:VJOURNAL\r\nUID:notes\r\nDTSTAMP:19900601T080000Z\r\nSUMMARY:Diary\r\nEND:VJOURNAL\r\n" +
        event("call", "19900615T140000", "SUMMARY:Call"));
    IcalWindow window;
    window.to = 19901231;
    const Run run = import(ics, window);
    ASSERT_TRUE(run.result.read.ok) << run.result.read.error;
    EXPECT_EQ(run.told_read, std::vector<std::string>{"read, lines so far 0"});
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "done: imported 1990-06-15 10:00 am   Dentist", "done: imported 1990-06-15 2:00 pm   Call",
                             "kept: skipped to-do: Buy milk", "kept: skipped journal entry: Diary",
                             "kept: skipped event outside the window: Too late"}));
    EXPECT_EQ(run.result.counts.imported, 2);
    EXPECT_EQ(run.result.counts.outside, 1);
    EXPECT_EQ(run.result.counts.not_events, 2);
    EXPECT_EQ(names(data), (std::vector<std::string>{"MODEL.APT", "TULVO.ID", "app06-15.90"}));
}

// A component libical cannot read, met after an event was placed: nothing
// of the file is taken, nor told, and no records are made.
TEST_F(ImportStream, AFileDamagedAfterItsFirstEventTakesNothingAndTellsNothing) {
    const std::string ics = calendar(event("dentist", "19900615T100000", "SUMMARY:Dentist") +
                                     event("call", "19900616T140000", "SUMMARY;=x:Call"));
    const Run run = import(ics, IcalWindow{});
    EXPECT_FALSE(run.result.read.ok);
    EXPECT_NE(run.result.read.error.find("line "), std::string::npos) << run.result.read.error;
    EXPECT_TRUE(run.told_read.empty());
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(run.result.counts.imported, 0);
    EXPECT_EQ(names(data), std::vector<std::string>{"MODEL.APT"});
    EXPECT_TRUE(std::filesystem::is_empty(state));
}

}  // namespace
}  // namespace tulvo::testing
