// Shared test fixture: a MemoryConsole as the active console, every global
// the screens share back at its start-of-run value, and a fresh data
// directory named by TULVO.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_console.h"

namespace tulvo::testing {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Selects the colour set for the console's mode (3 unless a test changes it).
    void use_colours();

    std::string data_path(const std::string& name) const { return data_dir + "/" + name; }
    std::string read_data(const std::string& name) const;  // "" when absent
    bool data_exists(const std::string& name) const;
    void write_data(const std::string& name, const std::string& bytes) const;

    MemoryConsole con;
    std::string data_dir;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A 77-character grid line written as the file holds it, from a string where
// '|' stands for byte 0xB3 and '-' for 0xC4 (and likewise for other tests).
std::string cp437(const std::string& text);

}  // namespace tulvo::testing
