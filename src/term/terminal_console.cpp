#include "term/terminal_console.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>

#include "store/alarm_state.h"
#include "term/terminfo.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

// What the signal handlers share with the console.  There is one terminal,
// so one console owns these at a time.
volatile std::sig_atomic_t pending_signal = 0;  // a signal that ends the program
volatile std::sig_atomic_t pending_resize = 0;
volatile std::sig_atomic_t pending_continue = 0;  // the process was stopped and goes on
int wake_pipe[2] = {-1, -1};                      // the handlers wake a sleeping poll through it

// A crash cannot call ncurses: the terminal is given back with bytes and a
// terminal mode prepared while it was still safe to.
char reset_bytes[256];
volatile std::sig_atomic_t reset_length = 0;
struct termios saved_termios;
bool have_saved_termios = false;

constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int handled_signals[] = {SIGTERM, SIGHUP,  SIGINT, SIGQUIT, SIGWINCH, SIGCONT,
                                   SIGSEGV, SIGABRT, SIGBUS, SIGFPE,  SIGILL};
struct sigaction previous_actions[std::size(handled_signals)];
bool installed[std::size(handled_signals)];

// A terminal one row short of the screen shows it through a window of its
// rows (see ScreenWindow): 24 rows are the usual default size.
constexpr int min_rows = screen_rows - 1;
constexpr int min_cols = screen_cols;

// ncurses keeps three copies of a screen the size it is told the terminal
// is: on a 10000 x 10000 terminal that takes gigabytes and many seconds, and
// near the largest size a terminal can report it does not start at all.
// The program draws its 80 x 25 cells at the top left, so ncurses is told no
// more than one row and one column beyond them.
// The spare row and column, always blank, keep the corner that ncurses
// treats with care (writing it could scroll the screen) and its scrolling
// of the whole screen off the cells the program draws, so a larger terminal
// shows what it would if ncurses knew its whole size.  The terminal's real
// size is kept apart for the message about a small one.
constexpr int held_rows = screen_rows + 1;
constexpr int held_cols = screen_cols + 1;

// A stop from outside (kill -TSTP) runs ncurses' stop handler, which ends
// its screen from what it believes the terminal shows: the own writer's
// hand-back goes first, prepared while it was safe to.
char stop_bytes[128];
volatile std::sig_atomic_t stop_length = 0;
volatile std::sig_atomic_t writer_dirty = 0;  // the writer wrote since ncurses last did
struct sigaction curses_stop_action;
bool stop_wrapped = false;

void on_stop_signal(int sig) {
    const int saved_errno = errno;
    if (writer_dirty != 0 && stop_length > 0) {
        ssize_t ignored = ::write(STDOUT_FILENO, stop_bytes, static_cast<size_t>(stop_length));
        (void)ignored;
        writer_dirty = 0;
    }
    errno = saved_errno;
    curses_stop_action.sa_handler(sig);
}

