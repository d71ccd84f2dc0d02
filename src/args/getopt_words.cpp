#include "args/getopt_words.h"

#include <cstring>

namespace tulvo {

const char* long_option_name(const option* table, int val) {
    for (const option* o = table; o->name != nullptr; ++o)
        if (o->val == val) return o->name;
    return "";
}

std::string getopt_mistake(int c, const std::string& word, const option* table, const char* short_options) {
    const bool long_word = word.rfind("--", 0) == 0;
    const std::string letter = "-" + std::string(1, static_cast<char>(optopt));
    if (c == ':') return "option '" + (long_word ? word : letter) + "' needs a value";
    // optopt is the code of a long option given a value it does not take,
    // 0 for an unknown long option, else the letter that is no option.
    const bool unknown_letter = optopt > 0 && optopt < 256 && std::strchr(short_options, optopt) == nullptr &&
                                long_option_name(table, optopt)[0] == '\0';
    if (long_word && !unknown_letter) {
        if (optopt != 0) return "option '--" + std::string(long_option_name(table, optopt)) + "' takes no value";
        return "unknown option '" + word + "'";
    }
    return "unknown option '" + letter + "'";
}

std::string given_twice(const option* table, int val) {
    return "option '--" + std::string(long_option_name(table, val)) + "' given twice with different values";
}

}  // namespace tulvo
