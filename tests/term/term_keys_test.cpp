#include "term/term_keys.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term/terminfo.h"

namespace tulvo {
namespace {

std::string describe(const KeyResult& r) {
    switch (r.action) {
        case KeyAction::none: return "none";
        case KeyAction::repaint: return "repaint";
        case KeyAction::resize: return "resize";
        case KeyAction::suspend: return "suspend";
        case KeyAction::refused: return "refused";
        case KeyAction::key: break;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%s 0x%02X", r.key.kind == KeyKind::character ? "char" : "ext", r.key.code);
    return text;
}

struct Case {
    bool is_key_code;
    uint32_t value;
    const char* expected;
};

TEST(TranslateKey, KeyCodesToPcScanCodes) {
    const Case cases[] = {
        {true, KEY_F(1), "ext 0x3B"},   {true, KEY_F(3), "ext 0x3D"},       {true, KEY_F(4), "ext 0x3E"},
        {true, KEY_F(5), "ext 0x3F"},   {true, KEY_F(9), "ext 0x43"},       {true, KEY_F(10), "ext 0x44"},
        {true, KEY_UP, "ext 0x48"},     {true, KEY_PPAGE, "ext 0x49"},      {true, KEY_LEFT, "ext 0x4B"},
        {true, KEY_RIGHT, "ext 0x4D"},  {true, KEY_DOWN, "ext 0x50"},       {true, KEY_NPAGE, "ext 0x51"},
        {true, KEY_BTAB, "ext 0x0F"},   {true, KEY_HOME, "ext 0x47"},       {true, KEY_END, "ext 0x4F"},
        {true, KEY_IC, "ext 0x52"},     {true, KEY_DC, "ext 0x53"},         {true, KEY_SLEFT, "ext 0x4B"},
        {true, KEY_ENTER, "char 0x0D"}, {true, KEY_BACKSPACE, "char 0x08"}, {true, KEY_RESIZE, "resize"},
        {true, KEY_MOUSE, "none"},      {true, KEY_F(30), "none"},
    };
    const RuntimeKeys none;
    for (const Case& c : cases) EXPECT_EQ(describe(translate_key(c.is_key_code, c.value, none)), c.expected) << c.value;
}

TEST(TranslateKey, CharactersAsTheyAreTyped) {
    const Case cases[] = {
        {false, 'a', "char 0x61"},    {false, 'I', "char 0x49"},  // not PgUp
        {false, 't', "char 0x74"},    {false, ' ', "char 0x20"},
        {false, '\r', "char 0x0D"},   {false, '\n', "char 0x0D"},
        {false, 127, "char 0x08"},    {false, 8, "char 0x08"},
        {false, 9, "char 0x09"},      {false, 27, "char 0x1B"},
        {false, 12, "repaint"},       {false, 3, "none"},  // Ctrl-L, Ctrl-C
        {false, 0, "none"},           {false, 26, "suspend"},
        {false, 0xE9, "char 0x82"},   {false, 0xC7, "char 0x80"},  // e acute, C cedilla
        {false, 0x2500, "char 0xC4"}, {false, 0x03B2, "char 0xE1"},
        {false, 0xFC, "char 0x81"},   {false, 0xF1, "char 0xA4"},
        {false, 0xDF, "char 0xE1"},   {false, 0xBD, "char 0xAB"},  // u diaeresis, n tilde, sharp s, half
        {false, 0x2557, "char 0xBB"}, {false, 0xB0, "char 0xF8"},
        {false, 0x2190, "refused"},   {false, 0x263A, "refused"},
        {false, 0xA0, "refused"},  // glyphs of 0x1B, 0x01; the blank 0xFF
        {false, 0x20AC, "refused"},   {false, 0x1F600, "refused"},
        {false, 0x4E2D, "refused"},                           // euro, emoji, CJK
        {false, 0x301, "refused"},    {false, 0x85, "none"},  // a lone combining mark, a C1 control
    };
    const RuntimeKeys none;
    for (const Case& c : cases) EXPECT_EQ(describe(translate_key(c.is_key_code, c.value, none)), c.expected) << c.value;
}

TEST(TranslateKey, CtrlHeldAndRuntimeCodes) {
    RuntimeKeys runtime;
    runtime.bind(600, 0x73);
    runtime.bind(601, 0x74);
    runtime.bind(600, 0x91);  // the first binding of a code stays
    EXPECT_EQ(describe(translate_key(true, 600, runtime)), "ext 0x73");
    EXPECT_EQ(describe(translate_key(true, 601, runtime)), "ext 0x74");
    EXPECT_EQ(describe(translate_key(true, 602, runtime)), "none");
    EXPECT_EQ(describe(translate_key(true, KEY_LEFT, runtime, true)), "ext 0x73");
    EXPECT_EQ(describe(translate_key(true, KEY_RIGHT, runtime, true)), "ext 0x74");
    EXPECT_EQ(describe(translate_key(true, KEY_UP, runtime, true)), "ext 0x48");
}

// ncurses on a pseudo terminal of a given type: bytes written to the master
// side are decoded as the program decodes them.
class PtyTerminal {
public:
    bool open(const char* type) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
        const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return false;
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        ::ioctl(slave, TIOCSWINSZ, &size);
        out_ = ::fdopen(slave, "w");
        in_ = ::fdopen(::dup(slave), "r");
        slave_ = slave;
        screen_ = newterm(type, out_, in_);
        if (screen_ == nullptr) return false;
        set_term(screen_);
        raw();
        noecho();
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        set_escdelay(25);
        bind_runtime_keys(keys_);
        return true;
    }

    ~PtyTerminal() {
        if (screen_ != nullptr) {
            endwin();
            delscreen(screen_);
        }
        if (out_ != nullptr) std::fclose(out_);
        if (in_ != nullptr) std::fclose(in_);
        if (master_ >= 0) ::close(master_);
    }

    std::vector<std::string> decode(const std::string& bytes) {
        drain_output();
        EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        struct pollfd ready = {slave_, POLLIN, 0};
        ::poll(&ready, 1, 1000);
        std::vector<std::string> keys;
        KeyResult result;
        while (read_terminal_key(keys_, slave_, false, result)) keys.push_back(describe(result));
        return keys;
    }

private:
    void drain_output() {
        char buffer[4096];
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        while (::read(master_, buffer, sizeof buffer) > 0) {}
    }

    int master_ = -1;
    int slave_ = -1;
    FILE* out_ = nullptr;
    FILE* in_ = nullptr;
    SCREEN* screen_ = nullptr;
    RuntimeKeys keys_;
};

std::string capability(const char* name) {
    const char* text = terminfo_string(name);
    if (text == nullptr) return "";
    return text;
}

class TerminalDecoding : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* saved = std::setlocale(LC_CTYPE, nullptr);
        saved_locale_ = saved != nullptr ? saved : "C";
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
        if (!pty_.open(GetParam())) GTEST_SKIP() << "no terminfo entry for " << GetParam();
    }
    void TearDown() override { std::setlocale(LC_CTYPE, saved_locale_.c_str()); }

