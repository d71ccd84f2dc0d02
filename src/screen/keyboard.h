// Keyboard input: a poll that fills a KeyEvent (kind 0 when nothing waits)
// and a wait for one key, with the PC key codes every screen tests.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace tulvo {

namespace scan {  // extended keys (kind 255)
constexpr uint8_t shift_tab = 0x0F;
constexpr uint8_t f1 = 0x3B;
constexpr uint8_t f3 = 0x3D;
constexpr uint8_t f4 = 0x3E;
constexpr uint8_t f5 = 0x3F;
constexpr uint8_t f9 = 0x43;
constexpr uint8_t up = 0x48;
constexpr uint8_t pgup = 0x49;
constexpr uint8_t left = 0x4B;
constexpr uint8_t right = 0x4D;
constexpr uint8_t down = 0x50;
constexpr uint8_t pgdn = 0x51;
constexpr uint8_t ctrl_left = 0x73;
constexpr uint8_t ctrl_right = 0x74;
}  // namespace scan

namespace ch {  // ordinary characters (kind 1)
constexpr uint8_t backspace = 8;
constexpr uint8_t tab = 9;
constexpr uint8_t enter = 13;
constexpr uint8_t esc = 27;
}  // namespace ch

void read_key(KeyEvent& key);
// Polls until any key arrives and returns it: the key that ends a help
// screen, used up by it.
KeyEvent read_any_key();
// Waits for a key and takes all of it; the result is there for tests.
KeyEvent wait_key();

inline bool is_extended(const KeyEvent& key, uint8_t code) {
    return key.kind == key_extended && key.code == code;
}
inline bool is_char(const KeyEvent& key, uint8_t code) {
    return key.kind == key_char && key.code == code;
}
// Typing takes only 32-127: the code compared as a signed byte.
inline bool is_typing(const KeyEvent& key) {
    return key.kind == key_char && static_cast<int8_t>(key.code) >= 32;
}

}  // namespace tulvo
