#pragma once
// The counts taken around the two re-keying upgrade steps (44: closed trades by account; 61: the
// radar tables) and their comparison. They run only inside the upgrade, on its connection.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

struct RekeyCounts {
    std::vector<std::pair<std::string, std::int64_t>> rows;
    std::int64_t net_cents = 0;
    std::vector<std::pair<std::string, std::int64_t>> orphans;
    std::int64_t day_ids = 0;
    std::int64_t fk_violations = 0;
    bool operator==(const RekeyCounts&) const = default;
};

struct RadarCount {
    std::string table;
    std::int64_t rows = 0;
    std::int64_t id_sum = 0;
    std::int64_t key_sum = 0;
    bool operator==(const RadarCount&) const = default;
};

struct RadarCounts {
    std::vector<RadarCount> tables;
    std::int64_t fk_violations = 0;
};

// after = false: journal rows reference closed_trades.ticket through `ticket`; true: closed_trades.id
// through `trade_id`.
Result<RekeyCounts> account_rekey_counts(sql::Db& db, bool after);
Result<RadarCounts> radar_upgrade_counts(sql::Db& db);

// Debug renderings used in the failure texts.
std::string debug_text(const RekeyCounts& c);
std::string debug_text(const std::vector<RadarCount>& c);

// The comparisons: success, or the failure sentence of the step.
Status compare_rekey(sql::Db& db, const RekeyCounts& before, const RekeyCounts& after);
Status compare_radar(const RadarCounts& before, const RadarCounts& after);

}  // namespace corvane::records
