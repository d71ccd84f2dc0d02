// The words the programs' command lines share: how a mistake that
// getopt_long found is said, the same in tulvo, tulvo-exchange and
// tulvo-alarm ("option '--days' needs a value", "unknown option '-q'").
#pragma once

#include <getopt.h>

#include <string>

namespace tulvo {

// The long name of the option whose code is `val` in `table` (ended by an
// entry without a name); "" when there is none.
const char* long_option_name(const option* table, int val);

// What is wrong, for getopt_long's answer `c` (':' a value missing, '?'
// anything else) to the word `word` (argv[optind - 1]): an option without
// its value, a long option given a value it does not take, an unknown long
// option, an unknown letter (also a letter of a word such as -2027-01-05,
// which getopt reads letter by letter).  `short_options` as given to
// getopt_long.
std::string getopt_mistake(int c, const std::string& word, const option* table, const char* short_options);

// "option '--NAME' given twice with different values".
std::string given_twice(const option* table, int val);

}  // namespace tulvo
