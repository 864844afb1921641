#pragma once
// A closed trade's swap in points a night: the recent closed trades with the money value of one
// point of each, the nights a holding period was charged for (three on the triple night, none on
// the weekend), and the average swap per night of one market and side.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::records {
class SharedDb;
}

namespace corvane::exec_quality {

struct ExecIndex;

struct TradeSwapFact {
    std::optional<double> money_per_point;
    std::string symbol;  // trimmed, upper-cased
    std::string side;    // as stored
    double swap = 0;     // account money, negative when paid
    std::int64_t open_ms = 0;   // broker clock
    std::int64_t close_ms = 0;  // broker clock
    bool operator==(const TradeSwapFact&) const = default;
};

// The active closed trades whose stored close time is at or after since_ms (the stored times are
// the broker's clock and are compared as they stand), newest close first, at most 5,000. A failed
// read gives an empty list. The second form uses an index the caller already loaded.
std::vector<TradeSwapFact> trades_with_point_values(records::SharedDb& shared, std::int64_t since_ms);
std::vector<TradeSwapFact> trades_with_point_values(records::SharedDb& shared, std::int64_t since_ms,
                                                    const ExecIndex& index);

// Weekday of a day index (days since 1970-01-01): 0 Monday .. 6 Sunday.
int weekday_of_day(std::int64_t day_index);

// Nights charged between the open and close day: each midnight held counts by the weekday of the
// day it ends, 0 on Saturday and Sunday, 3 on the triple night, else 1. A triple night of 5 or more
// counts as Wednesday.
double charged_nights(std::int64_t open_ms, std::int64_t close_ms, int triple_night);

struct SwapPerNight {
    double mean = 0;  // points a night, 0.1
    std::uint32_t count = 0;
    bool operator==(const SwapPerNight&) const = default;
};
// The plain average of swap / money per point / charged nights (each rounded to 4 decimals) over
// the facts of exactly that symbol and side with a usable money per point and at least one charged
// night; none with fewer than min_count of them.
std::optional<SwapPerNight> mean_swap_per_night(const std::vector<TradeSwapFact>& facts, std::string_view symbol,
                                                std::string_view side, int triple_night, std::uint32_t min_count);

}  // namespace corvane::exec_quality
