#include "term/screen_writer.h"

#include <term.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "term/terminfo.h"

namespace tulvo {

namespace {

// A string capability without its padding ($<5>, $<2*/>): delays that
// tputs would send as pad characters for terminals of long ago, never
// needed by a terminal of today, and never to be shown as text.
std::string capability(const char* name) {
    const char* text = terminfo_string(name);
    // An absent capability becomes an empty string, which the costing below reads as a way this
    // terminal does not have.
    if (text == nullptr) return {};
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end != '\0' && *end != '>' && (std::strchr("0123456789.*/", *end) != nullptr)) ++end;
            // Only a closed delay is dropped: p stops on the '>' and the loop steps past it. A
            // "$<" that breaks off or holds other characters is copied like any text.
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out.push_back(*p);
    }
    return out;
}

Formatted format(const std::string& cap, int a, int b = 0, bool two = false) {
    Formatted out;
    if (cap.empty()) return out;
    // tiparm answers with a buffer that its next call overwrites, so the bytes are copied out at
    // once.
    const char* text = two ? tiparm(cap.c_str(), a, b) : tiparm(cap.c_str(), a);
    if (text == nullptr) return out;
    out.length = std::min(std::strlen(text), sizeof out.bytes);
    std::memcpy(out.bytes, text, out.length);
    return out;
}

// The parameters of a sequence of the form ESC [ params m, which several of
// can be sent as one.
std::optional<std::string> sgr_params(std::string_view seq) {
    // "\033[38;5;3m" gives "38;5;3", and "\033[m" gives an empty string, which is still a match.
    // Anything but digits and semicolons inside gives nullopt, so the sequence is not merged with
    // others.
    if (seq.size() < 3 || seq.substr(0, 2) != "\033[" || seq.back() != 'm') return std::nullopt;
    const std::string_view params = seq.substr(2, seq.size() - 3);
    for (char c : params)
        if ((c < '0' || c > '9') && c != ';') return std::nullopt;
    return std::string(params);
}

// The cost of a way that does not exist. It is a quarter of the range, so that the sums of two or
// three costs made below cannot wrap round and look cheap.
constexpr size_t never = static_cast<size_t>(-1) / 4;

// The runs of one pen that are ordered by the cost of getting to each; more
// are a new screen, drawn in row order.
constexpr int nearest_first_runs = 32;

}  // namespace

// The one-parameter strings for every count and position on the screen,
// formatted once: an update costs several ways of every move.
Formatted ScreenWriter::cached(int which, int n) const {
    // `which` selects both the capability and the row of cache_, so the constructor's caps list
    // has to keep the same order as these cases. A count outside 0 to screen_cols is formatted on
    // the spot.
    const std::string* cap = nullptr;
    switch (which) {
        case moves::cuf: cap = &t_.cuf; break;
        case moves::cub: cap = &t_.cub; break;
        case moves::cud: cap = &t_.cud; break;
        case moves::cuu: cap = &t_.cuu; break;
        case moves::hpa: cap = &t_.hpa; break;
        case moves::vpa: cap = &t_.vpa; break;
        default: cap = &t_.ech; break;
    }
    if (n < 0 || n > screen_cols) return format(*cap, n);
    const std::string& text = cache_[which][n];
    Formatted out;
    out.length = text.size();
    std::memcpy(out.bytes, text.data(), text.size());
    return out;
}

// Where the bytes go: counted always, kept only when a string is given, so
// that the orders of an update are costed without building them.
struct ScreenWriter::Sink {
    std::string* text = nullptr;
    size_t count = 0;
    void put(std::string_view bytes) {
        count += bytes.size();
        if (text != nullptr) text->append(bytes.data(), bytes.size());
    }
    void put(char byte) {
        ++count;
        if (text != nullptr) text->push_back(byte);
    }
};

TerminalTraits TerminalTraits::from_terminfo(bool colours, int rows, int cols, bool newline_returns) {
    TerminalTraits t;
    t.cup = capability("cup");
    t.cuf = capability("cuf");
    t.cuf1 = capability("cuf1");
    t.cub = capability("cub");
    t.cub1 = capability("cub1");
    t.cud = capability("cud");
    t.cud1 = capability("cud1");
    t.cuu = capability("cuu");
    t.cuu1 = capability("cuu1");
    t.hpa = capability("hpa");
    t.vpa = capability("vpa");
    t.cr = capability("cr");
    t.clear = capability("clear");
    t.ech = capability("ech");
    t.el = capability("el");
    // Saved and restored by the DEC sequences alone: what else a terminal
    // keeps with the position is the same for them on every terminal that
    // has them, and the writer restores only into the pen it saved in.
    t.sc = capability("sc");
    t.rc = capability("rc");
    if (t.sc != "\0337" || t.rc != "\0338") t.sc.clear(), t.rc.clear();
    t.sgr0 = capability("sgr0");
    t.bold = capability("bold");
    t.rev = capability("rev");
    t.smul = capability("smul");
    t.smacs = capability("smacs");
    t.rmacs = capability("rmacs");
    t.setaf = capability("setaf");
    t.setab = capability("setab");
    t.op = capability("op");
    t.bce = tigetflag("bce") > 0;
    t.scrolls_at_corner = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    t.colours = colours && !t.setaf.empty() && !t.setab.empty();
    t.newline_returns = newline_returns;
    t.rows = rows;
    t.cols = cols;
    return t;
}

