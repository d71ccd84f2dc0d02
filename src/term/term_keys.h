// Keys from a terminal: what ncurses delivers (a key code or a wide
// character) translated to the PC key codes that every screen tests, through
// one table.
#pragma once

#include <cstdint>

#include "term/console.h"

namespace tulvo {

enum class KeyAction : uint8_t {
    none,     // nothing for the program (an unknown key, Ctrl-C, ...)
    key,      // `key` holds a PC key
    repaint,  // Ctrl-L: show the whole screen again
    suspend,  // Ctrl-Z: stop the job, as the terminal's own Ctrl-Z would
    resize,   // the terminal changed its size
    refused,  // a character that code page 437 cannot hold: the bell, nothing typed
};

struct KeyResult {
    KeyAction action = KeyAction::none;
    KeyEvent key{};
};

// Key codes known only once the terminal is set up: those ncurses gives the
// extended terminfo names (kLFT5 for Ctrl-Left, ...) and those bound to
// fallback sequences.
struct RuntimeKeys {
    static constexpr int capacity = 64;
    int codes[capacity] = {};
    uint8_t scans[capacity] = {};
    int count = 0;

    void bind(int code, uint8_t scan);
    int scan_for(int code) const;  // -1 when unbound
};

// `is_key_code`: ncurses reported a key code (KEY_CODE_YES) rather than a
// character.  `ctrl_held`: the kernel reports a Ctrl key down, which is how
// Ctrl-Left is told from Left on the Linux console.
//
// Enter arrives as 13 and Backspace as 8 whatever the terminal sends.  Typed
// characters outside ASCII are taken in code page 437 when it has them
// (128-254) and refused otherwise (the euro sign, emoji, CJK, a glyph of
// the control range, a lone combining mark); none of them can turn into a
// control key.  C1 controls are dropped without a sound.  Ctrl-C is
// dropped too: the program is left with Esc, and a stray Ctrl-C must not
// throw away a month being typed.
KeyResult translate_key(bool is_key_code, uint32_t value, const RuntimeKeys& runtime, bool ctrl_held = false);

// For the active ncurses screen (after newterm/initscr and keypad): looks up
// the extended key names of its terminfo entry and binds the common
// sequences of the keys the screens use (Ctrl-Left and Ctrl-Right, F1-F10,
// PgUp, PgDn, Shift-Tab) that the entry lacks.
void bind_runtime_keys(RuntimeKeys& keys);

// Takes one input of the active ncurses screen, which must be in nodelay
// mode; false when nothing is waiting.  An escape sequence that ncurses did
// not recognise is dropped whole instead of arriving as Esc and letters, and
// so is Alt with a character (Esc directly followed by it).  Esc directly
// followed by a key that ncurses decoded whole (a cursor or function key,
// PgUp, PgDn, Shift-Tab) or by another Esc is both keys, in order.  A
// character followed at once by combining marks (e and U+0301, as an input
// method or a paste sends it) is one character, composed as Unicode composes
// it (compose_latin), or refused whole when it composes to nothing.
// `input_fd`: the descriptor ncurses reads the keys from, asked how many
// bytes it still holds.  `linux_console`: ask the kernel whether Ctrl is held
// with Left and Right.
bool read_terminal_key(const RuntimeKeys& runtime, int input_fd, bool linux_console, KeyResult& out);

// The kernel's modifier state of a Linux virtual console, -1 when the
// terminal on `fd` is not one.
int linux_shift_state(int fd);

}  // namespace tulvo