    std::string saved_locale_;
    PtyTerminal pty_;
};

using Keys = std::vector<std::string>;

TEST_P(TerminalDecoding, KeysOfTheEntry) {
    const struct {
        const char* capability;
        const char* expected;
    } cases[] = {
        {"kf1", "ext 0x3B"},   {"kf3", "ext 0x3D"},   {"kf9", "ext 0x43"}, {"kcuu1", "ext 0x48"}, {"kcud1", "ext 0x50"},
        {"kcub1", "ext 0x4B"}, {"kcuf1", "ext 0x4D"}, {"kpp", "ext 0x49"}, {"knp", "ext 0x51"},   {"kcbt", "ext 0x0F"},
    };
    for (const auto& c : cases) {
        const std::string sequence = capability(c.capability);
        if (sequence.empty()) continue;
        EXPECT_EQ(pty_.decode(sequence), Keys{c.expected}) << GetParam() << " " << c.capability;
    }
}

TEST_P(TerminalDecoding, CtrlLeftAndRightWhetherTheEntryNamesThemOrNot) {
    EXPECT_EQ(pty_.decode("\033[1;5D"), Keys{"ext 0x73"}) << GetParam();
    EXPECT_EQ(pty_.decode("\033[1;5C"), Keys{"ext 0x74"}) << GetParam();
    EXPECT_EQ(pty_.decode("\033Od"), Keys{"ext 0x73"}) << GetParam();
    EXPECT_EQ(pty_.decode("\033Oc"), Keys{"ext 0x74"}) << GetParam();
}