ScreenWriter::ScreenWriter(const TerminalTraits& traits) : t_(traits), rows_(std::min(traits.rows, screen_rows)) {
    if (t_.colours) {
        for (int c = 0; c < 16; ++c) {
            fg_seq_[c] = std::string(format(t_.setaf, c).view());
            bg_seq_[c] = std::string(format(t_.setab, c).view());
        }
    }
    // One sequence for all of a pen where every part is an ECMA-48 SGR
    // sequence; sgr0 may also select the character set, which the single
    // sequence's reset (0) leaves as it is.
    std::string_view reset = t_.sgr0;
    if (reset.substr(0, 3) == "\033(B") reset.remove_prefix(3);
    if (!reset.empty() && reset.back() == '\017') reset.remove_suffix(1);
    const auto reset_params = sgr_params(reset);
    combined_sgr_ = reset_params && (*reset_params).find_first_not_of("0") == std::string::npos;
    for (const std::string* cap : {&t_.bold, &t_.rev, &t_.smul})
        if (combined_sgr_ && !cap->empty() && !sgr_params(*cap)) combined_sgr_ = false;
    if (combined_sgr_ && t_.colours) {
        if (!sgr_params(t_.op)) combined_sgr_ = false;
        for (int c = 0; c < 16 && combined_sgr_; ++c) {
            const auto fg = sgr_params(fg_seq_[c]);
            const auto bg = sgr_params(bg_seq_[c]);
            if (!fg || !bg) {
                combined_sgr_ = false;
                break;
            }
            fg_param_[c] = *fg;
            bg_param_[c] = *bg;
        }
    }
    sgr0_ends_alternate_ = t_.rmacs.empty() || t_.sgr0.find(t_.rmacs) != std::string::npos;
    const std::string* caps[moves::count] = {&t_.cuf, &t_.cub, &t_.cud, &t_.cuu, &t_.hpa, &t_.vpa, &t_.ech};
    for (int which = 0; which < moves::count; ++which)
        for (int n = 0; n <= screen_cols; ++n) cache_[which][n] = std::string(format(*caps[which], n).view());
    forget();
}

void ScreenWriter::forget() {
    for (auto& row : shown_)
        for (Paint& cell : row) cell.length = 0;  // differs from every cell
    state_ = State{};
}

void ScreenWriter::cleared() {
    Paint blank;
    blank.pen = t_.curses_blank;
    for (auto& row : shown_)
        for (Paint& cell : row) cell = blank;
    state_ = State{};
    state_.row = 0;
    state_.col = 0;
    // ncurses cleared in its blank's pen and goes back to normal
    // attributes after an update, which for it is that pen.
    state_.pen = t_.curses_blank;
    state_.pen_known = true;
}

// Normal attributes, character set and colours come first, then the cursor goes to its place. The
// method is const and leaves state_ alone; hand_back is the one that also forgets, since what is
// written to the terminal afterwards is not tracked here.
void ScreenWriter::hand_back_bytes(int row, int col, std::string& out) const {
    out += t_.sgr0;
    if (!sgr0_ends_alternate_) out += t_.rmacs;
    if (t_.colours) out += t_.op;
    out.append(format(t_.cup, row, col, true).view());
}

void ScreenWriter::hand_back(int row, int col, std::string& out) {
    hand_back_bytes(row, col, out);
    forget();
}

bool ScreenWriter::erases_as(const Pen& pen) const {
    if ((pen.flags & (Pen::reverse | Pen::underline | Pen::alternate)) != 0) return false;
    // Without bce an erased cell takes the terminal's own colours.
    return t_.bce || pen == Pen{};
}

size_t ScreenWriter::ech_cost(int count) const { return cached(moves::ech, count).length; }

void ScreenWriter::put_ech(int count, Sink& out) const { out.put(cached(moves::ech, count).view()); }

