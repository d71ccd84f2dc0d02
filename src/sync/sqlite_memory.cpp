/*
 * Recycles small blocks through free lists, one for each 16-byte step of size, and leaves larger
 * ones to malloc and free. The size as asked, stored just ahead of the pointer SQLite gets, leads
 * free and realloc back to the block's list. One mutex guards the lists; a small block is never
 * returned to the system, so the pool stays at its peak.
 */
#include "sync/sqlite_memory.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sqlite3.h>

namespace tulvo {

namespace {

// Blocks of up to this many bytes (the header included) come from the
// lists, in steps of `grain`; larger ones from malloc itself.
constexpr size_t grain = 16;
constexpr size_t largest = 1024;
// The header before each block: its size as asked, kept for xSize.
constexpr size_t header = 16;

// Laid over the start of a freed block, where the link overwrites the stored size: asked() has to
// come first.
struct FreeBlock {
    FreeBlock* next;
};

std::mutex lists_mutex;
std::array<FreeBlock*, largest / grain + 1> lists{};

// Rounds up with the header: 100 bytes make (100 + 16 + 15) / 16 = 8, a block of 128. Up to 1008
// bytes stay within the lists.
size_t size_class(size_t bytes) { return (bytes + header + grain - 1) / grain; }

void* pooled_malloc(int n) {
    if (n <= 0) return nullptr;
    const auto bytes = static_cast<size_t>(n);
    const size_t c = size_class(bytes);
    void* block = nullptr;
    if (c * grain <= largest) {
        const std::lock_guard<std::mutex> hold(lists_mutex);
        if (FreeBlock* f = lists[c]) {
            lists[c] = f->next;
            block = f;
        }
    }
    // A small block gets its class's full size, so that it fits any later request of that class.
    if (block == nullptr) block = std::malloc(c * grain <= largest ? c * grain : bytes + header);
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    return static_cast<char*>(block) + header;
}

size_t asked(void* p) {
    size_t bytes = 0;
    std::memcpy(&bytes, static_cast<char*>(p) - header, sizeof bytes);
    return bytes;
}

void pooled_free(void* p) {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - header;
    const size_t c = size_class(asked(p));
    if (c * grain > largest) {
        std::free(block);
        return;
    }
    const std::lock_guard<std::mutex> hold(lists_mutex);
    auto* f = static_cast<FreeBlock*>(block);
    f->next = lists[c];
    lists[c] = f;
}

void* pooled_realloc(void* p, int n) {
    if (p == nullptr) return pooled_malloc(n);
    if (n <= 0) {
        pooled_free(p);
        return nullptr;
    }
    const size_t old = asked(p);
    const auto bytes = static_cast<size_t>(n);
    // Within the same block: only its size as asked changes.
    if (size_class(old) == size_class(bytes) && size_class(bytes) * grain <= largest) {
        std::memcpy(static_cast<char*>(p) - header, &bytes, sizeof bytes);
        return p;
    }
    // The old block is freed only after the copy: when no memory is left it stays valid, as
    // realloc promises.
    void* moved = pooled_malloc(n);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, p, old < bytes ? old : bytes);
    pooled_free(p);
    return moved;
}

int pooled_size(void* p) { return p != nullptr ? static_cast<int>(asked(p)) : 0; }
int pooled_roundup(int n) { return (n + 7) & ~7; }
int pooled_init(void*) { return SQLITE_OK; }
void pooled_shutdown(void*) {}

}  // namespace

void pool_sqlite_memory() {
    static std::once_flag once;
    std::call_once(once, [] {
        static const sqlite3_mem_methods methods{pooled_malloc,  pooled_free, pooled_realloc,  pooled_size,
                                                 pooled_roundup, pooled_init, pooled_shutdown, nullptr};
        sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
    });
}

}  // namespace tulvo
