#pragma once
// Promotion criteria: the bar a tracked strategy must clear before it moves towards live trading,
// frozen as one `strategy_criteria` row per freeze (never changed; the newest row of a key is in
// force), with the note of whether a final holdout of its market had been looked at before.
// Everything here reads on a connection the caller has locked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::sql {
class Db;
class Stmt;
}  // namespace corvane::sql

namespace corvane::lifecycle {

struct Criteria {
    std::uint32_t min_trades = 0;  // 0: no minimum
    std::uint32_t min_days = 0;    // 0: no minimum
    double max_dd = 0;             // 0: off
    std::optional<double> band_lo;
    std::optional<double> band_hi;
    bool auto_suspend = false;
    std::string note;
    bool operator==(const Criteria&) const = default;
};

struct HoldoutNote {
    bool seen = false;
    std::optional<std::int64_t> first_viewed_ms;
    std::string detail;
    bool operator==(const HoldoutNote&) const = default;
};

struct CriteriaRow {
    std::int64_t id = 0;
    std::string key;
    Criteria criteria;  // defaults when the stored text does not read
    HoldoutNote holdout;
    std::int64_t created_ms = 0;
};

// Strict readers (object or array form; messages name "struct Criteria" / "struct HoldoutNote").
Result<Criteria> read_criteria(std::string_view text);
Result<HoldoutNote> read_holdout_note(std::string_view text);
std::string write_criteria(const Criteria& c);
std::string write_holdout_note(const HoldoutNote& h);

// The checks a freeze must pass, in order, with the first failing one's sentence.
Status check_criteria(const Criteria& c);

Result<CriteriaRow> criteria_row_from_sql(const sql::Stmt& row);
// Every freeze of the key, newest first. A database error fails the whole listing.
Result<std::vector<CriteriaRow>> list_strategy_criteria(sql::Db& db, std::string_view key);
Result<std::optional<CriteriaRow>> newest_criteria(sql::Db& db, std::string_view key);

void write_criteria_row(JsonWriter& w, const CriteriaRow& row);
std::string criteria_rows_json(const std::vector<CriteriaRow>& rows);

}  // namespace corvane::lifecycle
