#include "screen/colours.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tulvo {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes current() {
    return {colours.attr_normal, colours.attr_highlight, colours.attr_popup, colours.attr_popup_highlight};
}

Bytes stored() {
    const StoredColours& s = stored_colours;
    return {s.MNORM, s.MREVR, s.MPNORM, s.MPREVR, s.CNORM, s.CREVR, s.CPNORM, s.CPREVR};
}

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void start_up(const DataDir& dir) {
    VideoMode mode = get_video_mode();
    load_colours(dir);
    select_colour_set(mode);
}

struct StartCase {
    const char* name;
    VideoMode mode;
    bool with_file;
    Bytes expected;  // normal, highlighted, pop-up normal, pop-up highlighted
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class ColourStart : public testing::ScreenTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ColourStart, SelectsTheSetForTheDisplay) {
    const StartCase& c = GetParam();
    con.mode = c.mode;
    if (c.with_file) write_data(colour_file_name, as_string({1, 2, 3, 4, 5, 6, 7, 8}));
    start_up(dir);
    EXPECT_EQ(current(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColourStart,
    ::testing::Values(StartCase{"NoFileColour", VideoMode::colour, false, {0x1F, 0x67, 0x70, 0x07}},
                      StartCase{"NoFileMono", VideoMode::monochrome, false, {0x07, 0x70, 0x07, 0x70}},
                      StartCase{"FileColour", VideoMode::colour, true, {5, 6, 7, 8}},
                      StartCase{"FileMono", VideoMode::monochrome, true, {1, 2, 3, 4}}),
    [](const auto& p) { return std::string(p.param.name); });

using ColourFile = testing::ScreenTest;

TEST_F(ColourFile, ShortFileChangesOnlyTheBytesItHolds) {
    write_data(colour_file_name, as_string({0x11, 0x22, 0x33}));
    load_colours(dir);
    EXPECT_EQ(stored(), (Bytes{0x11, 0x22, 0x33, 0x70, 0x1F, 0x67, 0x70, 0x07}));
}

TEST_F(ColourFile, EveryByteIsDataAndNothingPastTheEighthIsRead) {
    const Bytes bytes{0x1A, 0x0D, 0x0A, 0x1A, 0x0D, 0x0D, 0x00, 0x1A};
    write_data(colour_file_name, as_string(bytes) + "\x55\x66");
    load_colours(dir);
    EXPECT_EQ(stored(), bytes);
}

struct SaveCase {
    const char* name;
    VideoMode mode;
    bool earlier_file;  // 01..08 read at start-up
    Bytes expected;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class ColourSave : public testing::ScreenTest, public ::testing::WithParamInterface<SaveCase> {};

// The current four go to the half of the display in use; the other half
// travels unchanged from what was loaded.
TEST_P(ColourSave, WritesTheSaveTable) {
    const SaveCase& c = GetParam();
    con.mode = c.mode;
    if (c.earlier_file) write_data(colour_file_name, as_string({1, 2, 3, 4, 5, 6, 7, 8}));
    start_up(dir);
    colours =
        ColourScheme{.attr_popup = 0x33, .attr_highlight = 0x22, .attr_popup_highlight = 0x44, .attr_normal = 0x11};
    const Bytes before = stored();
    EXPECT_TRUE(save_colours(dir));
    EXPECT_EQ(read_data(colour_file_name), as_string(c.expected));
    EXPECT_EQ(stored(), before);  // saving leaves the stored defaults alone
    EXPECT_EQ(std::filesystem::directory_iterator(data_dir)->path().filename(), colour_file_name);
    EXPECT_EQ(data_files().size(), 1u);  // no temporary left
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColourSave,
    ::testing::Values(
        SaveCase{"ColourNoFile", VideoMode::colour, false, {0x07, 0x70, 0x07, 0x70, 0x11, 0x22, 0x33, 0x44}},
        SaveCase{"ColourWithFile", VideoMode::colour, true, {1, 2, 3, 4, 0x11, 0x22, 0x33, 0x44}},
        SaveCase{"MonoNoFile", VideoMode::monochrome, false, {0x11, 0x22, 0x33, 0x44, 0x1F, 0x67, 0x70, 0x07}},
        SaveCase{"MonoWithFile", VideoMode::monochrome, true, {0x11, 0x22, 0x33, 0x44, 5, 6, 7, 8}}),
    [](const auto& p) { return std::string(p.param.name); });

// A write that fails half-way (here: no file may grow past 0 bytes) must leave
// the colours of the previous save in place, and say so.
TEST_F(ColourFile, FailedSaveKeepsTheOldFile) {
    const std::string old = as_string({1, 2, 3, 4, 5, 6, 7, 8});
    write_data(colour_file_name, old);
    start_up(dir);
    colours.attr_normal = 0x4E;

    bool written;
    {
        testing::FileSizeLimit limit(0);
        ASSERT_TRUE(limit.active());
        written = save_colours(dir);
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(read_data(colour_file_name), old);
    EXPECT_EQ(data_files().size(), 1u);
    EXPECT_EQ(colours.attr_normal, 0x4E);  // the current colours stay in effect
}

TEST_F(ColourFile, UncreatableFileIsPassedOverInSilence) {
    std::filesystem::create_directory(data_path(colour_file_name));
    use_colours();
    EXPECT_FALSE(save_colours(dir));
    EXPECT_TRUE(std::filesystem::is_directory(data_path(colour_file_name)));
    start_up(dir);  // a colour file that cannot be read is no failure either
    EXPECT_EQ(current(), (Bytes{0x1F, 0x67, 0x70, 0x07}));
}

// Restore Defaults is the start-up sequence again: it brings back the file's
// colours, or without a file whatever was loaded last (the built-in set when
// no file was ever read).
TEST_F(ColourFile, RestoreBringsBackTheFileOrTheStoredSet) {
    use_colours();
    colours.attr_normal = 0x4E;
    start_up(dir);
    EXPECT_EQ(current(), (Bytes{0x1F, 0x67, 0x70, 0x07}));

    colours.attr_highlight = 0x5A;
    EXPECT_TRUE(save_colours(dir));
    colours.attr_highlight = 0x3C;
    start_up(dir);
    EXPECT_EQ(current(), (Bytes{0x1F, 0x5A, 0x70, 0x07}));

    std::filesystem::remove(data_path(colour_file_name));
    colours.attr_popup = 0x12;
    start_up(dir);
    EXPECT_EQ(current(), (Bytes{0x1F, 0x5A, 0x70, 0x07}));
}

}  // namespace
}  // namespace tulvo
