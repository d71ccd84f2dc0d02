// Keyboard input: a poll that fills a KeyEvent (kind 0 when nothing waits)
// and a wait for one key; the PC key codes every screen tests come with it.
#pragma once

#include <cstdint>

#include "term/console.h"
#include "term/key_codes.h"

namespace tulvo {

void read_key(KeyEvent& key);
// Polls until any key arrives and returns it: the key that ends a help
// screen, used up by it.
KeyEvent read_any_key();
// Waits for a key and takes all of it; the result is there for tests.
KeyEvent wait_key();

inline bool is_extended(const KeyEvent& key, uint8_t code) { return key.kind == KeyKind::extended && key.code == code; }
inline bool is_char(const KeyEvent& key, uint8_t code) { return key.kind == KeyKind::character && key.code == code; }
// Typing is every character from 32 to 254: ASCII and every letter, sign and
// box-drawing character of code page 437 (255 shows as a blank).
inline bool is_typing(const KeyEvent& key) {
    return key.kind == KeyKind::character && key.code >= 32 && key.code != 255;
}

}  // namespace tulvo
