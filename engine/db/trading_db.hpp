#pragma once
// trading.db: the engine's own database (order audit log, daily and account loss state, blackouts,
// emergency-close progress, stop-loss protection checks, positions already reported without a stop).
//
// One connection serves the whole engine, behind EngineDb's mutex; every statement runs while the
// lock is held. Schema versions are applied batch by batch, each in its own transaction.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::engine {

inline constexpr int kTradingDbVersion = 10;
inline constexpr std::string_view kTradingDbFile = "trading.db";

// Opens (creating when absent) trading.db in the data folder and upgrades it to the final version.
// A file at a later version is opened unchanged. Errors carry SQLite's text.
Result<sql::Db> open_trading_db(const std::filesystem::path& data_dir);
// The same on a file path (or a "file:" URI).
Result<sql::Db> open_trading_db_file(const std::string& path);
// Applies the batches above the file's version; each batch commits on its own.
Status migrate_trading_db(sql::Db& db);

// The single connection and its lock. lock() first rolls back a transaction that a holder which
// failed mid-way left open (logged once per occurrence), so the next statement runs normally.
class EngineDb {
public:
    explicit EngineDb(sql::Db db) : db_(std::move(db)) {}

    class Guard {
    public:
        Guard(std::unique_lock<std::mutex> lk, sql::Db& db) : lk_(std::move(lk)), db_(&db) {}
        sql::Db& operator*() const { return *db_; }
        sql::Db* operator->() const { return db_; }

    private:
        std::unique_lock<std::mutex> lk_;
        sql::Db* db_;
    };

    Guard lock();

private:
    std::mutex mu_;
    sql::Db db_;
};

// Whole-row record of `commands` (without reviewed_at, placed_misses, in_flight_est, stop_repair).
struct CommandRow {
    std::string id;
    std::string source;
    std::string wire;
    std::string state;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> dispatched_at;
    std::optional<std::int64_t> completed_at;
    std::optional<std::string> ack;
    std::optional<double> filled_lots;
    std::optional<double> remaining_lots;
    std::optional<std::string> fill_state;
    std::optional<std::int64_t> ticket;

    bool operator==(const CommandRow&) const = default;
};

// "SELECT * FROM commands WHERE id = ?1"; no row gives nothing.
Result<std::optional<CommandRow>> command_by_id(sql::Db& db, std::string_view id);

// The commands created in [from_ms, to_ms) (either bound optional), newest first (ties by the
// higher id), at most `limit`.
Result<std::vector<CommandRow>> commands_in_period(sql::Db& db, std::optional<std::int64_t> from_ms,
                                                   std::optional<std::int64_t> to_ms, std::int64_t limit);

// Typed column readers. By name: names compare without regard to ASCII case; a missing name is an
// error naming it. Type errors name the column.
Result<int> column_index(const sql::Stmt& st, std::string_view name);
Result<std::string> col_text(const sql::Stmt& st, int col);
Result<std::int64_t> col_i64(const sql::Stmt& st, int col);
Result<std::optional<std::int64_t>> col_opt_i64(const sql::Stmt& st, int col);
Result<std::optional<std::string>> col_opt_text(const sql::Stmt& st, int col);
Result<std::optional<double>> col_opt_f64(const sql::Stmt& st, int col);
// Whole-row reader of the current row.
Result<CommandRow> read_command_row(const sql::Stmt& st);

// Command states.
namespace state {
inline constexpr std::string_view kQueued = "queued";
inline constexpr std::string_view kDispatched = "dispatched";
inline constexpr std::string_view kPlaced = "placed";
inline constexpr std::string_view kDone = "done";
inline constexpr std::string_view kDoneLate = "done_late";
inline constexpr std::string_view kRejected = "rejected";
inline constexpr std::string_view kRejectedLate = "rejected_late";
inline constexpr std::string_view kUnknown = "unknown";
inline constexpr std::string_view kExpired = "expired";
inline constexpr std::string_view kBlocked = "blocked";
}  // namespace state

}  // namespace corvane::engine
