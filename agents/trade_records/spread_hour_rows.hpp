#pragma once
// The rows of the spread-sample totals (one per symbol and UTC hour of the week) as the spread
// profile reads them: "SELECT how, n, sum, max FROM spread_samples WHERE symbol = ?1 ORDER BY how".
#include <cstdint>
#include <optional>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::trade_records {

struct SpreadHourRow {
    std::int64_t hour_of_week = 0;  // the row's `how`
    std::uint32_t n = 0;            // the low 32 bits of the stored count
    double mean = 0;                // sum / n (the full count) when n >= 1, else 0
    double max = 0;
    bool operator==(const SpreadHourRow&) const = default;
};

// A query over spread_samples with the columns how, n, sum, max (in that order), bound and ready.
// Once it has ended (its last row, or a failed step) it gives no more rows.
struct SpreadHourCursor {
    explicit SpreadHourCursor(sql::Stmt& stmt) : st(&stmt) {}
    sql::Stmt* st;
    bool done = false;
    // The failure that ended the query early, kept for a caller that must tell an error from an
    // empty history; the rows already given stand.
    std::optional<Error> failure;
};

// The next readable row, or none at the end. A row with a column that does not read (NULL, text
// or a blob where a number is read; anything but an integer in how or n) is passed over.
std::optional<SpreadHourRow> next_spread_hour_row(SpreadHourCursor& cursor);

}  // namespace corvane::trade_records
