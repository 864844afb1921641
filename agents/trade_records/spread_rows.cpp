#include "agents/trade_records/spread_rows.hpp"

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::trade_records {

std::optional<SpreadHourRow> next_spread_hour_row(sql::Stmt& cursor, bool& spent, std::optional<Error>* failure) {
    while (!spent) {
        auto more = cursor.step();
        if (!more || !*more) {
            if (!more && failure) *failure = more.error();
            spent = true;
            break;
        }
        auto how = records::row_get_i64(cursor, 0);
        auto n = records::row_get_i64(cursor, 1);
        auto sum = records::row_get_f64(cursor, 2);
        auto max = records::row_get_f64(cursor, 3);
        if (!how || !n || !sum || !max) continue;
        SpreadHourRow row;
        row.hour_of_week = *how;
        row.n = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*n));
        row.mean = *n >= 1 ? *sum / static_cast<double>(*n) : 0.0;
        row.max = *max;
        return row;
    }
    return std::nullopt;
}

std::optional<SpreadHourRow> SpreadHourRows::next() { return next_spread_hour_row(*cursor_, spent_, &failure_); }

}  // namespace corvane::trade_records
