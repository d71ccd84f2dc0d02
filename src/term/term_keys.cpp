#include "term/term_keys.h"

#include <curses.h>
#include <sys/ioctl.h>

#include <iterator>

#include "term/terminfo.h"

#ifdef __linux__
#include <linux/tiocl.h>
#endif

#include "term/key_codes.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

struct KeyScan {
    int code;
    uint8_t scan;
};

// The one table from ncurses key codes to PC scan codes.  Shifted cursor keys
// give the plain key's code, as on a PC; keypad keys give the cursor keys'.
constexpr KeyScan key_table[] = {
    {KEY_F(1), scan::f1},   {KEY_F(2), scan::f2},        {KEY_F(3), scan::f3},        {KEY_F(4), scan::f4},
    {KEY_F(5), scan::f5},   {KEY_F(6), scan::f6},        {KEY_F(7), scan::f7},        {KEY_F(8), scan::f8},
    {KEY_F(9), scan::f9},   {KEY_F(10), scan::f10},      {KEY_F(11), scan::f11},      {KEY_F(12), scan::f12},
    {KEY_UP, scan::up},     {KEY_DOWN, scan::down},      {KEY_LEFT, scan::left},      {KEY_RIGHT, scan::right},
    {KEY_HOME, scan::home}, {KEY_END, scan::end},        {KEY_PPAGE, scan::pgup},     {KEY_NPAGE, scan::pgdn},
    {KEY_IC, scan::ins},    {KEY_DC, scan::del},         {KEY_BTAB, scan::shift_tab}, {KEY_SR, scan::up},
    {KEY_SF, scan::down},   {KEY_SLEFT, scan::left},     {KEY_SRIGHT, scan::right},   {KEY_SHOME, scan::home},
    {KEY_SEND, scan::end},  {KEY_SPREVIOUS, scan::pgup}, {KEY_SNEXT, scan::pgdn},     {KEY_SIC, scan::ins},
    {KEY_SDC, scan::del},   {KEY_A1, scan::home},        {KEY_A3, scan::pgup},        {KEY_B2, scan::keypad_centre},
    {KEY_C1, scan::end},    {KEY_C3, scan::pgdn},        {KEY_FIND, scan::home},      {KEY_SELECT, scan::end},
};

