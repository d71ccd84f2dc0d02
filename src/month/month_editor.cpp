// Placeholder until the month editor lands: back to the overview at once.
#include "month/month_editor.h"
#include "screen/keyboard.h"
namespace tulvo {
void month_editor(CalDate&, MonthGrid&, KeyEvent& key, bool) { key = KeyEvent{key_char, ch::esc}; }
}  // namespace tulvo
