// The PC key codes: what a keyboard poll delivers, named once for the
// screens that test them and for the terminal's key table that makes them.
#pragma once

#include <cstdint>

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

}  // namespace tulvo