// Ctrl with a cursor key: terminfo names them only as extended capabilities,
// whose key codes ncurses hands out when the terminal is set up.
struct NamedKey {
    const char* name;
    uint8_t scan;
};
constexpr NamedKey named_keys[] = {
    {"kLFT5", scan::ctrl_left}, {"kRIT5", scan::ctrl_right}, {"kUP5", scan::ctrl_up},    {"kDN5", scan::ctrl_down},
    {"kHOM5", scan::ctrl_home}, {"kEND5", scan::ctrl_end},   {"kPRV5", scan::ctrl_pgup}, {"kNXT5", scan::ctrl_pgdn},
    {"kIC5", scan::ctrl_ins},   {"kDC5", scan::ctrl_del},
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
    {"\033[1;5D", scan::ctrl_left},
    {"\033[5D", scan::ctrl_left},
    {"\033O5D", scan::ctrl_left},
    {"\033Od", scan::ctrl_left},
    {"\033[1;5C", scan::ctrl_right},
    {"\033[5C", scan::ctrl_right},
    {"\033O5C", scan::ctrl_right},
    {"\033Oc", scan::ctrl_right},
    // F1-F5: xterm, rxvt, the Linux console; F6-F10 are alike on all three.
    {"\033OP", scan::f1},
    {"\033[11~", scan::f1},
    {"\033[[A", scan::f1},
    {"\033OQ", scan::f2},
    {"\033[12~", scan::f2},
    {"\033[[B", scan::f2},
    {"\033OR", scan::f3},
    {"\033[13~", scan::f3},
    {"\033[[C", scan::f3},
    {"\033OS", scan::f4},
    {"\033[14~", scan::f4},
    {"\033[[D", scan::f4},
    {"\033[15~", scan::f5},
    {"\033[[E", scan::f5},
    {"\033[17~", scan::f6},
    {"\033[18~", scan::f7},
    {"\033[19~", scan::f8},
    {"\033[20~", scan::f9},
    {"\033[21~", scan::f10},
    {"\033[5~", scan::pgup},
    {"\033[6~", scan::pgdn},
    {"\033[Z", scan::shift_tab},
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

KeyResult char_key(uint8_t code) { return KeyResult{KeyAction::key, KeyEvent{KeyKind::character, code}}; }
KeyResult extended_key(uint8_t scan_code) { return KeyResult{KeyAction::key, KeyEvent{KeyKind::extended, scan_code}}; }

// The rest of an escape sequence that ncurses did not match, after its
// introducer ('[' or 'O').
void drop_sequence(wint_t introducer) {
    wint_t got = 0;
    if (introducer == 'O') {
        (void)get_wch(&got);
        return;
    }
    for (int i = 0; i < 32; ++i) {  // a control sequence ends in 0x40-0x7E
        if (get_wch(&got) != OK) return;
        if (got >= 0x40 && got <= 0x7E) return;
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

KeyResult translate_key(bool is_key_code, uint32_t value, const RuntimeKeys& runtime, bool ctrl_held) {
    if (is_key_code) {
        const int code = static_cast<int>(value);
        if (code == KEY_RESIZE) return KeyResult{KeyAction::resize, {}};
        if (code == KEY_ENTER) return char_key(ch::enter);
        if (code == KEY_BACKSPACE) return char_key(ch::backspace);
        // The linux entry names Ctrl-Z as its suspend key (kspd), so there
        // it arrives as a key code rather than as the character 26.
        if (code == KEY_SUSPEND) return KeyResult{KeyAction::suspend, {}};
        if (ctrl_held && code == KEY_LEFT) return extended_key(scan::ctrl_left);
        if (ctrl_held && code == KEY_RIGHT) return extended_key(scan::ctrl_right);
        for (const KeyScan& entry : key_table)
            if (entry.code == code) return extended_key(entry.scan);
        const int scan_code = runtime.scan_for(code);
        if (scan_code >= 0) return extended_key(static_cast<uint8_t>(scan_code));
        return {};
    }
    switch (value) {
        case 0:  // Ctrl-Space
        case 3:  // Ctrl-C
            return {};
        case 12:  // Ctrl-L
            return KeyResult{KeyAction::repaint, {}};
        case 26:  // Ctrl-Z
            return KeyResult{KeyAction::suspend, {}};
        case '\n':
        case '\r': return char_key(ch::enter);
        case ch::backspace:
        case 127: return char_key(ch::backspace);
        default: break;
    }
    if (value < 0x80) return char_key(static_cast<uint8_t>(value));
    if (value < 0xA0) return {};  // C1 controls: no one types them
    const int byte = unicode_to_cp437(static_cast<char32_t>(value));
    // Glyphs of the control range (a typed arrow is 0x1B, Esc) are not
    // typing, and 0xFF shows as a blank that no one could tell from a space.
    if (byte < 0x20 || byte == 0xFF) return KeyResult{KeyAction::refused, {}};
    return char_key(static_cast<uint8_t>(byte));
}

void bind_runtime_keys(RuntimeKeys& keys) {
    for (const NamedKey& named : named_keys) {
        const char* sequence = terminfo_string(named.name);
        if (sequence == nullptr) continue;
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

bool read_terminal_key(const RuntimeKeys& runtime, int input_fd, bool linux_console, KeyResult& out) {
    wint_t got = 0;
    int status = get_wch(&got);
    // ncurses answers ERR too when it drops bytes that are no character (a
    // stray byte of another encoding), one ERR for each buffer of them it
    // took from the terminal, and when a key code cuts a multibyte character
    // short it puts the key back in its own queue, where no poll of the
    // terminal would see it.  So read on while the terminal holds more, and
    // once after it is drained; in nodelay mode a read costs nothing when
    // nothing is waiting.  The bound only keeps an endless stream of such
    // bytes from holding the loop here: the caller's poll comes back for it.
    bool one_more = true;
    for (int reads = 0; status == ERR && reads < 64; ++reads) {
        int waiting = 0;
        if (input_fd < 0 || ::ioctl(input_fd, FIONREAD, &waiting) != 0 || waiting == 0) {
            if (!one_more) break;
            one_more = false;
        }
        status = get_wch(&got);
    }
    if (status == ERR) return false;
    if (status == OK && got == ch::esc) {
        // ncurses has already waited for the rest of a sequence it knows; what
        // follows at once is another key (typed quickly, or arriving in the
        // same read), a sequence it does not know, or Alt with a character.
        wint_t next = 0;
        const int next_status = get_wch(&next);
        if (next_status == ERR) {
            out = char_key(ch::esc);
        } else if (next_status == KEY_CODE_YES) {
            // A whole key that ncurses decoded: no Alt sends one, so the
            // Esc before it was pressed on its own.
            ungetch(static_cast<int>(next));
            out = char_key(ch::esc);
        } else if (next == ch::esc) {
            unget_wch(ch::esc);
            out = char_key(ch::esc);
        } else {
            if (next == '[' || next == 'O') drop_sequence(next);
            out = {};
        }
        return true;
    }
    bool refused = false;
    if (status == OK && got >= 0x20) {
        // Combining marks arrive behind their letter in the same read.
        wint_t mark = 0;
        int mark_status;
        while ((mark_status = get_wch(&mark)) == OK && is_combining_mark(static_cast<char32_t>(mark))) {
            const char32_t composed =
                refused ? 0 : compose_latin(static_cast<char32_t>(got), static_cast<char32_t>(mark));
            if (composed == 0)
                refused = true;
            else
                got = static_cast<wint_t>(composed);
        }
        if (mark_status == KEY_CODE_YES)
            ungetch(static_cast<int>(mark));
        else if (mark_status == OK)
            unget_wch(mark);
    }
    if (refused) {
        out = KeyResult{KeyAction::refused, {}};
        return true;
    }
    bool ctrl_held = false;
    if (status == KEY_CODE_YES && linux_console && (got == KEY_LEFT || got == KEY_RIGHT)) {
        const int state = linux_shift_state(0);
        ctrl_held = state >= 0 && (state & (1 << kg_ctrl)) != 0;
    }
    out = translate_key(status == KEY_CODE_YES, static_cast<uint32_t>(got), runtime, ctrl_held);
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
