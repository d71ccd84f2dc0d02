// The one hash of the files layer and the exchange: 64-bit FNV-1a, stable
// across builds and machines, so that what is kept between runs (stamps in
// memory, records in the database, identifiers in the state directory)
// compares the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tulvo {

constexpr uint64_t fnv1a_basis = 14695981039346656037ull;

// The hash of `size` bytes, continued from `hash`.
constexpr uint64_t fnv1a(const void* data, size_t size, uint64_t hash = fnv1a_basis) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}
inline uint64_t fnv1a(std::string_view text, uint64_t hash = fnv1a_basis) {
    return fnv1a(text.data(), text.size(), hash);
}

// The hash in 16 lower-case hex digits.
std::string hex_hash(uint64_t hash);
// fnv1a of the bytes in 16 hex digits: what the records keep of a text.
inline std::string content_hash(std::string_view bytes) { return hex_hash(fnv1a(bytes)); }

}  // namespace tulvo
