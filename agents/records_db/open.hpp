#pragma once
// Opening history.db for the application's shared connection: write-ahead log, busy timeout
// 5000 ms, foreign keys on, and when the file is older than the newest schema a verified copy in
// backups/ first, pruning of older automatic copies, then the upgrade with foreign keys off.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "agents/records_db/migrate.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

struct OpenOptions {
    std::function<std::int64_t()> now_ms;                  // the copy's stamp; wall clock by default
    std::function<void(const std::string&)> log_info;      // logging by default
    std::function<void(const std::string&)> log_warn;      // logging by default
    UpgradeHooks hooks = default_upgrade_hooks();
    int upgrade_to = -1;  // -1: the newest version; tests build older versions with it
};

// The open connection, or the one sentence for the trader (the connection then closed).
// Log lines go to the log files only: nothing here writes to the database it is upgrading.
Result<sql::Db> open_history_db(const std::filesystem::path& path, const OpenOptions& options = {});

// Opens without upgrading (same connection settings), for tools and tests.
Result<sql::Db> open_history_connection(const std::filesystem::path& path);

inline constexpr int kKeptAutomaticCopies = 5;

}  // namespace corvane::records
