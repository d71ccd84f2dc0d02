// A prepared SQLite statement owned for its lifetime, its values bound as
// parameters and never spliced into the text; shared by the records
// database and the import's working records.
#pragma once

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace tulvo {

// A text bound to a prepared statement's parameter `i`, copied.
inline void bind_text(sqlite3_stmt* statement, int i, std::string_view value) {
    sqlite3_bind_text(statement, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql) { prepare(db, sql); }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // False when the text cannot be prepared.
    bool prepare(sqlite3* db, const char* sql) {
        finalize();
        return sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK && s_ != nullptr;
    }
    // Let go before the database closes.
    void finalize() {
        sqlite3_finalize(s_);
        s_ = nullptr;
    }
    explicit operator bool() const { return s_ != nullptr; }
    sqlite3_stmt* get() const { return s_; }
    // Ready to run again, with new values.
    void reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    void text(int i, std::string_view value) { bind_text(s_, i, value); }
    void number(int i, int value) { sqlite3_bind_int(s_, i, value); }
    void number64(int i, int64_t value) { sqlite3_bind_int64(s_, i, value); }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return sqlite3_step(s_); }
    std::string column_text(int i) const {
        const unsigned char* t = sqlite3_column_text(s_, i);
        return t != nullptr
                   ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s_, i)))
                   : "";
    }
    int column_int(int i) const { return sqlite3_column_int(s_, i); }
    int64_t column_int64(int i) const { return sqlite3_column_int64(s_, i); }

private:
    sqlite3_stmt* s_ = nullptr;
};

}  // namespace tulvo