// Writes the change from one pen to another and returns its length in bytes. With no `out` it
// counts in a scratch sink, so costing and sending run through the same code and cannot disagree.
size_t ScreenWriter::pen_change(const Pen& from_pen, bool known, const Pen& to, Sink* out) const {
    Sink scratch;
    Sink& o = out != nullptr ? *out : scratch;
    const size_t start = o.count;
    Pen from = from_pen;
    bool alternate_known = known;
    if (!known) {
        // Normal attributes and colours from an unknown state, the character
        // set included.
        o.put(t_.sgr0);
        from = Pen{};
        // If sgr0 does not include rmacs, the character set is still unknown here, and the last
        // step then sends smacs or rmacs whatever the two pens say.
        alternate_known = sgr0_ends_alternate_;
    }
    // The low three bits are bold, underline and reverse. The alternate character set is switched
    // by sequences of its own and is dealt with at the end.
    const uint8_t attrs_from = from.flags & 7;
    const uint8_t attrs_to = to.flags & 7;
    const bool colours_differ = from.fg != to.fg || from.bg != to.bg;
    if (attrs_from != attrs_to || colours_differ) {
        // An attribute can be taken away only by a reset, as no capability that ends a single one
        // is kept. From bold and underline to bold alone, everything is reset and bold is set
        // again.
        const bool must_reset = (attrs_from & ~attrs_to) != 0;
        if (combined_sgr_) {
            // The shorter of a reset and the changes alone, as one sequence.
            auto build = [&](bool reset, char* buffer, size_t& length) {
                length = 0;
                auto add = [&](std::string_view part) {
                    // The first two bytes are ESC and [, so a length above 2 means that a
                    // parameter is already there and needs a separator.
                    if (length > 2) buffer[length++] = ';';
                    std::memcpy(buffer + length, part.data(), part.size());
                    length += part.size();
                };
                buffer[length++] = '\033';
                buffer[length++] = '[';
                // After a reset every wanted attribute has to be sent again; without one, just
                // those that are not on yet.
                const uint8_t on = reset ? attrs_to : static_cast<uint8_t>(attrs_to & ~attrs_from);
                if (reset) add("0");
                if ((on & Pen::bold) != 0) add(std::string_view(t_.bold).substr(2, t_.bold.size() - 3));
                if ((on & Pen::underline) != 0) add(std::string_view(t_.smul).substr(2, t_.smul.size() - 3));
                if ((on & Pen::reverse) != 0) add(std::string_view(t_.rev).substr(2, t_.rev.size() - 3));
                // A reset also takes the colours back to the defaults, so they are compared with a
                // fresh pen and not with the old one.
                const Pen base = reset ? Pen{} : from;
                // Negative colours are the terminal's defaults. op restores both at once, so it
                // serves where both are wanted, and is left out when the base has them already.
                if (to.fg < 0 && to.bg < 0) {
                    if (base.fg >= 0 || base.bg >= 0) add(std::string_view(t_.op).substr(2, t_.op.size() - 3));
                } else {
                    if (to.fg != base.fg) add(fg_param_[to.fg & 15]);
                    if (to.bg != base.bg) add(bg_param_[to.bg & 15]);
                }
                buffer[length++] = 'm';
            };
            char reset_bytes[96];
            char change_bytes[96];
            size_t reset_length = 0;
            size_t change_length = 0;
            build(true, reset_bytes, reset_length);
            if (!must_reset) build(false, change_bytes, change_length);
            // A reset can win even where it is not needed: from two set colours to the defaults
            // with an op of "\033[39;49m", the change takes 8 bytes and "\033[0m" takes 4. From
            // plain to bold, "\033[1m" beats "\033[0;1m".
            if (!must_reset && change_length <= reset_length)
                o.put(std::string_view(change_bytes, change_length));
            else
                o.put(std::string_view(reset_bytes, reset_length));
        } else {
            Pen base = from;
            if (must_reset) {
                o.put(t_.sgr0);
                base = Pen{};
                // This sgr0 has ended the alternate set as well. Clearing the flag makes the
                // comparison below send smacs again if the new pen wants it.
                if (sgr0_ends_alternate_) from.flags &= static_cast<uint8_t>(~Pen::alternate);
            }
            const uint8_t on = static_cast<uint8_t>(attrs_to & ~(base.flags & 7));
            if ((on & Pen::bold) != 0) o.put(t_.bold);
            if ((on & Pen::underline) != 0) o.put(t_.smul);
            if ((on & Pen::reverse) != 0) o.put(t_.rev);
            if (to.fg < 0 && to.bg < 0) {
                if (base.fg >= 0 || base.bg >= 0) o.put(t_.op);
            } else {
                if (to.fg != base.fg) o.put(fg_seq_[to.fg & 15]);
                if (to.bg != base.bg) o.put(bg_seq_[to.bg & 15]);
            }
        }
    }
    const bool alternate_from = (from.flags & Pen::alternate) != 0;
    const bool alternate_to = (to.flags & Pen::alternate) != 0;
    // The merged reset leaves the character set as it was, so after it this still compares with
    // the old pen's flag.
    if (!alternate_known || alternate_from != alternate_to) o.put(alternate_to ? t_.smacs : t_.rmacs);
    return o.count - start;
}

