#include "platform/term_keys.h"

#include <curses.h>
#include <sys/ioctl.h>

#include <iterator>

#ifdef __linux__
#include <linux/tiocl.h>
#endif

#include "platform/cp437.h"

namespace tulvo {

namespace {

struct KeyScan {
    int code;
    uint8_t scan;
};

// The one table from ncurses key codes to PC scan codes.  Shifted cursor keys
// give the plain key's code, as on a PC; keypad keys give the cursor keys'.
constexpr KeyScan key_table[] = {
    {KEY_F(1), 0x3B},  {KEY_F(2), 0x3C},  {KEY_F(3), 0x3D},  {KEY_F(4), 0x3E},
    {KEY_F(5), 0x3F},  {KEY_F(6), 0x40},  {KEY_F(7), 0x41},  {KEY_F(8), 0x42},
    {KEY_F(9), 0x43},  {KEY_F(10), 0x44}, {KEY_F(11), 0x85}, {KEY_F(12), 0x86},
    {KEY_UP, 0x48},    {KEY_DOWN, 0x50},  {KEY_LEFT, 0x4B},  {KEY_RIGHT, 0x4D},
    {KEY_HOME, 0x47},  {KEY_END, 0x4F},   {KEY_PPAGE, 0x49}, {KEY_NPAGE, 0x51},
    {KEY_IC, 0x52},    {KEY_DC, 0x53},    {KEY_BTAB, 0x0F},
    {KEY_SR, 0x48},    {KEY_SF, 0x50},    {KEY_SLEFT, 0x4B}, {KEY_SRIGHT, 0x4D},
    {KEY_SHOME, 0x47}, {KEY_SEND, 0x4F},  {KEY_SPREVIOUS, 0x49}, {KEY_SNEXT, 0x51},
    {KEY_SIC, 0x52},   {KEY_SDC, 0x53},
    {KEY_A1, 0x47},    {KEY_A3, 0x49},    {KEY_B2, 0x4C},    {KEY_C1, 0x4F},
    {KEY_C3, 0x51},    {KEY_FIND, 0x47},  {KEY_SELECT, 0x4F},
};

// Ctrl with a cursor key: terminfo names them only as extended capabilities,
// whose key codes ncurses hands out when the terminal is set up.
struct NamedKey {
    const char* name;
    uint8_t scan;
};
constexpr NamedKey named_keys[] = {
    {"kLFT5", 0x73}, {"kRIT5", 0x74}, {"kUP5", 0x8D},  {"kDN5", 0x91},  {"kHOM5", 0x77},
    {"kEND5", 0x75}, {"kPRV5", 0x84}, {"kNXT5", 0x76}, {"kIC5", 0x92},  {"kDC5", 0x93},
};

// What common terminals send for the keys the screens use, bound where the
// entry lacks them.  Entries such as screen-256color do not list Ctrl-Left
// and Ctrl-Right; linux names the Shift-Tab of many console keymaps only
// kcbt2; and a TERM that names another terminal than the one in use (vt100
// or linux inside tmux or an xterm, xterm in rxvt) would otherwise lose F1,
// F5, F9, PgUp, PgDn or Shift-Tab.
struct Fallback {
    const char* sequence;
    uint8_t scan;
};
constexpr Fallback fallbacks[] = {
    // Ctrl-Left and Ctrl-Right: xterm and tmux, older xterms, rxvt or screen.
    {"\033[1;5D", 0x73}, {"\033[5D", 0x73}, {"\033O5D", 0x73}, {"\033Od", 0x73},
    {"\033[1;5C", 0x74}, {"\033[5C", 0x74}, {"\033O5C", 0x74}, {"\033Oc", 0x74},
    // F1-F5: xterm, rxvt, the Linux console; F6-F10 are alike on all three.
    {"\033OP", 0x3B},    {"\033[11~", 0x3B}, {"\033[[A", 0x3B},
    {"\033OQ", 0x3C},    {"\033[12~", 0x3C}, {"\033[[B", 0x3C},
    {"\033OR", 0x3D},    {"\033[13~", 0x3D}, {"\033[[C", 0x3D},
    {"\033OS", 0x3E},    {"\033[14~", 0x3E}, {"\033[[D", 0x3E},
    {"\033[15~", 0x3F},  {"\033[[E", 0x3F},
    {"\033[17~", 0x40},  {"\033[18~", 0x41}, {"\033[19~", 0x42}, {"\033[20~", 0x43},
    {"\033[21~", 0x44},
    {"\033[5~", 0x49},   {"\033[6~", 0x51},  {"\033[Z", 0x0F},
};
static_assert(std::size(named_keys) + std::size(fallbacks) <= RuntimeKeys::capacity,
              "every runtime key must find room");

// Codes for the fallback sequences, well above those ncurses assigns
// (KEY_MAX and the extended names that follow it).
constexpr int first_private_code = 0x7000;

// KG_CTRL of <linux/keyboard.h>: the bit of the shift state for Ctrl.
constexpr int kg_ctrl = 2;

bool in_key_table(int code) {
    for (const KeyScan& entry : key_table)
        if (entry.code == code) return true;
    return false;
}

KeyResult char_key(uint8_t code) { return KeyResult{KeyAction::key, KeyEvent{key_char, code}}; }
KeyResult extended_key(uint8_t scan) {
    return KeyResult{KeyAction::key, KeyEvent{key_extended, scan}};
}

// The rest of an escape sequence that ncurses did not match, after its
// introducer ('[' or 'O').
void drop_sequence(wint_t introducer) {
    wint_t ch = 0;
    if (introducer == 'O') {
        (void)get_wch(&ch);
        return;
    }
    for (int i = 0; i < 32; ++i) {  // a control sequence ends in 0x40-0x7E
        if (get_wch(&ch) != OK) return;
        if (ch >= 0x40 && ch <= 0x7E) return;
    }
}

}  // namespace

void RuntimeKeys::bind(int code, uint8_t scan) {
    if (count < capacity && scan_for(code) < 0) {
        codes[count] = code;
        scans[count] = scan;
        ++count;
    }
}

int RuntimeKeys::scan_for(int code) const {
    for (int i = 0; i < count; ++i)
        if (codes[i] == code) return scans[i];
    return -1;
}

KeyResult translate_key(bool is_key_code, uint32_t value, const RuntimeKeys& runtime,
                        bool ctrl_held) {
    if (is_key_code) {
        const int code = static_cast<int>(value);
        if (code == KEY_RESIZE) return KeyResult{KeyAction::resize, {}};
        if (code == KEY_ENTER) return char_key(13);
        if (code == KEY_BACKSPACE) return char_key(8);
        if (ctrl_held && code == KEY_LEFT) return extended_key(0x73);
        if (ctrl_held && code == KEY_RIGHT) return extended_key(0x74);
        for (const KeyScan& entry : key_table)
            if (entry.code == code) return extended_key(entry.scan);
        const int scan = runtime.scan_for(code);
        if (scan >= 0) return extended_key(static_cast<uint8_t>(scan));
        return {};
    }
    switch (value) {
        case 0:   // Ctrl-Space
        case 3:   // Ctrl-C
            return {};
        case 12:  // Ctrl-L
            return KeyResult{KeyAction::repaint, {}};
        case 26:  // Ctrl-Z
            return KeyResult{KeyAction::suspend, {}};
        case '\n':
        case '\r':
            return char_key(13);
        case 8:
        case 127:
            return char_key(8);
        default:
            break;
    }
    if (value < 0x80) return char_key(static_cast<uint8_t>(value));
    const int byte = unicode_to_cp437(static_cast<char32_t>(value));
    // Glyphs of the control range (a typed arrow is 0x1B, Esc) are not typing.
    if (byte < 0x20) return {};
    return char_key(static_cast<uint8_t>(byte));
}

void bind_runtime_keys(RuntimeKeys& keys) {
    for (const NamedKey& named : named_keys) {
        char* sequence = tigetstr(named.name);
        if (sequence == nullptr || sequence == reinterpret_cast<char*>(static_cast<intptr_t>(-1))) continue;
        const int code = key_defined(sequence);
        if (code > 0) keys.bind(code, named.scan);
    }
    int next_code = first_private_code;
    for (const Fallback& fallback : fallbacks) {
        const int code = key_defined(fallback.sequence);
        if (code > 0) {
            // A sequence the entry gives to a key of its own keeps its meaning.
            if (!in_key_table(code)) keys.bind(code, fallback.scan);
        } else if (code == 0) {
            const int own = next_code++;
            if (define_key(fallback.sequence, own) == OK) keys.bind(own, fallback.scan);
        }
    }
}

bool read_terminal_key(const RuntimeKeys& runtime, bool linux_console, KeyResult& out) {
    wint_t ch = 0;
    const int status = get_wch(&ch);
    if (status == ERR) return false;
    if (status == OK && ch == 27) {
        // ncurses has already waited for the rest of a sequence it knows; what
        // follows at once is one it does not know, or Alt with a key.
        wint_t next = 0;
        const int next_status = get_wch(&next);
        if (next_status == ERR) {
            out = char_key(27);
        } else if (next_status == OK && next == 27) {
            unget_wch(27);
            out = char_key(27);
        } else {
            if (next_status == OK && (next == '[' || next == 'O')) drop_sequence(next);
            out = {};
        }
        return true;
    }
    bool ctrl_held = false;
    if (status == KEY_CODE_YES && linux_console && (ch == KEY_LEFT || ch == KEY_RIGHT)) {
        const int state = linux_shift_state(0);
        ctrl_held = state >= 0 && (state & (1 << kg_ctrl)) != 0;
    }
    out = translate_key(status == KEY_CODE_YES, static_cast<uint32_t>(ch), runtime, ctrl_held);
    return true;
}

int linux_shift_state(int fd) {
#if defined(__linux__) && defined(TIOCLINUX)
    char arg = TIOCL_GETSHIFTSTATE;
    if (ioctl(fd, TIOCLINUX, &arg) != 0) return -1;
    return static_cast<unsigned char>(arg);
#else
    (void)fd;
    return -1;
#endif
}

}  // namespace tulvo
