#pragma once
// The rows of `desk_auto_versions` (one per distinct auto-mode configuration the desk has run
// with), and the filter that narrows stored bars to a time window.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/market/bars.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Stmt;
}

namespace corvane::idea_scorecard {

struct DeskAutoVersion {
    std::int64_t id = 0;
    std::string key;
    std::int64_t version = 0;
    Json config;  // null when the stored text does not read as one JSON value
    std::int64_t created_ms = 0;
    std::int64_t last_seen_ms = 0;
};

// The column list every query read by read_desk_auto_version selects, in this order. The three
// queries of its users, as constants.
#define CORVANE_DESK_AUTO_VERSION_COLUMNS "id, key, version, config, created_ms, last_seen_ms"
inline constexpr std::string_view kDeskAutoVersionColumns = CORVANE_DESK_AUTO_VERSION_COLUMNS;
inline constexpr std::string_view kLatestDeskAutoVersionSql =
    "SELECT " CORVANE_DESK_AUTO_VERSION_COLUMNS " FROM desk_auto_versions ORDER BY last_seen_ms DESC, id DESC LIMIT 1";
inline constexpr std::string_view kDeskAutoVersionByKeySql =
    "SELECT " CORVANE_DESK_AUTO_VERSION_COLUMNS " FROM desk_auto_versions WHERE key = ?1";
inline constexpr std::string_view kAllDeskAutoVersionsSql =
    "SELECT " CORVANE_DESK_AUTO_VERSION_COLUMNS " FROM desk_auto_versions ORDER BY last_seen_ms DESC, id DESC";

// Reads column 3 (the configuration text) first, then 0, 1, 2, 4 and 5; the first column that
// does not read is the error.
Result<DeskAutoVersion> read_desk_auto_version(const sql::Stmt& row);
// Steps a prepared and bound query to its end; the first error and no partial list.
Result<std::vector<DeskAutoVersion>> collect_desk_auto_versions(sql::Stmt& st);

// The bars whose open time (read from the time text) lies in [from_s, to_s], in list order, each
// with its time; bars whose time does not read are dropped.
std::vector<std::pair<std::int64_t, market::Bar>> bars_in_window(std::vector<market::Bar> bars, std::int64_t from_s,
                                                                 std::int64_t to_s);

}  // namespace corvane::idea_scorecard