// Keeps `state` in step with what was sent. Drawing code changes pens through here, so that a
// later pen_change starts from the pen the terminal really has.
void ScreenWriter::set_pen(const Pen& pen, State& state, Sink& out) const {
    if (state.pen_known && state.pen == pen) return;
    pen_change(state.pen, state.pen_known, pen, &out);
    state.pen = pen;
    state.pen_known = true;
}

// The cheapest way along row `row` from column `from` to `to`: a relative
// move, a column address, the cells in between sent again (when the current
// pen draws them), or a carriage return and any of these.
size_t ScreenWriter::horizontal(const Paint (&want)[screen_rows][screen_cols], const State& state, int row, int from,
                                int to, Sink* out) const {
    // The return value is the cost in bytes, or `never` where no way exists. A call without `out`
    // prices the move and a second call with the same arguments sends it, which works because
    // neither changes `state`.
    if (from == to) return 0;
    auto resend_cost = [&](int a, int b) -> size_t {
        // Sending cells again is tried for up to eight columns and with a known pen. What is sent
        // is the wanted content, so it does no harm to cells of the row that are still to be
        // drawn.
        if (b - a > 8 || !state.pen_known) return never;
        size_t bytes = 0;
        for (int x = a; x < b; ++x) {
            if (!(want[row][x].pen == state.pen)) return never;
            bytes += want[row][x].length;
        }
        return bytes;
    };
    auto forward = [&](int a, int b, Sink* o) -> size_t {
        // Best of cuf, cuf1 repeated and resending; `o` gets the winner.
        const int n = b - a;
        const Formatted cuf = cached(moves::cuf, n);
        const size_t by_cuf = cuf.length > 0 ? cuf.length : never;
        const size_t by_cuf1 = !t_.cuf1.empty() && n <= 4 ? t_.cuf1.size() * n : never;
        const size_t by_resend = resend_cost(a, b);
        // Three columns on, "\033[3C" costs 4 bytes, three times "\033[C" costs 9, and three
        // one-byte cells in the current pen cost 3, so the cells are sent. Resending also wins a
        // tie with cuf.
        const size_t best = std::min({by_cuf, by_cuf1, by_resend});
        if (o != nullptr && best < never) {
            if (best == by_resend) {
                for (int x = a; x < b; ++x) o->put(std::string_view(want[row][x].text, want[row][x].length));
            } else if (best == by_cuf) {
                o->put(cuf.view());
            } else {
                for (int i = 0; i < n; ++i) o->put(t_.cuf1);
            }
        }
        return best;
    };
    const Formatted hpa = cached(moves::hpa, to);
    const size_t by_hpa = hpa.length > 0 ? hpa.length : never;
    size_t direct = never;
    size_t by_cub = never;
    size_t by_cub1 = never;
    Formatted cub;
    if (to > from) {
        direct = forward(from, to, nullptr);
    } else {
        cub = cached(moves::cub, from - to);
        by_cub = cub.length > 0 ? cub.length : never;
        by_cub1 = !t_.cub1.empty() && from - to <= 4 ? t_.cub1.size() * (from - to) : never;
    }
    // Back to column 0 and forward again is tried in both directions; for a target of column 0 the
    // carriage return is all there is to pay.
    const size_t by_return = t_.cr.empty() ? never : t_.cr.size() + (to == 0 ? 0 : forward(0, to, nullptr));
    const size_t best = std::min({direct, by_cub, by_cub1, by_hpa, by_return});
    // The tests repeat the costing to find which way won, and the first match is taken on a tie. A
    // way that does not exist costs `never` and cannot match here.
    if (out != nullptr && best < never) {
        if (best == direct) {
            forward(from, to, out);
        } else if (best == by_cub) {
            out->put(cub.view());
        } else if (best == by_cub1) {
            for (int i = to; i < from; ++i) out->put(t_.cub1);
        } else if (best == by_hpa) {
            out->put(hpa.view());
        } else {
            out->put(t_.cr);
            if (to != 0) forward(0, to, out);
        }
    }
    return best;
}

