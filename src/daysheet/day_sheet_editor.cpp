// Placeholder until the day sheet lands.
#include "daysheet/day_sheet_editor.h"
namespace tulvo {
void day_sheet_editor(const CalDate&) {}
}  // namespace tulvo
