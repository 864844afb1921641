#include "agents/records_db/shared_db.hpp"

#include <sqlite3.h>

#include <cassert>
#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "platform/sync/recovering_mutex.hpp"

namespace corvane::records {

namespace {
constexpr const char* kTarget = "corvane_agents::records_db";

// The type name of the guarded data; reports keep its last part ("Db").
constexpr std::string_view kGuardedType = "corvane::sql::Db";
constexpr std::string_view kGuardedShortType = "Db";

std::string_view storage_class(int t) {
    switch (t) {
        case SQLITE_NULL: return "Null";
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        default: return "Blob";
    }
}

Status check_index(const sql::Stmt& st, int col) {
    if (col < 0 || col >= st.column_count()) return fail(fmt::format("Invalid column index: {}", col));
    return {};
}

Error wrong_type(const sql::Stmt& st, int col) {
    return Error{fmt::format("Invalid column type {} at index: {}, name: {}",
                             storage_class(sqlite3_column_type(st.handle(), col)), col, st.column_name(col)),
                 {}};
}

int col_type(const sql::Stmt& st, int col) { return sqlite3_column_type(st.handle(), col); }

// Returns the byte offset of the first bad UTF-8 sequence, or npos.
size_t bad_utf8_at(std::string_view s) {
    size_t i = 0;
    auto u = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        unsigned char c = u(i);
        size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return i;
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size() || (u(i + k) & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (u(i + k) & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += n + 1;
    }
    return std::string_view::npos;
}
}  // namespace

std::int64_t now_ms() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::string strings_join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

std::string i64_to_string(std::int64_t v) { return fmt::format("{}", v); }

// ---- the guarded connection ----

DbGuard::DbGuard(SharedDb* owner, sql::Db* db, std::unique_lock<std::mutex> lk)
    : owner_(owner), db_(db), lk_(std::move(lk)), exceptions_at_lock_(std::uncaught_exceptions()) {}

DbGuard::DbGuard(DbGuard&& o) noexcept
    : owner_(std::exchange(o.owner_, nullptr)),
      db_(std::exchange(o.db_, nullptr)),
      lk_(std::move(o.lk_)),
      exceptions_at_lock_(o.exceptions_at_lock_) {}

DbGuard::~DbGuard() {
    if (!owner_ || !lk_.owns_lock()) return;
    // Dropped while unwinding from a failure that began after the lock was taken.
    if (std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_ = true;
    owner_->holder_.store(std::thread::id{}, std::memory_order_relaxed);
    lk_.unlock();
}

SharedDb::SharedDb(sql::Db db, WarnSink warn) : db_(std::move(db)), warn_(std::move(warn)) {}

DbGuard SharedDb::lock(std::source_location where) {
    std::unique_lock<std::mutex> lk(m_);
    if (poisoned_) {
        poisoned_ = false;
        ++recoveries_;
        if (!warn_) {
            // The process-wide report: one warning per lock, later take-overs counted.
            sync::lock_recovering(this, kGuardedType, where);
        } else if (recoveries_ == 1) {
            warn_(fmt::format(
                "recovered a lock that a panic left poisoned: {} at {}:{}; its data is used as the failed task left it",
                kGuardedShortType, where.file_name(), where.line()));
        }
        // A holder that failed inside BEGIN without ending it would make every later write join a
        // transaction that never commits.
        if (rollback_if_open(db_)) LOG_WARN(kTarget, "rolled back a transaction a failed task left open");
    }
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return DbGuard(this, &db_, std::move(lk));
}

bool SharedDb::held_by_this_thread() const {
    return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void assert_lock_free([[maybe_unused]] const SharedDb& shared) {
    assert(!shared.held_by_this_thread() && "a reader that locks for itself was entered while holding the lock");
}

int SharedDb::recoveries() const {
    std::lock_guard<std::mutex> lk(m_);
    return recoveries_;
}

bool SharedDb::poisoned() const {
    std::lock_guard<std::mutex> lk(m_);
    return poisoned_;
}

bool rollback_if_open(sql::Db& db) {
    if (!db.is_open() || sqlite3_get_autocommit(db.handle()) != 0) return false;
    (void)db.exec("ROLLBACK");
    return true;
}

// ---- typed reads ----

Result<bool> row_get_bool(const sql::Stmt& st, int col) {
    if (auto c = check_index(st, col); !c) return std::unexpected(c.error());
    if (col_type(st, col) != SQLITE_INTEGER) return std::unexpected(wrong_type(st, col));
    return st.int64(col) != 0;
}

Result<std::int64_t> row_get_i64(const sql::Stmt& st, int col) {
    if (auto c = check_index(st, col); !c) return std::unexpected(c.error());
    if (col_type(st, col) != SQLITE_INTEGER) return std::unexpected(wrong_type(st, col));
    return st.int64(col);
}

Result<std::uint32_t> row_get_u32(const sql::Stmt& st, int col) {
    auto v = row_get_i64(st, col);
    if (!v) return std::unexpected(v.error());
    if (*v < 0 || *v > 4294967295LL) return fail(fmt::format("Integer {} out of range at index {}", *v, col));
    return static_cast<std::uint32_t>(*v);
}

Result<double> row_get_f64(const sql::Stmt& st, int col) {
    if (auto c = check_index(st, col); !c) return std::unexpected(c.error());
    int t = col_type(st, col);
    if (t == SQLITE_INTEGER) return static_cast<double>(st.int64(col));
    if (t == SQLITE_FLOAT) return st.real(col);
    return std::unexpected(wrong_type(st, col));
}

Result<std::string> row_get_string(const sql::Stmt& st, int col) {
    if (auto c = check_index(st, col); !c) return std::unexpected(c.error());
    if (col_type(st, col) != SQLITE_TEXT) return std::unexpected(wrong_type(st, col));
    std::string s = st.text(col);
    if (auto at = bad_utf8_at(s); at != std::string_view::npos)
        return fail(fmt::format("invalid utf-8 sequence at byte {} at index {}", at, col));
    return s;
}

Result<std::optional<std::int64_t>> row_get_opt_i64(const sql::Stmt& st, int col) {
    if (auto c = check_index(st, col); !c) return std::unexpected(c.error());
    if (col_type(st, col) == SQLITE_NULL) return std::optional<std::int64_t>{};
    auto v = row_get_i64(st, col);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::int64_t>{*v};
}

Result<std::optional<double>> row_get_opt_f64(const sql::Stmt& st, int col) {
    if (auto c = check_index(st, col); !c) return std::unexpected(c.error());
    if (col_type(st, col) == SQLITE_NULL) return std::optional<double>{};
    auto v = row_get_f64(st, col);
    if (!v) return std::unexpected(v.error());
    return std::optional<double>{*v};
}

Result<std::optional<std::string>> row_get_opt_string(const sql::Stmt& st, int col) {
    if (auto c = check_index(st, col); !c) return std::unexpected(c.error());
    if (col_type(st, col) == SQLITE_NULL) return std::optional<std::string>{};
    auto v = row_get_string(st, col);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::string>{std::move(*v)};
}

bool is_no_rows(const Error& e) { return e.message == kNoRows; }

Result<bool> table_exists(sql::Db& db, std::string_view name) {
    CORVANE_TRY(v, db.query_int("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)", name));
    return v->value_or(0) != 0;
}

}  // namespace corvane::records
