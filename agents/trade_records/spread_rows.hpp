#pragma once
// The rows of the spread samples table as the spread profile reads them: one record per hour of the
// week with the mean and the largest spread. The store that writes the samples lives with execution
// quality; this is only its reader.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::sql {
class Stmt;
}

namespace corvane::trade_records {

struct SpreadHourRow {
    std::int64_t hour_of_week = 0;  // day of the week (Monday 0) x 24 + hour, 0-167
    std::uint32_t n = 0;            // samples taken (the low 32 bits of the stored count)
    double mean = 0;                // sum / count, 0 without samples
    double max = 0;
    bool operator==(const SpreadHourRow&) const = default;
};

// The query the spread profile runs over the rows of one symbol (?1), by hour of the week.
inline constexpr std::string_view kSpreadHourRowsSql =
    "SELECT how, n, sum, max FROM spread_samples WHERE symbol = ?1 ORDER BY how";

// Steps a cursor over (how, n, sum, max) rows and answers the next readable row, or none at the end.
// A row with a column that does not read (NULL, text or blob; anything but an integer in how or n)
// is passed over. A failed step ends the rows: the cursor is then spent and every later call answers
// none, so rows already given are never given twice. The failure is kept for a caller that must tell
// an error from an empty history; the rows already given stand.
class SpreadHourRows {
public:
    explicit SpreadHourRows(sql::Stmt& cursor) : cursor_(&cursor) {}
    std::optional<SpreadHourRow> next();
    // The failed step that ended the rows early, if one did.
    const std::optional<Error>& failure() const { return failure_; }

private:
    sql::Stmt* cursor_;
    bool spent_ = false;
    std::optional<Error> failure_;
};

// The same for a caller that keeps the spent mark itself; a failed step is stored in *failure when
// one is given.
std::optional<SpreadHourRow> next_spread_hour_row(sql::Stmt& cursor, bool& spent, std::optional<Error>* failure = nullptr);

}  // namespace corvane::trade_records
