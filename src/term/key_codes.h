// The PC key codes: what a keyboard poll delivers, named once for the
// screens that test them and for the terminal's key table that makes them.
#pragma once

#include <cstdint>

namespace tulvo {

namespace scan {  // extended keys (kind 255)
constexpr uint8_t shift_tab = 0x0F;
constexpr uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F;
constexpr uint8_t f6 = 0x40, f7 = 0x41, f8 = 0x42, f9 = 0x43, f10 = 0x44;
constexpr uint8_t f11 = 0x85, f12 = 0x86;
constexpr uint8_t home = 0x47;
constexpr uint8_t up = 0x48;
constexpr uint8_t pgup = 0x49;
constexpr uint8_t left = 0x4B;
constexpr uint8_t keypad_centre = 0x4C;
constexpr uint8_t right = 0x4D;
constexpr uint8_t end = 0x4F;
constexpr uint8_t down = 0x50;
constexpr uint8_t pgdn = 0x51;
constexpr uint8_t ins = 0x52;
constexpr uint8_t del = 0x53;
constexpr uint8_t ctrl_left = 0x73;
constexpr uint8_t ctrl_right = 0x74;
constexpr uint8_t ctrl_end = 0x75;
constexpr uint8_t ctrl_pgdn = 0x76;
constexpr uint8_t ctrl_home = 0x77;
constexpr uint8_t ctrl_pgup = 0x84;
constexpr uint8_t ctrl_up = 0x8D;
constexpr uint8_t ctrl_down = 0x91;
constexpr uint8_t ctrl_ins = 0x92;
constexpr uint8_t ctrl_del = 0x93;
}  // namespace scan

namespace ch {  // ordinary characters (kind 1)
constexpr uint8_t backspace = 8;
constexpr uint8_t tab = 9;
constexpr uint8_t enter = 13;
constexpr uint8_t esc = 27;
}  // namespace ch

}  // namespace tulvo