void ScreenWriter::go_to(const Paint (&want)[screen_rows][screen_cols], int row, int col, State& state,
                         Sink& out) const {
    // A position marked unknown has negative values, so it does not match a real target and the
    // move is made.
    if (state.row == row && state.col == col) return;
    const Formatted address = format(t_.cup, row, col, true);
    // The absolute address is the starting bid, and the one way open when the cursor's row is
    // unknown. The others replace it only by being strictly shorter.
    size_t best = address.length > 0 ? address.length : never;
    enum class Way { addressed, along, feeds, vertical } way = Way::addressed;
    int lines_from_col = 0;   // where a run of line feeds leaves the cursor
    size_t lines_prefix = 0;  // a carriage return before them
    Formatted vertical;       // cud, cuu or vpa, then along the row
    if (state.row >= 0) {
        // A cursor past the last column waits to wrap: a carriage return is
        // the one sure way on from there.
        const bool wrapping = state.col < 0;
        const int col_now = wrapping ? 0 : state.col;
        const size_t prefix = wrapping ? (t_.cr.empty() ? never : t_.cr.size()) : 0;
        if (prefix < never) {
            if (state.row == row) {
                const size_t along = prefix + horizontal(want, state, row, col_now, col, nullptr);
                if (along < best) best = along, way = Way::along;
            } else {
                const int dy = row - state.row;
                if (dy > 0 && t_.cud1 == "\n") {
                    // Line feeds: down a row each, to column 0 where the tty
                    // adds carriage returns.
                    const int after = t_.newline_returns ? 0 : col_now;
                    // Each row down costs one byte. From row 3, column 10 to row 4, column 0 on a
                    // tty that adds returns, a single line feed does what "\033[5;1H" does in 6
                    // bytes.
                    const size_t by_lines = prefix + dy + horizontal(want, state, row, after, col, nullptr);
                    if (by_lines < best)
                        best = by_lines, way = Way::feeds, lines_from_col = after, lines_prefix = prefix;
                    // Where line feeds keep the column, returning to column 0 first may shorten
                    // the way along the row that follows.
                    if (!t_.newline_returns && !t_.cr.empty() && col_now != 0) {
                        const size_t by_return = t_.cr.size() + dy + horizontal(want, state, row, 0, col, nullptr);
                        if (by_return < best)
                            best = by_return, way = Way::feeds, lines_from_col = 0, lines_prefix = t_.cr.size();
                    }
                }
                // These keep the column, so all of them share the one cost `along`. An empty
                // candidate is a capability the terminal lacks, or a single step that does not
                // apply.
                Formatted candidates[3] = {dy > 0 ? cached(moves::cud, dy) : cached(moves::cuu, -dy),
                                           cached(moves::vpa, row), Formatted{}};
                // A cud1 that is a line feed was priced above, where the tty's added carriage
                // return is taken into account; here it would be assumed to keep the column.
                if (dy == 1 && !t_.cud1.empty() && t_.cud1 != "\n") {
                    candidates[2].length = t_.cud1.size();
                    std::memcpy(candidates[2].bytes, t_.cud1.data(), t_.cud1.size());
                } else if (dy == -1 && !t_.cuu1.empty()) {
                    candidates[2].length = t_.cuu1.size();
                    std::memcpy(candidates[2].bytes, t_.cuu1.data(), t_.cuu1.size());
                }
                const size_t along = horizontal(want, state, row, col_now, col, nullptr);
                for (const Formatted& candidate : candidates) {
                    if (candidate.length == 0) continue;
                    const size_t cost = prefix + candidate.length + along;
                    if (cost < best) best = cost, way = Way::vertical, vertical = candidate;
                }
            }
        }
        // Ends the pending wrap before a move along the row or up and down. The line feeds send
        // their own carriage return through lines_prefix, and an absolute address needs none.
        if (wrapping && way != Way::addressed && way != Way::feeds) out.put(t_.cr);
        switch (way) {
            case Way::addressed: break;
            case Way::along: horizontal(want, state, row, col_now, col, &out); break;
            case Way::feeds:
                if (lines_prefix > 0) out.put(t_.cr);
                for (int i = state.row; i < row; ++i) out.put('\n');
                horizontal(want, state, row, lines_from_col, col, &out);
                break;
            case Way::vertical:
                out.put(vertical.view());
                horizontal(want, state, row, col_now, col, &out);
                break;
        }
    }
    // Outside the block above, since it also serves an unknown cursor position.
    if (way == Way::addressed) out.put(address.view());
    state.row = row;
    state.col = col;
}

