/*
 * Forwards key reading to the console and builds a busy wait on its poll.
 */
#include "screen/keyboard.h"

namespace tulvo {

void read_key(KeyEvent& key) { key = console().read_key(); }

KeyEvent wait_key() { return console().wait_key(); }

KeyEvent read_any_key() {
    KeyEvent key;
    do read_key(key);
    while (key.kind == KeyKind::none);
    return key;
}

}  // namespace tulvo
