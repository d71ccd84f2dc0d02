// The tests of the exchange: a data directory, a state directory and a
// vdir of their own under /tmp, handed to the engines as the DataDir the
// program makes where it starts, and a report that keeps what it was told.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "store/data_dir.h"
#include "support/fixture.h"
#include "sync/report.h"

namespace tulvo::testing {

// What an engine told, a line each, with its kind in front: "done: ...",
// "kept: ...", "failed: ...".
class KeptReport : public Report {
public:
    void done(std::string_view line) override { lines.push_back("done: " + std::string(line)); }
    void kept(std::string_view line) override { lines.push_back("kept: " + std::string(line)); }
    void failed(std::string_view what) override { lines.push_back("failed: " + std::string(what)); }
    std::vector<std::string> lines;
};

// The files as the calendar writes them, built here from the layout of the
// formats.  The day sheet template of these tests: headings, then lines
// 4-24 from 8:00 am on, half-hourly, without text.
inline std::string slot_time(int line) {
    const int minutes = 8 * 60 + (line - 4) * 30, hour = minutes / 60;
    char text[16];
    std::snprintf(text, sizeof text, "%2d:%02d %cm", (hour + 11) % 12 + 1, minutes % 60, hour < 12 ? 'a' : 'p');
    return text;
}
inline std::vector<std::string> template_lines() {
    std::vector<std::string> lines = {"TEMPLATE", cp437(" Time|am|A| Appointment"), cp437("     |pm| |"),
                                      cp437(std::string(78, '-'))};
    for (int line = 4; line < 25; ++line) lines.push_back(slot_time(line) + cp437("| |"));
    return lines;
}
// A sheet's file: every line padded to 78, CR LF, a closing Ctrl-Z.
inline std::string sheet_file(const std::vector<std::string>& lines) {
    std::string out;
    for (std::string line : lines) {
        line.resize(78, ' ');
        out += line + "\r\n";
    }
    return out + "\x1a";
}
// A month's file: six weeks of four lines of seven cells, Sunday first; a
// day's number and a rule, then its three note lines, each after a rule.
inline std::string month_file(int year, unsigned month, const std::map<int, std::vector<std::string>>& notes) {
    namespace chrono = std::chrono;
    const chrono::year_month ym{chrono::year{year}, chrono::month{month}};
    const int first = static_cast<int>(chrono::weekday{chrono::sys_days{ym / 1}}.c_encoding());
    const int length = static_cast<int>(static_cast<unsigned>((ym / chrono::last).day()));
    std::string out;
    for (int week = 0; week < 6; ++week)
        for (int j = 0; j < 4; ++j) {
            for (int weekday = 0; weekday < 7; ++weekday) {
                const int day = week * 7 + weekday + 1 - first;
                const bool in_month = day >= 1 && day <= length;
                if (j == 0) {
                    out += (in_month ? (day < 10 ? " " : "") + std::to_string(day) : "  ") + cp437("---------");
                    continue;
                }
                const auto found = notes.find(day);
                std::string text = in_month && found != notes.end() ? found->second.at(j - 1) : "";
                text.resize(10, ' ');
                out += cp437("|") + text;
            }
            out += "\r\n";
        }
    return out;
}

class SyncWorld : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tulvo-sync-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        root = templ;
        data = root + "/d";
        state = root + "/s";
        vdir = root + "/v";
        for (const std::string& made : {data, state, vdir}) ASSERT_EQ(::mkdir(made.c_str(), 0700), 0);
        // As TULVO and XDG_STATE_HOME would name them; no shipped template
        // or spec.day: only the test's own files.
        dir = DataDir(data, state + "/tulvo");
    }

    void TearDown() override {
        dir = DataDir();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string read_data(const std::string& name) const { return read_file(data + "/" + name); }
    void write_data(const std::string& name, const std::string& bytes) const { write_file(data + "/" + name, bytes); }
    // The names in a directory, sorted.
    static std::vector<std::string> names(const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string root, data, state, vdir;
    DataDir dir;
};

}  // namespace tulvo::testing
