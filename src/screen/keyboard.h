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
// Typing takes only 32-127: the code compared as a signed byte.
inline bool is_typing(const KeyEvent& key) {
    return key.kind == KeyKind::character && static_cast<int8_t>(key.code) >= 32;
}

}  // namespace tulvo