void ScreenWriter::run_out(const Paint (&want)[screen_rows][screen_cols], const Run& run, State& state,
                           Sink& out) const {
    // Blanks that an earlier erase of this update covered.
    if (run.row == state.erased_row && run.first >= state.erased_from && run.last <= state.erased_to) return;
    const Pen& pen = want[run.row][run.first].pen;
    go_to(want, run.row, run.first, state, out);
    set_pen(pen, state, out);
    const bool erasable = erases_as(pen);
    const Paint(&row)[screen_cols] = want[run.row];
    for (int x = run.first; x < run.last;) {
        const Paint& cell = row[x];
        if (!state.saved && run.row == state.save_row && x == state.save_col && state.row == run.row &&
            state.col == x) {
            out.put(t_.sc);
            state.saved = true;
            state.saved_pen = state.pen;
        }
        if (erasable && cell.blank()) {
            // The blanks of this pen from here on, changed or not: one erase
            // covers them and the runs among them that follow.
            int end = x + 1;
            while (end < screen_cols && row[end].blank() && row[end].pen == pen) ++end;
            int needed = x + 1;  // up to the last blank that changes
            for (int i = x + 1; i < end; ++i)
                if (!(row[i] == base(run.row, i))) needed = i + 1;
            const int own = std::min(end, static_cast<int>(run.last)) - x;  // this run's blanks
            const bool to_edge = end == screen_cols && t_.cols == screen_cols && !t_.el.empty();
            const size_t by_ech = t_.ech.empty() ? never : ech_cost(needed - x);
            const size_t by_el = to_edge ? t_.el.size() : never;
            const bool goes_on = end < run.last;
            const size_t after = goes_on ? horizontal(want, state, run.row, x, end, nullptr) : 0;
            const size_t by_erase = std::min(by_ech, by_el) + after;
            if (by_erase < static_cast<size_t>(own) || (needed > run.last && by_erase <= static_cast<size_t>(own))) {
                if (by_el < by_ech) {
                    out.put(t_.el);
                    needed = screen_cols;
                } else {
                    put_ech(needed - x, out);
                }
                state.erased_row = run.row;
                state.erased_from = x;
                state.erased_to = needed;
                if (goes_on) {
                    horizontal(want, state, run.row, x, end, &out);
                    state.col = end;
                }
                x = goes_on ? end : run.last;
                continue;
            }
        }
        if (t_.scrolls_at_corner && run.row == t_.rows - 1 && x == t_.cols - 1) {
            // Left as it is: written, it would scroll the whole screen up.
            ++x;
            state.col = -1;
            state.row = -1;
            continue;
        }
        out.put(std::string_view(cell.text, cell.length));
        ++x;
        state.col = x;
    }
    // At the right edge of the terminal the cursor waits to wrap.
    if (state.col >= t_.cols) state.col = -1;
}

int ScreenWriter::find_runs(const Paint (&want)[screen_rows][screen_cols]) {
    run_count_ = 0;
    for (int row = 0; row < rows_; ++row) {
        for (int col = 0; col < screen_cols;) {
            if (want[row][col] == base(row, col)) {
                ++col;
                continue;
            }
            const Pen& pen = want[row][col].pen;
            int end = col + 1;
            while (end < screen_cols && !(want[row][end] == base(row, end)) && want[row][end].pen == pen) ++end;
            runs_[run_count_++] = Run{static_cast<int16_t>(row), static_cast<int16_t>(col), static_cast<int16_t>(end)};
            col = end;
        }
    }
    return run_count_;
}

