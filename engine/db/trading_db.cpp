#include "engine/db/trading_db.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kLog = "corvane_engine::db";

// Batch n is kBatches[n - 1].
constexpr std::string_view kBatches[] = {
    // 1
    R"(CREATE TABLE IF NOT EXISTS commands (
  id TEXT PRIMARY KEY,
  source TEXT NOT NULL,
  wire TEXT NOT NULL,
  state TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  dispatched_at INTEGER,
  completed_at INTEGER,
  ack TEXT
);
CREATE INDEX IF NOT EXISTS idx_commands_created ON commands(created_at);)",
    // 2
    R"(CREATE TABLE IF NOT EXISTS daily_state (
  day TEXT NOT NULL,
  account TEXT NOT NULL,
  start_equity REAL NOT NULL,
  loss_halted INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, account)
);
CREATE TABLE IF NOT EXISTS blackouts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  symbols TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'manual',
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_blackouts_end ON blackouts(end_ms);)",
    // 3
    R"(CREATE TABLE IF NOT EXISTS account_state (
  account TEXT PRIMARY KEY,
  baseline_equity REAL,
  hwm_equity REAL,
  week TEXT NOT NULL DEFAULT '',
  week_start_equity REAL,
  max_loss_halted INTEGER NOT NULL DEFAULT 0,
  weekly_halted INTEGER NOT NULL DEFAULT 0,
  paused_until_ms INTEGER,
  pause_reason TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL
);)",
    // 4
    R"(CREATE TABLE IF NOT EXISTS emergency_close (
  account TEXT PRIMARY KEY,
  phase TEXT NOT NULL,
  state TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS protection_checks (
  account TEXT NOT NULL,
  ticket INTEGER NOT NULL,
  symbol TEXT NOT NULL DEFAULT '',
  side TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL,
  stops_error TEXT,
  missing_sl INTEGER NOT NULL DEFAULT 0,
  missing INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (account, ticket)
);)",
    // 5
    R"(ALTER TABLE commands ADD COLUMN reviewed_at INTEGER;
UPDATE commands SET reviewed_at = CAST(strftime('%s','now') AS INTEGER) * 1000
  WHERE state IN ('unknown','queued','dispatched')
    AND created_at < CAST(strftime('%s','now') AS INTEGER) * 1000 - 86400000;)",
    // 6
    R"(ALTER TABLE commands ADD COLUMN filled_lots REAL;
ALTER TABLE commands ADD COLUMN remaining_lots REAL;
ALTER TABLE commands ADD COLUMN fill_state TEXT;
ALTER TABLE commands ADD COLUMN ticket INTEGER;
ALTER TABLE commands ADD COLUMN placed_misses INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS idx_commands_state ON commands(state);)",
    // 7
    R"(ALTER TABLE commands ADD COLUMN in_flight_est TEXT;)",
    // 8
    R"(ALTER TABLE protection_checks ADD COLUMN source TEXT NOT NULL DEFAULT '';
ALTER TABLE protection_checks ADD COLUMN sl_price REAL;
ALTER TABLE protection_checks ADD COLUMN repair_tries INTEGER NOT NULL DEFAULT 0;
ALTER TABLE protection_checks ADD COLUMN close_tries INTEGER NOT NULL DEFAULT 0;
ALTER TABLE protection_checks ADD COLUMN repair_next_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE protection_checks ADD COLUMN note TEXT;)",
    // 9
    R"(CREATE TABLE IF NOT EXISTS no_stop_told (
  account TEXT NOT NULL,
  ticket INTEGER NOT NULL,
  told_at INTEGER NOT NULL,
  PRIMARY KEY (account, ticket)
);)",
    // 10
    R"(ALTER TABLE commands ADD COLUMN stop_repair INTEGER NOT NULL DEFAULT 0;)",
};
static_assert(std::size(kBatches) == kTradingDbVersion);

std::string type_error(const sql::Stmt& st, int col, std::string_view want) {
    static constexpr const char* names[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
    int t = sqlite3_column_type(st.handle(), col);
    return fmt::format("Invalid column type {} at index: {}, name: {} (expected {})",
                       (t >= 1 && t <= 5) ? names[t] : "?", col, st.column_name(col), want);
}


}  // namespace

Status migrate_trading_db(sql::Db& db) {
    auto v = db.user_version();
    if (!v) return std::unexpected(v.error());
    int from = *v < 0 ? 0 : *v;
    for (int n = from + 1; n <= kTradingDbVersion; ++n) {
        if (auto r = db.exec("BEGIN DEFERRED"); !r) return r;
        auto batch = db.exec(kBatches[n - 1]);
        if (batch) batch = db.set_user_version(n);
        if (batch) batch = db.exec("COMMIT");
        if (!batch) {
            (void)db.exec("ROLLBACK");
            return batch;
        }
    }
    return {};
}

Result<sql::Db> open_trading_db_file(const std::string& path) {
    sqlite3* h = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
        if (h) sqlite3_close_v2(h);
        return fail(msg);
    }
    sqlite3_extended_result_codes(h, 1);
    sql::Db db(h);
    // The wait for a busy file comes first: switching to WAL must wait for another connection's
    // lock (a reader opened at the same moment) instead of failing the start.
    if (auto r = db.set_busy_timeout_ms(5000); !r) return std::unexpected(r.error());
    if (auto r = db.exec("PRAGMA journal_mode = WAL"); !r) return std::unexpected(r.error());
    // Commits reach the log without a sync of their own (they survive a crash of the application);
    // the one commit that must also survive a power cut, a trade handed to the Expert Advisor,
    // syncs itself (see the dispatch).
    if (auto r = db.exec("PRAGMA synchronous = NORMAL"); !r) return std::unexpected(r.error());
    if (auto r = db.exec("PRAGMA foreign_keys = ON"); !r) return std::unexpected(r.error());
    if (auto r = migrate_trading_db(db); !r) return std::unexpected(r.error());
    return db;
}

