// tulvo --next: the flagged appointment of today that saving today's sheet
// would set the alarm for.
#pragma once

#include "cli/options.h"
#include "store/data_dir.h"

namespace tulvo {

// The exit status: 0, or 1 when today's sheet could not be read.
int print_next(const DataDir& dir);

}  // namespace tulvo
