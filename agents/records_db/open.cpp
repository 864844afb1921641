#include "agents/records_db/open.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "agents/records_db/copies.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"

namespace fs = std::filesystem;

namespace corvane::records {

namespace {
constexpr const char* kTarget = "corvane_agents::records_db";
constexpr std::string_view kWal = "PRAGMA journal_mode = WAL";
// With the write-ahead log a commit survives a crash of the application without a sync of its own;
// the log reaches the disk at each checkpoint.
constexpr std::string_view kSyncNormal = "PRAGMA synchronous = NORMAL";
constexpr std::string_view kUserVersion = "PRAGMA user_version";
constexpr std::string_view kForeignKeys = "PRAGMA foreign_keys";
constexpr std::string_view kForeignKeysOn = "PRAGMA foreign_keys = ON";
constexpr std::string_view kForeignKeysOff = "PRAGMA foreign_keys = OFF";
constexpr int kBusyTimeoutMs = 5000;

Result<std::int64_t> read_int_pragma(sql::Db& db, std::string_view sql) {
    auto v = db.query_int(sql);
    if (!v) return std::unexpected(v.error());
    return v->value_or(0);
}

std::string open_failure(const fs::path& path, const std::string& err) {
    return fmt::format("could not open the history database {}: {}", path.string(), err);
}

// The failed copy's name: every ".db" replaced by ".failed-check.db".
std::string failed_check_name(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        if (name.compare(i, 3, ".db") == 0) {
            out += ".failed-check.db";
            i += 3;
        } else {
            out += name[i++];
        }
    }
    return out;
}
}  // namespace

Result<sql::Db> open_history_connection(const fs::path& path) {
    sqlite3* h = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
        if (h) sqlite3_close_v2(h);
        return fail(open_failure(path, msg));
    }
    sqlite3_extended_result_codes(h, 1);
    sql::Db db(h);
    if (auto r = db.set_busy_timeout_ms(kBusyTimeoutMs); !r) return fail(open_failure(path, r.error().message));
    // This library's default leaves foreign keys off; the connection enforces them from the start.
    if (auto r = db.exec(kForeignKeysOn); !r) return fail(open_failure(path, r.error().message));
    if (auto r = db.exec(kWal); !r) return fail(open_failure(path, r.error().message));
    if (auto r = db.exec(kSyncNormal); !r) return fail(open_failure(path, r.error().message));
    return db;
}

Result<sql::Db> open_history_db(const fs::path& path, const OpenOptions& options) {
    auto info = [&](const std::string& s) {
        if (options.log_info) options.log_info(s);
        else LOG_INFO(kTarget, "{}", s);
    };
    auto warn = [&](const std::string& s) {
        if (options.log_warn) options.log_warn(s);
        else LOG_WARN(kTarget, "{}", s);
    };
    const int latest = options.upgrade_to < 0 ? latest_schema_version() : options.upgrade_to;

    auto opened = open_history_connection(path);
    if (!opened) return std::unexpected(opened.error());
    sql::Db db = std::move(*opened);

    auto old_version = read_int_pragma(db, kUserVersion);
    if (!old_version) return fail(open_failure(path, old_version.error().message));

    std::optional<fs::path> copy;
    if (*old_version >= 1 && *old_version < latest) {
        const std::int64_t stamp_ms = options.now_ms ? options.now_ms() : now_ms();
        const fs::path dir = path.parent_path().empty() ? fs::path(".") / "backups" : path.parent_path() / "backups";
        std::string reason;
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            reason = fmt::format("could not create {}: {}", dir.string(), ec.message());
        } else {
            // The copies hold the whole database: keep them to the owner.
            ::chmod(dir.c_str(), 0700);
            fs::path target = free_copy_path(dir, fmt::format("history-v{}-{}", *old_version, local_stamp(stamp_ms)), ".db");
            if (auto r = vacuum_into(db, target); !r)
                reason = fmt::format("could not copy the database to {}: {}", target.string(), r.error().message);
            else
                copy = target;
        }
        if (!copy)
            return fail(fmt::format(
                "The history database was not upgraded, because a copy could not be made first: {}. Nothing was changed.",
                reason));
        ::chmod(copy->c_str(), 0600);

        std::string check_error;
        if (auto ro = open_read_only(*copy); !ro) {
            check_error = ro.error().message;
        } else if (auto c = check_db_copy_integrity(*ro); !c) {
            check_error = c.error().message;
        }
        if (!check_error.empty()) {
            warn(fmt::format("the copy {} failed its integrity check: {}", copy->string(), check_error));
            fs::path renamed = copy->parent_path() / failed_check_name(copy->filename().string());
            std::error_code rec;
            fs::rename(*copy, renamed, rec);
            if (!rec) copy = renamed;
        }

        const fs::path data_dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        auto list = list_backups(data_dir);
        std::string last_good;
        for (const auto& b : list)
            if (b.checked) {
                last_good = b.file;
                break;
            }
        std::vector<std::string> removed;
        for (size_t i = kKeptAutomaticCopies; i < list.size(); ++i) {
            if (list[i].file == last_good) continue;
            std::error_code dec;
            if (fs::remove(dir / list[i].file, dec) && !dec) removed.push_back(list[i].file);
        }
        for (const auto& f : removed)
            info(fmt::format("old automatic copy {} removed (the newest {} and the last good one are kept)", f,
                             kKeptAutomaticCopies));
        info(fmt::format("history database v{} copied to {} before the upgrade", *old_version, copy->string()));
    }

    std::string failure;
    auto current = read_int_pragma(db, kUserVersion);
    if (!current) {
        failure = current.error().message;
    } else if (*current < 0) {
        warn(fmt::format("history.db has the unknown schema version {}; it is used as it is", *current));
        return db;
    } else if (*current >= latest) {
        if (*current > latest_schema_version())
            warn(fmt::format("history.db is at schema version {}, newer than this release's {}; it is used as it is",
                             *current, latest_schema_version()));
        return db;
    } else {
        auto fk = read_int_pragma(db, kForeignKeys);
        if (!fk) {
            failure = fk.error().message;
        } else if (auto off = db.exec(kForeignKeysOff); !off) {
            failure = off.error().message;
        } else {
            auto up = migrate_history_db(db, static_cast<int>(*current), options.hooks, latest);
            auto restore = db.exec(*fk == 1 ? kForeignKeysOn : kForeignKeysOff);
            if (!restore) failure = restore.error().message;
            else if (!up) failure = up.error().message;
            else return db;
        }
    }

    auto safe = read_int_pragma(db, kUserVersion);
    const std::int64_t safe_version = safe ? *safe : *old_version;
    db.close();
    if (!copy)
        return fail(fmt::format(
            "The history database could not be upgraded past v{}: {}. The step that failed was rolled back, so your "
            "data is safe at v{}.",
            safe_version, failure, safe_version));
    return fail(fmt::format(
        "The history database could not be upgraded past v{} ({}). The step that failed was rolled back, so your "
        "trades and journal are safe at v{}; a copy made before the upgrade began is at {}. Please send the app's "
        "log to support from the website before trying again.",
        safe_version, failure, safe_version, copy->string()));
}

}  // namespace corvane::records
