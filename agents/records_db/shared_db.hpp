#pragma once
// The records database's one shared connection, guarded by one mutex, and the small access
// helpers every store uses: typed column reads with exact error texts, one-row reads and the
// clock value stamped into _ms / _at columns.
//
// A lock whose holder threw while holding it is "poisoned". The next lock takes it over: the mark
// is cleared, the recovery is logged once per lock (later ones are only counted) and a
// transaction the failed holder left open is rolled back before the connection is used again.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <atomic>
#include <vector>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

// Wall-clock epoch milliseconds; 0 for a clock that reads before 1970.
std::int64_t now_ms();
std::string strings_join(const std::vector<std::string>& parts, std::string_view sep);
std::string i64_to_string(std::int64_t v);

class SharedDb;

// Gives the connection until it is dropped. Move-only; never outlives its SharedDb.
class DbGuard {
public:
    DbGuard(DbGuard&& o) noexcept;
    DbGuard(const DbGuard&) = delete;
    DbGuard& operator=(const DbGuard&) = delete;
    DbGuard& operator=(DbGuard&&) = delete;
    ~DbGuard();

    sql::Db& db() { return *db_; }
    sql::Db* operator->() { return db_; }

private:
    friend class SharedDb;
    DbGuard(SharedDb* owner, sql::Db* db, std::unique_lock<std::mutex> lk);
    SharedDb* owner_ = nullptr;
    sql::Db* db_ = nullptr;
    std::unique_lock<std::mutex> lk_;
    int exceptions_at_lock_ = 0;
};

class SharedDb {
public:
    // Receives the one warning of a first recovery (tests capture it). Without one, a take-over is
    // reported through the process-wide list of recovered locks, which logs the first.
    using WarnSink = std::function<void(const std::string&)>;

    explicit SharedDb(sql::Db db, WarnSink warn = {});
    SharedDb(const SharedDb&) = delete;
    SharedDb& operator=(const SharedDb&) = delete;

    // Waits as long as it takes; a poisoned lock is taken over (see above).
    DbGuard lock(std::source_location where = std::source_location::current());

    // Whether the calling thread holds the lock now. Readers that lock for themselves assert the
    // opposite in debug builds: the mutex is not recursive, so entering one while holding the lock
    // would hang instead of failing.
    bool held_by_this_thread() const;

    // How many times a poisoned lock was taken over.
    int recoveries() const;
    bool poisoned() const;

private:
    friend class DbGuard;
    mutable std::mutex m_;
    sql::Db db_;
    WarnSink warn_;
    std::atomic<std::thread::id> holder_{};
    bool poisoned_ = false;  // guarded by m_
    int recoveries_ = 0;     // guarded by m_
};

// Typed reads of the current row. Errors carry the texts the trader may see:
// "Invalid column index: 7", "Invalid column type Real at index: 0, name: x",
// "Integer 4294967296 out of range at index 0".
Result<bool> row_get_bool(const sql::Stmt& st, int col);
Result<std::int64_t> row_get_i64(const sql::Stmt& st, int col);
Result<std::uint32_t> row_get_u32(const sql::Stmt& st, int col);
Result<double> row_get_f64(const sql::Stmt& st, int col);
Result<std::string> row_get_string(const sql::Stmt& st, int col);
Result<std::optional<std::int64_t>> row_get_opt_i64(const sql::Stmt& st, int col);
Result<std::optional<double>> row_get_opt_f64(const sql::Stmt& st, int col);
Result<std::optional<std::string>> row_get_opt_string(const sql::Stmt& st, int col);

inline constexpr std::string_view kNoRows = "Query returned no rows";
bool is_no_rows(const Error& e);

// Whether the database holds a table of that name (tables that later schema steps add, or that a
// copy may lack).
Result<bool> table_exists(sql::Db& db, std::string_view name);

// Rolls back a transaction that is still open on the connection (one a failed holder left
// behind). Answers whether there was one.
bool rollback_if_open(sql::Db& db);

// Debug builds stop here when the calling thread already holds `shared`'s lock (see
// SharedDb::held_by_this_thread); release builds do nothing.
void assert_lock_free(const SharedDb& shared);

}  // namespace corvane::records