// Row order, or the runs of one pen after another (starting with the pen
// the terminal has), which sends fewer attribute changes where two colours
// alternate along rows, as around a highlighted day; or so with the pen of
// the cell under the cursor last.  Every order ends in that pen, so that a
// character typed there next is its glyph alone.
void ScreenWriter::emit(const Paint (&want)[screen_rows][screen_cols], Order order, bool mark_cursor, int cursor_row,
                        int cursor_col, State& state, Sink& out, size_t* unmarked) const {
    const Pen typing = typing_pen(want, cursor_row, cursor_col);
    state.saved = false;
    state.save_row = mark_cursor && !t_.sc.empty() ? cursor_row : -1;
    state.save_col = cursor_col;
    if (order == Order::rows) {
        for (int i = 0; i < run_count_; ++i) run_out(want, runs_[i], state, out);
    } else {
        const bool typing_last = order == Order::pens_typing_last;
        bool done[screen_rows * screen_cols] = {};
        auto pen_of = [&](int i) -> const Pen& { return want[runs_[i].row][runs_[i].first].pen; };
        int left = run_count_;
        Pen current = state.pen;
        bool chosen = state.pen_known && !(typing_last && state.pen == typing);
        while (left > 0) {
            if (!chosen) {
                int pick = -1;
                int held_back = -1;  // the first run in the pen kept for last
                for (int i = 0; i < run_count_ && pick < 0; ++i) {
                    if (done[i]) continue;
                    if (typing_last && pen_of(i) == typing) {
                        if (held_back < 0) held_back = i;
                        continue;
                    }
                    pick = i;
                }
                current = pen_of(pick >= 0 ? pick : held_back);
            }
            int group = 0;
            for (int i = 0; i < run_count_; ++i)
                if (!done[i] && pen_of(i) == current) ++group;
            if (group <= nearest_first_runs) {
                // A few runs, as where a highlight moves: each next the one
                // the cursor gets to most cheaply, so that one run ends
                // where the next begins wherever it can.
                for (; group > 0; --group) {
                    int pick = -1;
                    size_t least = never;
                    for (int i = 0; i < run_count_; ++i) {
                        if (done[i] || !(pen_of(i) == current)) continue;
                        Sink move;
                        State moved = state;
                        go_to(want, runs_[i].row, runs_[i].first, moved, move);
                        if (move.count < least) least = move.count, pick = i;
                    }
                    run_out(want, runs_[pick], state, out);
                    done[pick] = true;
                    --left;
                }
            } else {
                for (int i = 0; i < run_count_; ++i) {
                    if (done[i] || !(pen_of(i) == current)) continue;
                    run_out(want, runs_[i], state, out);
                    done[i] = true;
                    --left;
                }
            }
            chosen = false;
        }
    }
    // Back to the saved cell where that is shorter than a move; only into
    // the pen it was saved in, so that whether the terminal restores the
    // pen too changes nothing.
    bool restored = false;
    const size_t saved_bytes = state.saved ? t_.sc.size() : 0;
    size_t restore_saves = 0;
    if (state.saved && state.pen_known && state.pen == state.saved_pen &&
        !(state.row == cursor_row && state.col == cursor_col)) {
        Sink move;
        State moved = state;
        go_to(want, cursor_row, cursor_col, moved, move);
        if (t_.rc.size() < move.count) {
            out.put(t_.rc);
            state.row = cursor_row;
            state.col = cursor_col;
            restored = true;
            restore_saves = move.count - t_.rc.size();
        }
    }
    if (!restored) go_to(want, cursor_row, cursor_col, state, out);
    state.saved = false;
    state.save_row = -1;
    set_pen(typing, state, out);
    // The same order without the save sends the same but the save, and a
    // move in place of the restore.
    if (unmarked != nullptr) *unmarked = out.count + restore_saves - saved_bytes;
}

// The pen a character typed at the cursor is drawn in: the cell's, in the
// normal character set.
Pen ScreenWriter::typing_pen(const Paint (&want)[screen_rows][screen_cols], int row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= screen_cols) return state_.pen;
    Pen pen = want[row][col].pen;
    pen.flags &= static_cast<uint8_t>(~Pen::alternate);
    return pen;
}

// The cheapest of the orders from what is shown, and of clearing the screen
// first (in the pen of most blanks, where the terminal clears in the current
// colours and has no cells beyond the program's screen to colour).
void ScreenWriter::update(const Paint (&want)[screen_rows][screen_cols], int cursor_row, int cursor_col,
                          std::string& out) {
    update(want, cursor_row, cursor_col, false, out);
}

void ScreenWriter::update(const Paint (&want)[screen_rows][screen_cols], int cursor_row, int cursor_col,
                          bool must_clear, std::string& out) {
    if (must_clear && t_.clear.empty()) {
        forget();  // no way to clear: every cell is drawn
        must_clear = false;
    }
    Sink sink{&out, 0};
    size_t incremental = never;
    Order order = Order::rows;
    bool mark_cursor = false;
    if (!must_clear) {
        find_runs(want);
        incremental = cheapest_order(want, state_, cursor_row, cursor_col, 0, order, mark_cursor);
    }

    // A clear in normal attributes leaves the terminal's own colours; with
    // bce it leaves the pen's, which ncurses' blank is beyond the program's
    // screen.
    Paint blank;
    if (t_.bce) blank.pen = fits() ? commonest_blank_pen(want) : t_.curses_blank;
    bool clear = must_clear;
    if (!t_.clear.empty() && incremental > t_.clear.size()) {
        // Costed only where it can win: every cell other than the blank has
        // to be drawn after it.
        size_t least = t_.clear.size();
        for (int row = 0; row < rows_; ++row)
            for (const Paint& cell : want[row])
                if (!(cell == blank)) least += cell.length;
        if (must_clear || least < incremental) {
            blank_ = &blank;
            find_runs(want);
            Sink clearing;
            const State start = clear_in(blank.pen, clearing);
            Order after_clear = Order::rows;
            bool save_after_clear = false;
            const size_t cleared =
                cheapest_order(want, start, cursor_row, cursor_col, clearing.count, after_clear, save_after_clear);
            blank_ = nullptr;
            if (must_clear || cleared < incremental) {
                clear = true;
                order = after_clear;
                mark_cursor = save_after_clear;
            }
        }
    }
    if (clear) {
        state_ = clear_in(blank.pen, sink);
        for (auto& line : shown_)
            for (Paint& cell : line) cell = blank;
    }
    find_runs(want);
    emit(want, order, mark_cursor, cursor_row, cursor_col, state_, sink);
    state_.erased_row = -1;
    std::memcpy(shown_, want, sizeof shown_);
}

