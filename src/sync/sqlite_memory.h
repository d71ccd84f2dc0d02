// SQLite's memory, handed out from lists of freed blocks of each small
// size.  Every step of a statement allocates its cursors anew (the SQLite
// that systems ship is built without the lookaside slots that would hold
// them), so an import of a large file allocates and frees millions of small
// blocks; from these lists each size is allocated once, about as many as
// are ever in use at the same time, and used again.
#pragma once

namespace tulvo {

// Installs the pooled allocator, once, before SQLite's first use; a later
// call, or one after SQLite has started, changes nothing.
void pool_sqlite_memory();

}  // namespace tulvo
