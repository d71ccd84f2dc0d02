/*
 * Searches notes and appointment texts without regard to case. The word is brought to lower-case
 * code page 437 once, the candidate days are gathered from the stored files without duplicates and
 * sorted, and each day with a match is printed whole. Finding nothing gives status 1, as a failed
 * read does.
 */
#include "cli/search.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <set>
#include <string>

#include "cli/agenda.h"
#include "cli/output.h"
#include "store/data_reader.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

std::string lower(const std::string& cp437) {
    std::string out = cp437;
    for (char& c : out) c = static_cast<char>(cp437_lower(static_cast<uint8_t>(c)));
    return out;
}

}  // namespace

// Returns false for a word that is empty, badly encoded or not expressible in code page 437. The
// locale must be set before the call, because mbrtowc decodes by it.
bool search_word(const std::string& given, std::string& cp437) {
    cp437.clear();
    std::mbstate_t state{};
    const char* at = given.c_str();
    const char* const end = at + given.size();
    char32_t pending = 0;  // the character before, waiting for its marks
    auto put = [&cp437](char32_t c) {
        const int byte = unicode_to_cp437(c);
        // Refuses control codes as well as any negative result.
        if (byte < 0x20) return false;
        cp437.push_back(static_cast<char>(cp437_lower(static_cast<uint8_t>(byte))));
        return true;
    };
    while (at < end) {
        wchar_t wide = 0;
        const size_t used = std::mbrtowc(&wide, at, static_cast<size_t>(end - at), &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) return false;
        at += used;
        const char32_t c = static_cast<char32_t>(wide);
        if (is_combining_mark(c)) {
            // A base letter is held back until the next character shows whether a mark follows: e
            // and then U+0301 become one é. A mark with no letter before it, or a pair that does
            // not compose, fails the word.
            pending = pending == 0 ? 0 : compose_latin(pending, c);
            if (pending == 0) return false;
            continue;
        }
        if (pending != 0 && !put(pending)) return false;
        pending = c;
    }
    return (pending == 0 || put(pending)) && !cp437.empty();
}

// Only the text is lowered here, so `word` must come from search_word, which also keeps it from
// being empty; an empty word would match everything.
bool holds_word(const std::string& cp437_text, const std::string& word) {
    return lower(cp437_text).find(word) != std::string::npos;
}

int search_days(const DataDir& dir, const CommandLine& line) {
    DataReader reader(dir);
    if (!open_data_directory(reader)) return 1;
    std::setlocale(LC_CTYPE, "");  // the word comes in the locale's encoding
    std::string word;
    // A word that nothing stored can hold finds nothing.
    if (!search_word(line.word, word)) return finish(1);
    StoredFiles files;
    if (!reader.list(files)) return 1;
    // Keys have the form yyyymmdd, so 0 and 99999999 leave an end open.
    const int from = line.from_given ? date_key(line.from) : 0;
    const int to = line.to_given ? date_key(line.to) : 99999999;
    // The days that have notes in a month file or a sheet of their own.
    std::set<int> keys;
    std::vector<CalDate> dates;
    auto add = [&](const CalDate& date) {
        const int key = date_key(date);
        if (key >= from && key <= to && keys.insert(key).second) dates.push_back(date);
    };
    for (const CalDate& month : files.months) {
        CalDate date;
        // Adds day after day until make_date refuses the number. Days without notes are added too
        // and drop out when nothing matches.
        for (int mday = 1; make_date(month.tm_year + 1900, month.tm_mon + 1, mday, date); ++mday) add(date);
    }
    for (const CalDate& day : files.days) add(day);
    std::sort(dates.begin(), dates.end(), [](const CalDate& a, const CalDate& b) { return date_key(a) < date_key(b); });

    TextOut out;
    bool found = false;
    for (const CalDate& date : dates) {
        AgendaDay day;
        // A day that cannot be read ends the search at once; matches printed before it stay in the
        // output.
        if (!read_agenda_day(reader, date, false, day)) return finish(1);
        bool match = holds_word(day.notes, word);
        for (const SheetAppointment& a : day.appointments) match = match || holds_word(a.text, word);
        if (!match) continue;
        found = true;
        print_agenda_day(out, day);
    }
    return finish(reader.failures() > 0 || !found ? 1 : 0);
}

}  // namespace tulvo
