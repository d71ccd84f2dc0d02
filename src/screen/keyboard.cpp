#include "screen/keyboard.h"

namespace tulvo {

void read_key(KeyEvent& key) { key = console().read_key(); }

KeyEvent wait_key() { return console().wait_key(); }

}  // namespace tulvo