// The order of the runs found that sends the fewest bytes from `start`, with
// or without the cursor's cell saved on the way, and their count plus
// `before`.  One pass costs an order both ways: the save changes nothing
// else that is sent.
size_t ScreenWriter::cheapest_order(const Paint (&want)[screen_rows][screen_cols], const State& start, int cursor_row,
                                    int cursor_col, size_t before, Order& order, bool& mark_cursor) const {
    size_t best = never;
    for (const Order candidate : {Order::rows, Order::pens, Order::pens_typing_last}) {
        Sink sink{nullptr, before};
        State state = start;
        size_t unmarked = never;
        emit(want, candidate, !t_.sc.empty(), cursor_row, cursor_col, state, sink, &unmarked);
        if (unmarked < best) best = unmarked, order = candidate, mark_cursor = false;
        if (sink.count < best) best = sink.count, order = candidate, mark_cursor = true;
    }
    return best;
}

// Clears the screen in `blank`'s pen.  Where ncurses would hold a spare row
// and column beyond the program's screen (a larger terminal), it paints them
// in its blank, which a clear without bce does not leave: they are painted
// so, as ncurses would show them.
ScreenWriter::State ScreenWriter::clear_in(const Pen& blank, Sink& out) const {
    State state = state_;
    // Without bce a clear leaves the terminal's own colours whatever the
    // colours are: only reverse and underline, which some terminals erase
    // in, are turned off first.
    const bool plain = state.pen_known && (state.pen.flags & (Pen::reverse | Pen::underline)) == 0;
    if (t_.bce || !plain) set_pen(blank, state, out);
    out.put(t_.clear);
    state.row = 0;
    state.col = 0;
    state.erased_row = -1;
    const int rows = std::min(t_.rows, screen_rows + 1);
    const int cols = std::min(t_.cols, screen_cols + 1);
    if (t_.bce || t_.curses_blank == Pen{} || (rows <= screen_rows && cols <= screen_cols)) return state;
    set_pen(t_.curses_blank, state, out);
    for (int row = 0; row < rows; ++row) {
        const int from = row < screen_rows ? screen_cols : 0;
        if (from >= cols) continue;
        out.put(format(t_.cup, row, from, true).view());
        for (int col = from; col < cols; ++col)
            if (!t_.scrolls_at_corner || row != t_.rows - 1 || col != t_.cols - 1) out.put(' ');
    }
    state.row = -1;
    state.col = -1;
    return state;
}

// The pen of most blank cells, to clear the screen in.
Pen ScreenWriter::commonest_blank_pen(const Paint (&want)[screen_rows][screen_cols]) const {
    Pen pens[8];
    int counts[8] = {};
    int used = 0;
    for (int row = 0; row < rows_; ++row) {
        for (const Paint& cell : want[row]) {
            if (!cell.blank() || !erases_as(cell.pen)) continue;
            int i = 0;
            while (i < used && !(pens[i] == cell.pen)) ++i;
            if (i == used) {
                if (used == 8) continue;
                pens[used++] = cell.pen;
            }
            ++counts[i];
        }
    }
    int best = -1;
    for (int i = 0; i < used; ++i)
        if (best < 0 || counts[i] > counts[best]) best = i;
    return best < 0 ? Pen{} : pens[best];
}

// Draws the screen without relying on what shown_ says, for a terminal whose contents may have
// changed by other means. Cells that the clear already leaves as wanted are still not sent.
void ScreenWriter::repaint(const Paint (&want)[screen_rows][screen_cols], int cursor_row, int cursor_col,
                           std::string& out) {
    update(want, cursor_row, cursor_col, true, out);
}

}  // namespace tulvo