// A TERM that names another terminal than the one that sends the keys
// (vt100 or linux inside tmux, xterm in rxvt or on the Linux console) keeps
// the keys the screens use.
TEST_P(TerminalDecoding, KeysAsOtherTerminalsSendThem) {
    const struct {
        const char* sequence;
        const char* expected;
    } cases[] = {
        {"\033OP", "ext 0x3B"},   {"\033[11~", "ext 0x3B"}, {"\033[[A", "ext 0x3B"},  // F1
        {"\033OR", "ext 0x3D"},   {"\033[13~", "ext 0x3D"}, {"\033[[C", "ext 0x3D"},  // F3
        {"\033OS", "ext 0x3E"},   {"\033[14~", "ext 0x3E"}, {"\033[[D", "ext 0x3E"},  // F4
        {"\033[15~", "ext 0x3F"}, {"\033[[E", "ext 0x3F"},                            // F5
        {"\033[20~", "ext 0x43"}, {"\033[5~", "ext 0x49"},  {"\033[6~", "ext 0x51"}, {"\033[Z", "ext 0x0F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pty_.decode(c.sequence), Keys{c.expected}) << GetParam() << " " << c.sequence + 1;
}

TEST_P(TerminalDecoding, CharactersEscAndUnknownSequences) {
    EXPECT_EQ(pty_.decode("a\r\x7f\t"), (Keys{"char 0x61", "char 0x0D", "char 0x08", "char 0x09"}));
    EXPECT_EQ(pty_.decode("\xC3\xA9"), Keys{"char 0x82"});  // UTF-8 e acute
    EXPECT_EQ(pty_.decode("\xE2\x82\xAC"
                          "5"),
              (Keys{"refused", "char 0x35"}));  // euro sign, 5
    EXPECT_EQ(pty_.decode("\033"), Keys{"char 0x1B"});
    EXPECT_EQ(pty_.decode("\033\033"), (Keys{"char 0x1B", "char 0x1B"}));
    // Neither an unknown sequence nor Alt with a key leaves an Esc behind.
    EXPECT_EQ(pty_.decode("\033[99~x"), (Keys{"none", "char 0x78"}));
    EXPECT_EQ(pty_.decode("\033x"), Keys{"none"});
    EXPECT_EQ(pty_.decode("\x0c\x03"), (Keys{"repaint", "none"}));
}

// A letter with combining marks behind it is one character: composed where
// Unicode composes it to a letter of code page 437, else refused whole.
TEST_P(TerminalDecoding, CombiningMarksComposeWithTheirLetter) {
    const struct {
        const char* input;
        Keys expected;
    } cases[] = {
        {"e\xCC\x81", {"char 0x82"}},                        // e acute
        {"E\xCC\x81x", {"char 0x90", "char 0x78"}},          // E acute, then x
        {"u\xCC\x88n\xCC\x83", {"char 0x81", "char 0xA4"}},  // u diaeresis, n tilde
        {"c\xCC\xA7", {"char 0x87"}},                        // c cedilla
        {"A\xCC\x8A", {"char 0x8F"}},                        // A ring
        {"E\xCC\x80", {"refused"}},                          // E grave: Latin-1 has it, code page 437 not
        {"q\xCC\x81z", {"refused", "char 0x7A"}},            // q acute: Unicode composes none
        {"e\xCC\x81\xCC\x81", {"refused"}},                  // two marks: no one letter
        {"\xCC\x81", {"refused"}},                           // a mark alone
    };
    for (const auto& c : cases) EXPECT_EQ(pty_.decode(c.input), c.expected) << GetParam() << " " << c.input;
}

// Bytes that are no character are dropped, however many come before a key:
// ncurses takes them a buffer at a time, and the key behind them must not be
// left in its queue, unseen until the next key is pressed.
TEST_P(TerminalDecoding, AKeyBehindManyStrayBytes) {
    const std::string up = capability("kcuu1");
    if (up.empty()) GTEST_SKIP();
    for (size_t stray : {1, 150, 1000})
        EXPECT_EQ(pty_.decode(std::string(stray, '\xff') + up), Keys{"ext 0x48"}) << GetParam() << " " << stray;
}

// Esc with a whole key close behind it (both typed at once, or arriving in
// one read) is both keys, in order; with a character it is Alt with that
// character, which means nothing.
TEST_P(TerminalDecoding, EscThenAWholeKeyIsBothKeys) {
    const struct {
        const char* capability;
        const char* expected;
    } cases[] = {
        {"kcuf1", "ext 0x4D"}, {"kcuu1", "ext 0x48"}, {"kf1", "ext 0x3B"},  {"kf4", "ext 0x3E"},
        {"knp", "ext 0x51"},   {"kpp", "ext 0x49"},   {"kcbt", "ext 0x0F"},
    };
    for (const auto& c : cases) {
        const std::string sequence = capability(c.capability);
        if (sequence.empty()) continue;
        EXPECT_EQ(pty_.decode("\033" + sequence + "\r"), (Keys{"char 0x1B", c.expected, "char 0x0D"}))
            << GetParam() << " " << c.capability;
        EXPECT_EQ(pty_.decode("\033\033" + sequence), (Keys{"char 0x1B", "char 0x1B", c.expected}))
            << GetParam() << " " << c.capability;
    }
    EXPECT_EQ(pty_.decode("\033[1;5C\033\033[1;5D"), (Keys{"ext 0x74", "char 0x1B", "ext 0x73"}));
    EXPECT_EQ(pty_.decode("\033\033\033"), (Keys{"char 0x1B", "char 0x1B", "char 0x1B"}));
    EXPECT_EQ(pty_.decode("\033x\033\r"), (Keys{"none", "none"}));
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalDecoding,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen-256color", "linux", "vt100",
                                           "rxvt-unicode-256color"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace tulvo
