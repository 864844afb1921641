#include "agents/trade_records/spread_hour_rows.hpp"

#include "agents/records_db/shared_db.hpp"

namespace corvane::trade_records {

std::optional<SpreadHourRow> next_spread_hour_row(SpreadHourCursor& cursor) {
    while (!cursor.done) {
        auto more = cursor.st->step();
        if (!more) {
            cursor.failure = more.error();
            cursor.done = true;
            cursor.st->reset();
            break;
        }
        if (!*more) {
            cursor.done = true;
            cursor.st->reset();
            break;
        }
        const sql::Stmt& st = *cursor.st;
        auto how = records::row_get_i64(st, 0);
        auto n = records::row_get_i64(st, 1);
        auto sum = records::row_get_f64(st, 2);
        auto max = records::row_get_f64(st, 3);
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

}  // namespace corvane::trade_records
