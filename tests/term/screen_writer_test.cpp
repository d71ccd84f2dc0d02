#include "term/screen_writer.h"

#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace tulvo {
namespace {

// The entry of a real terminal type, as the console reads it after ncurses
// has set the terminal up.
TerminalTraits traits_of(const char* type, bool newline_returns = false) {
    const int fd = ::open("/dev/null", O_WRONLY);
    int error = 0;
    EXPECT_EQ(setupterm(const_cast<char*>(type), fd, &error), OK) << type;
    ::close(fd);
    TerminalTraits traits = TerminalTraits::from_terminfo(true, screen_rows, screen_cols, newline_returns);
    // The writer keeps the strings it needs; tiparm formats them alone.
    del_curterm(cur_term);
    return traits;
}

using Screen = Paint[screen_rows][screen_cols];

const Pen white_on_blue{15, 4, 0};
const Pen grey_on_brown{7, 3, 0};

void fill(Screen& screen, Pen pen) {
    for (auto& row : screen)
        for (Paint& cell : row) {
            cell = Paint{};
            cell.pen = pen;
        }
}

void put(Screen& screen, int row, int col, const char* text, Pen pen) {
    for (int i = 0; text[i] != '\0'; ++i) {
        Paint& cell = screen[row][col + i];
        cell.text[0] = text[i];
        cell.length = 1;
        cell.pen = pen;
    }
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A screen shown once, then changed: the bytes of the change alone.
struct Shown {
    ScreenWriter writer;
    Screen screen;
    explicit Shown(const TerminalTraits& traits, Pen background = white_on_blue) : writer(traits) {
        fill(screen, background);
        put(screen, 3, 10, "HELLO", background);
        std::string first;
        writer.repaint(screen, 3, 15, first);
    }
    std::string change(int cursor_row, int cursor_col) {
        std::string out;
        writer.update(screen, cursor_row, cursor_col, out);
        return out;
    }
};

TEST(ScreenWriter, ATypedCharacterIsItsGlyphAloneOnEveryTerminal) {
    for (const char* type : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
        Shown shown(traits_of(type));
        put(shown.screen, 3, 15, "!", white_on_blue);
        // The pen stays as the last update left it and the cursor moves on
        // by itself: nothing is undone at the end.
        EXPECT_EQ(shown.change(3, 16), "!") << type;
        EXPECT_EQ(shown.change(3, 16), "") << type;
    }
}

TEST(ScreenWriter, ColoursGoAsOneSequenceWhereTheEntryIsOfThatForm) {
    // The update ends in the pen of the cell under the cursor (3, 16).
    Shown shown(traits_of("xterm-256color"));
    put(shown.screen, 3, 15, "x", grey_on_brown);
    EXPECT_EQ(shown.change(3, 16), "\033[37;43mx\033[97;44m");

    // An entry whose colours are not ECMA-48 sequences gets its own strings,
    // one after the other.
    TerminalTraits odd = traits_of("xterm-256color");
    odd.setaf = "\033[38:5:%p1%dm";
    odd.setab = "\033[48:5:%p1%dm";
    Shown apart(odd);
    put(apart.screen, 3, 15, "x", grey_on_brown);
    EXPECT_EQ(apart.change(3, 16), "\033[38:5:7m\033[48:5:3mx\033[38:5:15m\033[48:5:4m");
}

TEST(ScreenWriter, AnAttributeTurnedOffIsAResetInTheSameSequence) {
    Shown shown(traits_of("xterm-256color"));
    const Pen bold_blue{15, 4, Pen::bold};
    put(shown.screen, 3, 15, "a", bold_blue);
    EXPECT_EQ(shown.change(3, 16), "\033[1ma\033[0;97;44m");
    put(shown.screen, 3, 16, "b", bold_blue);
    put(shown.screen, 3, 17, "c", white_on_blue);
    EXPECT_EQ(shown.change(3, 18), "\033[1mb\033[0;97;44mc");
}

// A highlight that moves from one day to the next, as Tab does in the
// month: the old day back to the normal pen, the new one in the highlight,
// the cursor on the new day's first note.  However the update before left
// the pen, this one ends in the highlight, so the character typed next is
// its glyph alone.
TEST(ScreenWriter, AnUpdateEndsInThePenOfTheCellUnderTheCursor) {
    for (const char* type : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
        Shown shown(traits_of(type));
        int day = 0;
        auto highlight = [&](int which, Pen pen) {
            for (int row = 8; row < 12; ++row)
                for (int col = 11 * which; col < 11 * which + 11; ++col) shown.screen[row][col].pen = pen;
            put(shown.screen, 8, 11 * which, "15", pen);
        };
        for (int move = 0; move < 3; ++move) {
            highlight(day, white_on_blue);
            highlight(++day, grey_on_brown);
            shown.change(9, 11 * day + 1);
            put(shown.screen, 9, 11 * day + 1, "x", grey_on_brown);
            EXPECT_EQ(shown.change(9, 11 * day + 2), "x") << type << " after move " << move;
        }
    }
}

// The cursor ends inside a run drawn before a change far off: its cell is
// saved as the run passes it and restored at the end, which is shorter than
// addressing it; only into the pen it was saved in, so that a terminal that
// restores the pen with the position shows the same.
TEST(ScreenWriter, TheCursorsCellIsSavedOnTheWayWhereThatIsShorter) {
    for (const char* type : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
        Shown shown(traits_of(type));
        put(shown.screen, 3, 20, "ABC", white_on_blue);
        put(shown.screen, 20, 60, "Z", white_on_blue);
        const std::string out = shown.change(3, 21);
        EXPECT_EQ(count_of(out, "\0337B"), 1) << type << ": " << out;
        EXPECT_EQ(out.substr(out.size() - 3), "Z\0338") << type;

        // The change far off in another pen: the update ends in the
        // cursor's pen, which the restore would not be made in.
        put(shown.screen, 3, 20, "DEF", white_on_blue);
        put(shown.screen, 20, 60, "Y", grey_on_brown);
        const std::string other = shown.change(3, 21);
        EXPECT_EQ(count_of(other, "\0338"), 0) << type << ": " << other;
    }
    // An entry whose save and restore are other than the DEC sequences.
    TerminalTraits odd = traits_of("xterm-256color");
    odd.sc.clear();
    odd.rc.clear();
    Shown plain(odd);
    put(plain.screen, 3, 20, "ABC", white_on_blue);
    put(plain.screen, 20, 60, "Z", white_on_blue);
    EXPECT_EQ(plain.change(3, 21), "\033[5CABC\033[21;61HZ\033[4;22H");
}

TEST(ScreenWriter, MovesAreTheShortestTheEntryAllows) {
    // Down a row in the same column: a line feed, as the tty sends it on
    // without a carriage return; back to the start of the line: CR.
    Shown plain(traits_of("xterm-256color"));
    put(plain.screen, 4, 15, "y", white_on_blue);
    EXPECT_EQ(plain.change(4, 16), "\ny");
    put(plain.screen, 4, 0, "z", white_on_blue);
    EXPECT_EQ(plain.change(4, 1), "\rz");
    // A short gap of unchanged cells is sent again rather than moved over.
    put(plain.screen, 3, 10, "J", white_on_blue);
    put(plain.screen, 3, 13, "X", white_on_blue);
    EXPECT_EQ(plain.change(3, 14), "\033[4;11HJELX");
    // Far away, the cursor is addressed.
    put(plain.screen, 20, 60, "w", white_on_blue);
    EXPECT_EQ(plain.change(20, 61), "\033[21;61Hw");

    // Where the tty adds a carriage return to a line feed, a line feed
    // lands in column 0, and the two blanks before the change go again.
    Shown returning(traits_of("xterm-256color", true));
    put(returning.screen, 5, 2, "q", white_on_blue);
    EXPECT_EQ(returning.change(5, 3), "\n\n  q");
}

TEST(ScreenWriter, BlanksAreErasedWhereTheTerminalErasesInTheCurrentColour) {
    // xterm has bce and ech: one erase for the row of blanks; without bce
    // (tmux-256color, screen) an erase would show the terminal's own
    // colours, so the blanks are written.
    for (const auto& [type, erased] : {std::pair{"xterm-256color", true}, std::pair{"tmux-256color", false}}) {
        Shown shown(traits_of(type), white_on_blue);
        for (int col = 0; col < 40; ++col) shown.screen[10][col].pen = grey_on_brown;
        const std::string out = shown.change(10, 0);
        EXPECT_EQ(count_of(out, "\033[40X") == 1, erased) << type << ": " << out;
        EXPECT_EQ(count_of(out, std::string(40, ' ')) == 1, !erased) << type << ": " << out;
    }
}

TEST(ScreenWriter, GreyOnBlackBlanksAreThoseColoursNotTheTerminalsOwn) {
    // ncurses sends its blank as grey on black, and a screen of such blanks
    // must show them so where the terminal's own background is another:
    // cleared after the colours are set where the terminal clears in them
    // (xterm), written as spaces where it would clear in its own (tmux).
    const Pen grey_on_black{7, 0, 0};
    for (const auto& [type, bce] : {std::pair{"xterm-256color", true}, std::pair{"tmux-256color", false}}) {
        TerminalTraits traits = traits_of(type);
        traits.curses_blank = grey_on_black;
        Shown shown(traits);
        fill(shown.screen, grey_on_black);
        const std::string out = shown.change(0, 0);
        const size_t colours = out.find("\033[37;40m");
        ASSERT_NE(colours, std::string::npos) << type << ": " << out;
        if (bce) {
            EXPECT_LT(colours, out.find("\033[2J")) << type << ": " << out;
        } else {
            EXPECT_EQ(out.find("\033[2J"), std::string::npos) << type << ": " << out;
            EXPECT_EQ(count_of(out, " "), screen_rows * screen_cols) << type << ": " << out;
        }
    }
}

TEST(ScreenWriter, ATerminalOfFewerRowsGetsNothingBelowItsLast) {
    // 24 rows show the screen's first 24 (the console hands in the window
    // it wants shown); a change below them is not sent, which on a real
    // terminal would land on its last row.
    TerminalTraits traits = traits_of("xterm-256color");
    traits.rows = screen_rows - 1;
    Shown shown(traits);
    put(shown.screen, 23, 0, "shown", grey_on_brown);
    put(shown.screen, 24, 0, "below", grey_on_brown);
    const std::string out = shown.change(23, 5);
    EXPECT_NE(out.find("shown"), std::string::npos) << out;
    EXPECT_EQ(out.find("below"), std::string::npos) << out;
    EXPECT_EQ(out.find("\033[25;"), std::string::npos) << out;
}

TEST(ScreenWriter, AlternatingColoursAreSentOnePenAfterTheOther) {
    // The highlight moves from one day to the next along four rows: the
    // old day back to the normal pen, the new one highlighted.  Row by row
    // that is two colour changes a row; pen by pen, two in all.
    Shown shown(traits_of("xterm-256color"));
    for (int row = 8; row < 12; ++row) {
        for (int col = 44; col < 55; ++col) shown.screen[row][col].pen = grey_on_brown;
    }
    std::string first = shown.change(9, 45);
    for (int row = 8; row < 12; ++row) {
        for (int col = 44; col < 55; ++col) shown.screen[row][col].pen = white_on_blue;
        for (int col = 55; col < 66; ++col) shown.screen[row][col].pen = grey_on_brown;
    }
    const std::string out = shown.change(9, 56);
    EXPECT_EQ(count_of(out, "m"), 2) << out;
    EXPECT_LE(out.size(), 90u) << out;
}

TEST(ScreenWriter, LineDrawingGoesInAndOutOfTheAlternateCharacterSet) {
    // As in a locale without UTF-8: the letter of the line set, between the
    // entry's own shift out and shift in.
    Shown shown(traits_of("screen"), Pen{7, 4, 0});
    Pen line{7, 4, Pen::alternate};
    put(shown.screen, 3, 15, "qq", line);
    put(shown.screen, 3, 17, "A", Pen{7, 4, 0});
    EXPECT_EQ(shown.change(3, 18), "\016qq\017A");
}

TEST(ScreenWriter, HandsBackNormalAttributesAndTheCursorOfNcurses) {
    Shown shown(traits_of("screen"), Pen{7, 4, 0});
    put(shown.screen, 3, 15, "!", grey_on_brown);
    shown.change(3, 16);
    std::string out;
    shown.writer.hand_back(0, 0, out);
    EXPECT_EQ(out, "\033[m\017\033[39;49m\033[1;1H");
    // Nothing is known afterwards: the next update draws every cell, from
    // a normal pen.
    std::string next;
    shown.writer.update(shown.screen, 3, 16, next);
    const size_t text = next.find("HELLO");
    ASSERT_NE(text, std::string::npos) << next;
    EXPECT_LT(next.find("\033[m\017"), text) << next;
}

}  // namespace
}  // namespace tulvo
