// The notifier's tests: a temporary state directory (XDG_STATE_HOME) and
// data directory, the local time zone UTC so that moments are plain
// numbers, and the environment put back afterwards.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/data_dir.h"

namespace tulvo::testing {

class AlarmDirs : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"HOME", "XDG_STATE_HOME", "TULVO", "TZ", "PATH", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
        std::string templ = (std::filesystem::temp_directory_path() / "tulvo-notifier-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root = templ;
        data = root / "data";
        std::filesystem::create_directories(data);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::unsetenv("TULVO");
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // As tulvo-alarm's main makes it from XDG_STATE_HOME, TULVO unset.
        dir = DataDir("", state_dir().string());
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        ::tzset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The moment of a UTC date and time, "1990-06-15 10:00:02".
    static std::time_t at(const char* when) {
        std::tm t{};
        ::strptime(when, "%Y-%m-%d %H:%M:%S", &t);
        return ::timegm(&t);
    }

    std::filesystem::path state_dir() const { return root / "state" / "tulvo"; }
    DataDir dir;

    void write_state(const std::string& text) const {
        std::filesystem::create_directories(state_dir());
        std::ofstream(state_dir() / "alarm", std::ios::binary) << text;
    }

    // The state the calendar writes for an alarm at `time` set on 15 June
    // 1990, for this data directory.
    void arm(const std::string& time) const { write_state(time + "\narmed 1990-06-15\ndata " + data.string() + "\n"); }

    // A day sheet as the calendar saves it: `appointments` are lines 4 on,
    // with '|' for the column separator (byte 0xB3); every line padded to
    // 78 characters, CR LF, a closing Ctrl-Z.
    void write_sheet(const std::string& name, const std::vector<std::string>& appointments) const {
        std::string bytes;
        for (int i = 0; i < 25; ++i) {
            std::string line = i >= 4 && i - 4 < static_cast<int>(appointments.size()) ? appointments[i - 4] : "";
            for (char& c : line)
                if (c == '|') c = static_cast<char>(0xB3);
            line.resize(78, ' ');
            bytes += line + "\r\n";
        }
        bytes += '\x1A';
        std::ofstream(data / name, std::ios::binary) << bytes;
    }

    std::filesystem::path root, data;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tulvo::testing
