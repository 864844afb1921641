#pragma once
// The broker's own spread by symbol and UTC hour of the week, kept as running totals in
// history.db's spread_samples (one row per symbol and hour, never more than 168 per symbol), and
// the profile the spread panel, the backtester's typical spread, the pre-trade check and the
// execution index read from them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::exec_quality {

// Hour of the week of a UTC time: Monday 00:00-00:59 is 0, Sunday 23:00-23:59 is 167.
std::int64_t hour_of_week(std::int64_t utc_ms);

// Trimmed of Unicode white space and upper-cased with full case mapping: the stored symbol form.
std::string spread_symbol_key(std::string_view symbol);

// Adds one spread (points) to the symbol's row of the sample's hour. A negative, infinite or NaN
// spread is ignored; a database error is dropped.
void record_spread_sample(records::SharedDb& shared, std::string_view symbol, std::int64_t at_ms, double spread);

struct SpreadSample {
    std::string symbol;
    std::int64_t at_ms = 0;
    double spread = 0;
};
// The same for many samples at once (one tick of a watch over several symbols): one lock and one
// transaction, with the rows ending exactly as the same samples recorded one by one. Samples that
// would be ignored one by one are ignored here; a database error drops the whole batch.
void record_spread_samples(records::SharedDb& shared, std::span<const SpreadSample> samples);

struct SpreadHour {
    std::int64_t how = 0;
    double mean = 0;
    double max = 0;
    std::uint32_t n = 0;
    bool operator==(const SpreadHour&) const = default;
};

struct SpreadProfile {
    std::optional<double> now;  // the mean of the current hour, 0.1
    std::string symbol;
    std::vector<SpreadHour> rows;  // ascending hour
    double typical = 0;            // sample-weighted mean, 0.1
    double worst_routine = 0;      // largest hourly mean, 0.1
    std::uint32_t samples = 0;
    bool operator==(const SpreadProfile&) const = default;
};

// The symbol's profile at now_ms. A database error gives the empty profile (symbol filled).
SpreadProfile spread_profile_impl(records::SharedDb& shared, std::string_view symbol, std::int64_t now_ms);
// The same, with a database error answered as an error (the spread panel must not show a failed
// read as "nothing recorded").
Result<SpreadProfile> read_spread_profile(records::SharedDb& shared, std::string_view symbol, std::int64_t now_ms);

// {"symbol","samples","typical","worst_routine","now","by_hour":[{"hour_of_week","n","mean","max"}]}
std::string spread_profile_json(const SpreadProfile& profile);

}  // namespace corvane::exec_quality
