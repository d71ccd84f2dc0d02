// The terminal key decoder on raw bytes, as a terminal sends them: ncurses
// (keypad on, nodelay, raw, as the terminal console sets it up) decodes the
// bytes for one of several terminal types, and read_terminal_key turns what
// it delivers into PC keys.  The bytes reach ncurses through a pipe rather
// than a pseudo-terminal: a pty hands written bytes on asynchronously, so a
// poll could miss them and runs would not repeat; for a terminal in raw mode
// the bytes are the same.
//
// A byte on its own is the key it stands for on every terminal (Ctrl-Z is
// suspend, Ctrl-L repaint, ...); every key is a character or an extended
// key; a control character comes
// only from an ASCII byte of the input (never from UTF-8 or a sequence but
// for Enter, Backspace and Esc); every byte is used up; and the same bytes
// decode the same way again, so nothing of one input is left for the next.
//
// Input: a byte that picks the terminal type, then the bytes it sends.
#include <curses.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "support.h"
#include "term/term_keys.h"

using namespace tulvo;

namespace {

// Entries with and without the extended key names and the common sequences.
constexpr const char* terminal_types[] = {"xterm-256color", "screen-256color", "tmux-256color",
                                          "linux",          "vt100",           "rxvt-unicode"};

struct Terminal {
    const char* type = nullptr;
    SCREEN* screen = nullptr;
    int read_fd = -1;
    int write_fd = -1;
    RuntimeKeys keys;
};

std::vector<Terminal> terminals;

void open_terminals() {
    std::FILE* out = std::fopen("/dev/null", "w");
    if (out == nullptr) fuzz::fail("no /dev/null");
    for (const char* type : terminal_types) {
        int fds[2];
        if (::pipe(fds) != 0) fuzz::fail("no pipe");
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        std::FILE* in = ::fdopen(fds[0], "r");
        Terminal t;
        t.type = type;
        t.screen = newterm(type, out, in);
        if (t.screen == nullptr) {  // an entry this machine lacks
            std::fclose(in);
            ::close(fds[1]);
            continue;
        }
        t.read_fd = fds[0];
        t.write_fd = fds[1];
        set_term(t.screen);
        // As the terminal console sets the screen up.
        raw();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        set_escdelay(0);  // every byte is in the pipe before the first read
        bind_runtime_keys(t.keys);
        terminals.push_back(t);
    }
    if (terminals.empty()) fuzz::fail("no terminal type could be set up");
}

// The one call into the program: every key the bytes make.
std::vector<KeyResult> decode(Terminal& t, const uint8_t* bytes, size_t size) {
    set_term(t.screen);
    if (size > 0 && ::write(t.write_fd, bytes, size) != static_cast<ssize_t>(size)) fuzz::fail("pipe full");
    std::vector<KeyResult> keys;
    KeyResult key;
    while (read_terminal_key(t.keys, t.read_fd, false, key)) {
        keys.push_back(key);
        FUZZ_CHECK(keys.size() <= size, "more keys than bytes");
    }
    return keys;
}

bool same(const KeyResult& a, const KeyResult& b) {
    return a.action == b.action && a.key.kind == b.key.kind && a.key.code == b.key.code;
}

// What one byte on its own is, on every terminal: Enter and Backspace in
// either form, Ctrl-L and Ctrl-Z acted on, Ctrl-C and Ctrl-Space nothing,
// any other ASCII byte itself; a byte of 0x80-0xFF alone is no UTF-8.
std::vector<KeyResult> lone_byte(uint8_t b) {
    auto chr = [](uint8_t code) { return KeyResult{KeyAction::key, KeyEvent{KeyKind::character, code}}; };
    switch (b) {
        case '\r':
        case '\n': return {chr(13)};
        case 8:
        case 127: return {chr(8)};
        case 12: return {KeyResult{KeyAction::repaint, {}}};
        case 26: return {KeyResult{KeyAction::suspend, {}}};
        case 0:
        case 3: return {KeyResult{}};
        default: break;
    }
    if (b >= 0x80) return {};
    return {chr(b)};
}

std::string describe(const std::vector<KeyResult>& keys) {
    std::string out;
    for (const KeyResult& k : keys)
        out += "(" + std::to_string(static_cast<int>(k.action)) + " " + std::to_string(static_cast<int>(k.key.kind)) +
               " " + std::to_string(k.key.code) + ")";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) fuzz::fail("no C.UTF-8 locale");
    open_terminals();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    Terminal& t = terminals[data[0] % terminals.size()];
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;

    const std::vector<KeyResult> keys = decode(t, bytes, n);
    bool ascii_control[32] = {};
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] < 32) ascii_control[bytes[i]] = true;
    for (const KeyResult& k : keys) {
        FUZZ_CHECK(k.action != KeyAction::resize);
        if (k.action != KeyAction::key) continue;
        FUZZ_CHECK(k.key.kind == KeyKind::character || k.key.kind == KeyKind::extended,
                   "kind " + std::to_string(static_cast<int>(k.key.kind)));
        if (k.key.kind == KeyKind::character && k.key.code < 32 && k.key.code != 8 && k.key.code != 13 &&
            k.key.code != 27)
            FUZZ_CHECK(ascii_control[k.key.code], "control key " + std::to_string(k.key.code) + " from no such byte");
    }
    KeyResult left;
    FUZZ_CHECK(!read_terminal_key(t.keys, t.read_fd, false, left), "a key was left after the input");
    if (n == 1) {
        const std::vector<KeyResult> expected = lone_byte(bytes[0]);
        const bool equal = keys.size() == expected.size() && (keys.empty() || same(keys[0], expected[0]));
        FUZZ_CHECK(equal, std::string(t.type) + ": byte " + std::to_string(bytes[0]) + " gave " + describe(keys) +
                              ", not " + describe(expected));
    }

    const std::vector<KeyResult> again = decode(t, bytes, n);
    FUZZ_CHECK(again.size() == keys.size(), "the same bytes gave another number of keys");
    for (size_t i = 0; i < keys.size(); ++i)
        FUZZ_CHECK(same(keys[i], again[i]), "key " + std::to_string(i) + " differs");
    return 0;
}