void wrap_curses_stop_handler() {
    struct sigaction current {};
    if (stop_wrapped || ::sigaction(SIGTSTP, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) return;
    curses_stop_action = current;
    struct sigaction wrapped = current;
    wrapped.sa_handler = on_stop_signal;
    stop_wrapped = ::sigaction(SIGTSTP, &wrapped, nullptr) == 0;
}

void unwrap_curses_stop_handler() {
    if (stop_wrapped) ::sigaction(SIGTSTP, &curses_stop_action, nullptr);
    stop_wrapped = false;
}

void wake() {
    if (wake_pipe[1] >= 0) {
        const char byte = 'x';
        ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
        (void)ignored;
    }
}

void on_wake_signal(int sig) {
    const int saved_errno = errno;
    if (sig == SIGWINCH)
        pending_resize = 1;
    else if (sig == SIGCONT)
        pending_continue = 1;
    else
        pending_signal = sig;
    wake();
    errno = saved_errno;
}

void give_back_terminal_now() {
    if (reset_length > 0) {
        ssize_t ignored = ::write(STDOUT_FILENO, reset_bytes, static_cast<size_t>(reset_length));
        (void)ignored;
    }
    if (have_saved_termios) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

bool is_one_of(int sig, const int* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (list[i] == sig) return true;
    return false;
}

const struct sigaction* previous_action(int sig) {
    for (size_t i = 0; i < std::size(handled_signals); ++i)
        if (handled_signals[i] == sig && installed[i]) return &previous_actions[i];
    return nullptr;
}

// The terminal is given back, then the crash goes on to the handler that was
// there before (a sanitizer's, a debugger's, a crash reporter's), called as
// it was installed and with this very crash's details, so that its report
// says what went wrong.  Where there was none, the default action ends the
// process.
void on_crash_signal(int sig, siginfo_t* info, void* context) {
    give_back_terminal_now();
    const struct sigaction* previous = previous_action(sig);
    if (previous != nullptr && previous->sa_handler != SIG_DFL && previous->sa_handler != SIG_IGN) {
        // As the kernel would deliver it: the previous disposition in place
        // (or the default, for a handler that asked to be reset), its mask
        // held while it runs.  A real fault that it returns from comes back
        // straight to it.
        if ((previous->sa_flags & SA_RESETHAND) != 0)
            std::signal(sig, SIG_DFL);
        else
            ::sigaction(sig, previous, nullptr);
        sigset_t held = previous->sa_mask;
        if ((previous->sa_flags & SA_NODEFER) == 0) sigaddset(&held, sig);
        ::sigprocmask(SIG_BLOCK, &held, nullptr);
        if ((previous->sa_flags & SA_SIGINFO) != 0)
            previous->sa_sigaction(sig, info, context);
        else
            previous->sa_handler(sig);
        return;
    }
    // Our handler was reset on entry (and a crash ignored before must still
    // end the process): the default action ends it.
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

void install_signal_handlers() {
    for (size_t i = 0; i < std::size(handled_signals); ++i) {
        const int sig = handled_signals[i];
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        if (is_one_of(sig, crash_signals, std::size(crash_signals))) {
            action.sa_sigaction = on_crash_signal;
            action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
        } else {
            action.sa_handler = on_wake_signal;
            action.sa_flags = 0;  // interrupts the sleep; the pipe wakes it too
        }
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (old.sa_handler == SIG_IGN && is_one_of(sig, ending_signals, std::size(ending_signals))) continue;
        if (::sigaction(sig, &action, &previous_actions[i]) == 0) installed[i] = true;
    }
}

void restore_signal_handlers() {
    for (size_t i = 0; i < std::size(handled_signals); ++i) {
        if (installed[i]) ::sigaction(handled_signals[i], &previous_actions[i], nullptr);
        installed[i] = false;
    }
}

void append_reset(const char* capability) {
    const char* text = terminfo_string(capability);
    if (text == nullptr) return;
    const size_t length = std::strlen(text);
    const size_t used = static_cast<size_t>(reset_length);
    if (used + length >= sizeof reset_bytes) return;
    std::memcpy(reset_bytes + used, text, length);  // NOLINT(bugprone-not-null-terminated-result): counted bytes
    reset_length = static_cast<std::sig_atomic_t>(used + length);
}

// Held while a key is read.  ncurses' wait for the rest of an escape
// sequence (the Esc delay) ends at any signal, and the bytes of a key that
// came a few milliseconds apart would then arrive split, as an Esc and
// typing.  Held, a signal waits for the end of that wait, which runs its
// full length, and is taken right after it.  Crash signals are never held.
constexpr int held_while_reading[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP};

// The terminal's size as the kernel has it; false when it does not say.
bool window_size(int& rows, int& cols) {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    cols = size.ws_col;
    return true;
}

// newterm with ncurses told that the terminal is `rows` x `cols`: LINES and
// COLUMNS in the environment win over the window size there.  The caller's
// own values are put back afterwards.
SCREEN* start_curses(int rows, int cols) {
    const char* const names[] = {"LINES", "COLUMNS"};
    const int values[] = {rows, cols};
    std::optional<std::string> saved[2];
    for (int i = 0; i < 2; ++i) {
        if (const char* old = std::getenv(names[i])) saved[i] = old;
        ::setenv(names[i], std::to_string(values[i]).c_str(), 1);
    }
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    for (int i = 0; i < 2; ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
    return screen;
}

// Ends a start on a terminal that the program cannot use, with a message
// that names its type between `before_type` and `after_type`.
[[noreturn]] void refuse_terminal(const char* before_type, const char* after_type) {
    restore_signal_handlers();
    const char* type = std::getenv("TERM");
    std::fprintf(stderr, "tulvo: %s\"%s\"%s\n", before_type, type != nullptr ? type : "", after_type);
    for (int& fd : wake_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    throw ProgramExit{1, ""};
}

void drain_wake_pipe() {
    char buffer[64];
    while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], buffer, sizeof buffer) > 0) {}
}

bool escdelay_is_set_by_user(const char* value) {
    if (value == nullptr || *value == '\0') return false;
    for (const char* p = value; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

bool locale_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The glyph of a code page 437 byte that this locale and terminal can show in
// one cell.
void choose_glyph(uint8_t byte, bool utf8, wchar_t& glyph, bool& alternate) {
    alternate = false;
    if (!utf8) {
        // Line drawing without Unicode: the terminal's alternate character
        // set, where its entry has the character.
        const char letter = cp437_acs_letter(byte);
        if (letter != 0 && (NCURSES_ACS(letter) & A_ALTCHARSET) != 0) {
            glyph = static_cast<wchar_t>(letter);
            alternate = true;
            return;
        }
    }
    const wchar_t wide = static_cast<wchar_t>(cp437_to_unicode(byte));
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    if (std::wcrtomb(bytes, wide, &state) != static_cast<size_t>(-1) && ::wcwidth(wide) == 1) {
        glyph = wide;
        return;
    }
    glyph = static_cast<wchar_t>(cp437_to_ascii(byte));
}

}  // namespace

TerminalConsole::TerminalConsole(const DataDir& dir) : dir_(dir) {
    // Characters as the user's locale has them, and the system's words for
    // a failure in its language.  The calendar uses no other part of the
    // locale (its dates, numbers and order are its own, and numbers in data
    // files are the same in every locale), so those tables are not loaded.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fputs("tulvo: standard input and output must be a terminal\n", stderr);
        throw ProgramExit{1, ""};
    }
    have_saved_termios = ::tcgetattr(STDIN_FILENO, &saved_termios) == 0;
    if (::pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    pending_signal = 0;
    pending_resize = 0;
    pending_continue = 0;
    // Before ncurses starts, so that it leaves these signals to us.
    install_signal_handlers();

    const bool size_known = window_size(rows_, cols_);
    SCREEN* screen = size_known ? start_curses(std::min(rows_, held_rows), std::min(cols_, held_cols))
                                : newterm(nullptr, stdout, stdin);
    if (screen == nullptr) refuse_terminal("cannot use the terminal type ", "");
    const char* cursor_address = terminfo_string("cup");
    if (cursor_address == nullptr) {
        endwin();
        refuse_terminal("the terminal type ", " cannot place the cursor");
    }
    if (!size_known) {
        rows_ = LINES;
        cols_ = COLS;
    }
    active_ = true;
    // raw: Ctrl-C, Ctrl-S, Ctrl-Z and Ctrl-\ arrive as keys (and are not
    // acted on) instead of stopping or ending the program behind its back.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    curs_set(1);
    // A lone Esc is told from the start of a key's sequence by a pause; the
    // user's ESCDELAY, which ncurses has read, wins when it is a number of
    // milliseconds (ncurses ignores anything else and would wait a second).
    if (!escdelay_is_set_by_user(std::getenv("ESCDELAY"))) set_escdelay(25);

    const char* no_color = std::getenv("NO_COLOR");
    depth_ = ColourDepth::mono;
    if ((no_color == nullptr || no_color[0] == '\0') && has_colors() && start_color() == OK) {
        colour_pairs_ = COLOR_PAIRS;
        depth_ = colour_depth(COLORS, COLOR_PAIRS);
    }
    mode_ = depth_ == ColourDepth::mono ? VideoMode::monochrome : VideoMode::colour;
    for (int attr = 0; attr < 256; ++attr) styles_[attr] = cell_style(static_cast<uint8_t>(attr), depth_);

    const bool utf8 = locale_is_utf8();
    for (int byte = 0; byte < 256; ++byte)
        choose_glyph(static_cast<uint8_t>(byte), utf8, glyphs_[byte], glyph_alt_[byte]);

    bind_runtime_keys(keys_);
    linux_console_ = linux_shift_state(STDIN_FILENO) >= 0;

    const char* output = std::getenv("TULVO_OUTPUT");
    if (output == nullptr || std::strcmp(output, "curses") != 0) {
        // ncurses clears the screen and sets its modes once; from then on
        // the own writer draws, from that cleared screen.
        refresh();
        struct termios modes {};
        const bool returns =
            ::tcgetattr(STDOUT_FILENO, &modes) == 0 && (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
        TerminalTraits traits = TerminalTraits::from_terminfo(depth_ != ColourDepth::mono, rows_, cols_, returns);
        if (depth_ != ColourDepth::mono) traits.curses_blank = Pen{COLOR_WHITE, COLOR_BLACK, 0};
        writer_ = std::make_unique<ScreenWriter>(traits);
        writer_->cleared();
        writer_dirty = 0;
        prepare_paints();
        prepare_stop_bytes();
        wrap_curses_stop_handler();
    }

    reset_length = 0;
    append_reset("sgr0");
    append_reset("cnorm");
    append_reset("rmkx");
    append_reset("rmcup");

    too_small_ = rows_ < min_rows || cols_ < min_cols;
}

TerminalConsole::~TerminalConsole() {
    restore();
    for (int& fd : wake_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void TerminalConsole::restore() {
    if (!active_) return;
    active_ = false;
    reset_length = 0;
    hand_back();
    unwrap_curses_stop_handler();
    endwin();
    restore_signal_handlers();
}

VideoMode TerminalConsole::video_mode() { return mode_; }

// ncurses sends the entry's bell (or its visible flash where it has no bell)
// at once, ahead of any screen update.
void TerminalConsole::bell() { beep(); }

KeyEvent TerminalConsole::read_key() {
    for (;;) {
        KeyEvent key;
        if (next_key(key)) return key;
        if (changed_ || !shown_valid_) {
            show();
            return KeyEvent{};
        }
        sleep_for_input();
    }
}

KeyEvent TerminalConsole::wait_key() {
    for (;;) {
        KeyEvent key;
        if (next_key(key)) return key;
        if (changed_ || !shown_valid_) show();
        sleep_for_input();
    }
}

bool TerminalConsole::next_key(KeyEvent& key) {
    for (;;) {
        handle_events();
        if (too_small_) wait_until_large_enough();
        KeyResult input;
        if (!read_input(input)) return false;
        switch (input.action) {
            case KeyAction::key: key = input.key; return true;
            case KeyAction::repaint: repaint(); break;
            case KeyAction::resize: resize(); break;
            case KeyAction::suspend: suspend(); break;
            case KeyAction::refused: bell(); break;
            case KeyAction::none: break;
        }
    }
}

bool TerminalConsole::read_input(KeyResult& input) {
    sigset_t held;
    sigset_t saved;
    sigemptyset(&held);
    for (int sig : held_while_reading) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &saved);
    const bool got = read_terminal_key(keys_, STDIN_FILENO, linux_console_, input);
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    return got;
}

// Raw mode gives Ctrl-Z to the program as a byte; it stops the whole job
// (with `make run`, make too), as the terminal's own Ctrl-Z would, and the
// shell's fg brings it back.  ncurses' stop handler gives the terminal back
// meanwhile; on going on, SIGCONT has the screen repainted from the buffer
// at whatever size the terminal has then.  Only a job of a job-control
// shell can be brought back: in the session leader's own process group (a
// terminal emulator or tmux running the program directly, or a script) the
// kernel would ignore the stop, and giving the terminal back for nothing
// would lose the keys typed meanwhile.  There Ctrl-Z does nothing.
void TerminalConsole::suspend() {
    const pid_t group = ::getpgrp();
    if (group == ::getsid(0) || ::tcgetpgrp(STDIN_FILENO) != group) return;
    // ncurses' stop handler ends its screen from what it believes it shows.
    hand_back();
    shown_valid_ = false;
    ::kill(0, SIGTSTP);
}

void TerminalConsole::sleep_for_input() {
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const nfds_t count = wake_pipe[0] >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0) return;  // a signal: handled by the caller's loop
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // The terminal is gone (a closed window, a dropped connection) and
        // no hangup signal ended us (it may be ignored, as under nohup):
        // end as that signal would.  A hung-up terminal reports POLLIN as
        // well (its end of file), so that bit does not mean a key is coming,
        // and every later poll would return at once.
        pending_signal = SIGHUP;
    }
}

void TerminalConsole::handle_events() {
    drain_wake_pipe();
    const int sig = pending_signal;
    if (sig != 0) {
        restore();
        std::signal(sig, SIG_DFL);
        ::raise(sig);
        std::_Exit(128 + sig);
    }
    if (pending_continue != 0) {
        pending_continue = 0;
        pending_resize = 0;
        // Back from a stop that ncurses did not see (SIGSTOP, a debugger):
        // the shell has had the terminal meanwhile, in its own modes (echo,
        // whole lines, Ctrl-C ending us) and writing on our screen, whose
        // size may have changed too.  A stop by SIGTSTP has been undone by
        // ncurses already; doing it again does no harm.
        reset_prog_mode();
        if (writer_) writer_->forget();
        resize();
    }
    if (pending_resize != 0) {
        pending_resize = 0;
        resize();
    }
}

void TerminalConsole::resize() {
    int rows = 0;
    int cols = 0;
    if (window_size(rows, cols)) {
        rows_ = rows;
        cols_ = cols;
        resize_term(std::min(rows, held_rows), std::min(cols, held_cols));
        // Resized, ncurses' window counts as changed, and its next key read
        // would draw it over the own writer's screen.
        if (writer_) untouchwin(stdscr);
    }
    if (writer_) writer_->resize(rows_, cols_);
    too_small_ = rows_ < min_rows || cols_ < min_cols;
    if (too_small_)
        show_size_message();
    else
        repaint();
}

void TerminalConsole::wait_until_large_enough() {
    show_size_message();
    while (too_small_) {
        sleep_for_input();
        handle_events();
        KeyResult input;
        // Keys pressed meanwhile are not for a screen the user cannot see.
        while (too_small_ && read_input(input)) {
            if (input.action == KeyAction::resize) resize();
            if (input.action == KeyAction::repaint) show_size_message();
        }
    }
}

void TerminalConsole::show_size_message() {
    char message[96];
    std::snprintf(message, sizeof message, "tulvo needs at least %d x %d; this terminal is %d x %d", min_cols, min_rows,
                  cols_, rows_);
    hand_back();
    attrset(A_NORMAL);
    erase();
    // A terminal keeps, or moves, what it showed when it shrinks, in ways
    // ncurses cannot know: only a full clear leaves nothing beside the message.
    clearok(curscr, TRUE);
    mvaddnstr(0, 0, message, COLS * LINES - 1);
    // Keys wait meanwhile (an Esc must not end the program unseen), so say
    // what does go on.
    if (LINES >= 3) mvaddnstr(2, 0, "Enlarge the window to go on.", COLS);
    move(0, 0);
    refresh();
    shown_valid_ = false;
    prepare_stop_bytes();
}

void TerminalConsole::present() {
    if (active_ && (changed_ || !shown_valid_)) show();
}

void TerminalConsole::show() {
    if (too_small_) return;
    if (!shown_valid_) {
        repaint();
        return;
    }
    place_window();
    if (writer_) {
        paint_wanted();
        output_.clear();
        writer_->update(wanted_, shown_cursor_row(), shown_cursor_col(), output_);
        send(output_);
        changed_ = false;
        return;
    }
    // shown_ holds the terminal's rows: a window moved draws them anew.
    for (int row = 0; row < shown_rows(); ++row) {
        for (int col = 0; col < screen_cols; ++col) {
            const Cell cell = cells_[row + top_][col];
            if (cell == shown_[row][col]) continue;
            draw_cell(row, col, cell);
            shown_[row][col] = cell;
        }
    }
    place_cursor();
    refresh();
    changed_ = false;
}

// The first row of the screen that the terminal shows: on a terminal one
// row short, as the window decides; the window is told every screen shown.
void TerminalConsole::place_window() {
    const int top = window_.top(cells_, cursor_row_);
    top_ = rows_ < screen_rows ? top : 0;
}

int TerminalConsole::shown_rows() const { return std::min(rows_, screen_rows); }

void TerminalConsole::repaint() {
    if (too_small_) {
        show_size_message();
        return;
    }
    place_window();
    if (writer_) {
        paint_wanted();
        output_.clear();
        writer_->repaint(wanted_, shown_cursor_row(), shown_cursor_col(), output_);
        send(output_);
        shown_valid_ = true;
        changed_ = false;
        return;
    }
    attrset(A_NORMAL);
    erase();
    clearok(curscr, TRUE);
    for (int row = 0; row < shown_rows(); ++row) {
        for (int col = 0; col < screen_cols; ++col) {
            draw_cell(row, col, cells_[row + top_][col]);
            shown_[row][col] = cells_[row + top_][col];
        }
    }
    shown_valid_ = true;
    place_cursor();
    refresh();
    changed_ = false;
}

// Each byte's character and each attribute's pen, as draw_cell has
// ncurses show them.
void TerminalConsole::prepare_paints() {
    for (int byte = 0; byte < 256; ++byte) {
        Paint& paint = glyph_paint_[byte];
        if (glyph_alt_[byte]) {
            paint.text[0] = static_cast<char>(NCURSES_ACS(glyphs_[byte]) & A_CHARTEXT);
            paint.length = 1;
            paint.pen.flags = Pen::alternate;
            continue;
        }
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        const size_t length = std::wcrtomb(bytes, glyphs_[byte], &state);
        if (length == static_cast<size_t>(-1) || length > sizeof paint.text) {
            paint.text[0] = cp437_to_ascii(static_cast<uint8_t>(byte));
            paint.length = 1;
        } else {
            std::memcpy(paint.text, bytes, length);
            paint.length = static_cast<uint8_t>(length);
        }
    }
    for (int attr = 0; attr < 256; ++attr) {
        const CellStyle& style = styles_[attr];
        Pen& pen = pens_[attr];
        // Pair 0 is grey on black to ncurses, which draws it so.
        if (depth_ != ColourDepth::mono) {
            const bool paired = pair_for(style) > 0;
            pen.fg = paired ? style.fg : static_cast<int16_t>(COLOR_WHITE);
            pen.bg = paired ? style.bg : static_cast<int16_t>(COLOR_BLACK);
        }
        pen.flags = static_cast<uint8_t>((style.bold ? Pen::bold : 0) | (style.reverse ? Pen::reverse : 0) |
                                         (style.underline ? Pen::underline : 0));
    }
}

// The screen from the window's first row on; below its last row, blanks
// that a terminal of fewer rows does not show.
void TerminalConsole::paint_wanted() {
    for (int row = screen_rows - top_; row < screen_rows; ++row)
        for (Paint& paint : wanted_[row]) paint = Paint{};
    for (int row = 0; row < screen_rows - top_; ++row) {
        for (int col = 0; col < screen_cols; ++col) {
            const Cell cell = cells_[row + top_][col];
            Paint& paint = wanted_[row][col];
            const Pen& pen = pens_[cell.attr];
            if (styles_[cell.attr].blank) {
                paint = Paint{};
                paint.pen = pen;
                continue;
            }
            paint = glyph_paint_[cell.ch];
            paint.pen.fg = pen.fg;
            paint.pen.bg = pen.bg;
            paint.pen.flags |= pen.flags;
        }
    }
}

// One write for an update; only a full terminal (or a signal) splits it.
void TerminalConsole::send(const std::string& bytes) {
    if (!bytes.empty()) writer_dirty = 1;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
            ::poll(&out, 1, -1);
        } else {
            return;  // the terminal is gone; the hangup ends the program
        }
    }
}

// ncurses ended its last update with normal attributes and the cursor where
// its screen has it; when it writes again (the size message, the end of the
// program, a stop) it starts from there.
void TerminalConsole::hand_back() {
    if (!writer_ || writer_dirty == 0) return;
    output_.clear();
    writer_->hand_back(getcury(curscr), getcurx(curscr), output_);
    send(output_);
    writer_dirty = 0;
}

// What the stop handler sends: the hand-back to where ncurses last left the
// cursor.
void TerminalConsole::prepare_stop_bytes() {
    if (!writer_) return;
    std::string bytes;
    writer_->hand_back_bytes(getcury(curscr), getcurx(curscr), bytes);
    stop_length = 0;
    if (bytes.size() > sizeof stop_bytes) return;
    std::memcpy(stop_bytes, bytes.data(), bytes.size());  // NOLINT(bugprone-not-null-terminated-result): counted bytes
    stop_length = static_cast<std::sig_atomic_t>(bytes.size());
}

int TerminalConsole::shown_cursor_row() const { return std::clamp(cursor_row_ - top_, 0, shown_rows() - 1); }
int TerminalConsole::shown_cursor_col() const { return std::clamp(cursor_col_, 0, screen_cols - 1); }

void TerminalConsole::place_cursor() { move(shown_cursor_row(), shown_cursor_col()); }

short TerminalConsole::pair_for(const CellStyle& style) {
    const int pair = colour_pair(style, depth_, colour_pairs_);
    if (pair <= 0) return 0;
    if (!pair_tried_[pair]) {
        pair_tried_[pair] = true;
#if defined(NCURSES_EXT_COLORS)
        pair_usable_[pair] = init_extended_pair(pair, style.fg, style.bg) == OK;
#else
        pair_usable_[pair] = init_pair(static_cast<short>(pair), style.fg, style.bg) == OK;
#endif
    }
    // A pair the terminal refused shows whatever it holds, black on black
    // unless set: its own default colours at least keep the text readable.
    return pair_usable_[pair] ? static_cast<short>(pair) : 0;
}

void TerminalConsole::draw_cell(int row, int col, Cell cell) {
    const CellStyle& style = styles_[cell.attr];
    wchar_t text[2] = {style.blank ? L' ' : glyphs_[cell.ch], L'\0'};
    attr_t attrs = A_NORMAL;
    if (!style.blank && glyph_alt_[cell.ch]) attrs |= A_ALTCHARSET;
    if (style.bold) attrs |= A_BOLD;
    if (style.reverse) attrs |= A_REVERSE;
    if (style.underline) attrs |= A_UNDERLINE;
    cchar_t drawn;
    setcchar(&drawn, text, attrs, pair_for(style), nullptr);
    // The last cell of the last row reports an error (the cursor cannot
    // move on) but is drawn.
    mvadd_wch(row, col, &drawn);
}

std::tm TerminalConsole::local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// A cancel is always followed at once by the new time, which replaces the
// alarm file in one step: removing the file first would show a watching
// notifier "no alarm" for a moment on every save, and would lose the earlier
// alarm for good when the new one cannot be written.
void TerminalConsole::cancel_alarm() {}

bool TerminalConsole::set_alarm(uint8_t hours_bcd, uint8_t minutes_bcd, uint8_t seconds_bcd) {
    return write_alarm_file(dir_, hours_bcd, minutes_bcd, seconds_bcd);
}

void TerminalConsole::exit_program(int status, const char* message) {
    if (active_) {
        // What the program left on the screen is what a terminal without an
        // alternate screen keeps.
        if (changed_ || !shown_valid_) show();
        restore();
    }
    if (message != nullptr) std::fputs(message, stdout);
    std::fflush(stdout);
    // The program ends where it started, which catches this.
    throw ProgramExit{status, ""};
}

}  // namespace tulvo
