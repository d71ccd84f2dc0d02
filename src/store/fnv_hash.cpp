/*
 * Writes a hash as fixed-width hex; 17 bytes hold digits and NUL.
 */
#include "store/fnv_hash.h"

#include <cstdio>

namespace tulvo {

std::string hex_hash(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace tulvo