Result<sql::Db> open_trading_db(const std::filesystem::path& data_dir) {
    return open_trading_db_file((data_dir / kTradingDbFile).string());
}

EngineDb::Guard EngineDb::lock() {
    std::unique_lock lk(mu_);
    if (db_.is_open() && sqlite3_get_autocommit(db_.handle()) == 0) {
        LOG_WARN(kLog, "trading.db: rolling back a transaction a panic left open");
        (void)db_.exec("ROLLBACK");
    }
    return Guard(std::move(lk), db_);
}

Result<int> column_index(const sql::Stmt& st, std::string_view name) {
    int n = st.column_count();
    for (int i = 0; i < n; ++i)
        if (text::iequals_ascii(st.column_name(i), name)) return i;
    return fail(fmt::format("Invalid column name: {}", name));
}

Result<std::string> col_text(const sql::Stmt& st, int col) {
    if (col < 0 || col >= st.column_count()) return fail(fmt::format("Invalid column index: {}", col));
    if (sqlite3_column_type(st.handle(), col) != SQLITE_TEXT) return fail(type_error(st, col, "Text"));
    return st.text(col);
}

Result<std::int64_t> col_i64(const sql::Stmt& st, int col) {
    if (col < 0 || col >= st.column_count()) return fail(fmt::format("Invalid column index: {}", col));
    if (sqlite3_column_type(st.handle(), col) != SQLITE_INTEGER)
        return fail(type_error(st, col, "Integer"));
    return st.int64(col);
}

Result<std::optional<std::int64_t>> col_opt_i64(const sql::Stmt& st, int col) {
    if (col < 0 || col >= st.column_count()) return fail(fmt::format("Invalid column index: {}", col));
    int t = sqlite3_column_type(st.handle(), col);
    if (t == SQLITE_NULL) return std::optional<std::int64_t>{};
    if (t != SQLITE_INTEGER) return fail(type_error(st, col, "Integer"));
    return std::optional<std::int64_t>{st.int64(col)};
}

Result<std::optional<std::string>> col_opt_text(const sql::Stmt& st, int col) {
    if (col < 0 || col >= st.column_count()) return fail(fmt::format("Invalid column index: {}", col));
    int t = sqlite3_column_type(st.handle(), col);
    if (t == SQLITE_NULL) return std::optional<std::string>{};
    if (t != SQLITE_TEXT) return fail(type_error(st, col, "Text"));
    return std::optional<std::string>{st.text(col)};
}

Result<std::optional<double>> col_opt_f64(const sql::Stmt& st, int col) {
    if (col < 0 || col >= st.column_count()) return fail(fmt::format("Invalid column index: {}", col));
    int t = sqlite3_column_type(st.handle(), col);
    if (t == SQLITE_NULL) return std::optional<double>{};
    if (t == SQLITE_INTEGER) return std::optional<double>{static_cast<double>(st.int64(col))};
    if (t != SQLITE_FLOAT) return fail(type_error(st, col, "Real"));
    return std::optional<double>{st.real(col)};
}

Result<CommandRow> read_command_row(const sql::Stmt& st) {
    CommandRow row;
#define CORVANE_READ(field, reader)                                  \
    {                                                                \
        auto idx = column_index(st, #field);                         \
        if (!idx) return std::unexpected(idx.error());               \
        auto v = reader(st, *idx);                                   \
        if (!v) return std::unexpected(v.error());                   \
        row.field = std::move(*v);                                   \
    }
    CORVANE_READ(id, col_text)
    CORVANE_READ(source, col_text)
    CORVANE_READ(wire, col_text)
    CORVANE_READ(state, col_text)
    CORVANE_READ(created_at, col_i64)
    CORVANE_READ(dispatched_at, col_opt_i64)
    CORVANE_READ(completed_at, col_opt_i64)
    CORVANE_READ(ack, col_opt_text)
    CORVANE_READ(filled_lots, col_opt_f64)
    CORVANE_READ(remaining_lots, col_opt_f64)
    CORVANE_READ(fill_state, col_opt_text)
    CORVANE_READ(ticket, col_opt_i64)
#undef CORVANE_READ
    return row;
}

Result<std::optional<CommandRow>> command_by_id(sql::Db& db, std::string_view id) {
    auto st = db.prepare("SELECT * FROM commands WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    auto has = st->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return std::optional<CommandRow>{};
    auto row = read_command_row(*st);
    if (!row) return std::unexpected(row.error());
    return std::optional<CommandRow>{std::move(*row)};
}

Result<std::vector<CommandRow>> commands_in_period(sql::Db& db, std::optional<std::int64_t> from_ms,
                                                   std::optional<std::int64_t> to_ms, std::int64_t limit) {
    auto st = db.prepare(
        "SELECT * FROM commands WHERE (?1 IS NULL OR created_at >= ?1) AND (?2 IS NULL OR created_at < ?2)\n"
        "ORDER BY created_at DESC, id DESC LIMIT ?3");
    if (!st) return std::unexpected(st.error());
    st->bind(1, from_ms);
    st->bind(2, to_ms);
    st->bind(3, limit);
    std::vector<CommandRow> out;
    for (;;) {
        auto has = st->step();
        if (!has) return std::unexpected(has.error());
        if (!*has) return out;
        auto row = read_command_row(*st);
        if (!row) return std::unexpected(row.error());
        out.push_back(std::move(*row));
    }
}

}  // namespace corvane::engine
