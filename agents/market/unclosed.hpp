#pragma once
// The broker's clock now, and the trimming of bars that have not closed yet from a freshly read bar
// list, so a report never treats a still-forming bar as final.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "agents/market/bars.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::market {

// Epoch seconds on the broker's clock (UTC now plus the measured offset); none without an offset.
std::optional<std::int64_t> broker_now_secs(records::SharedDb& db, std::int64_t now_utc_ms);
// Drops bars from the end while the last one is still open at `broker_now`. An unknown timeframe,
// no broker time or a last bar whose time does not read leaves the list as it is.
std::vector<Bar> drop_unclosed_bars(std::vector<Bar> bars, std::string_view timeframe,
                                    std::optional<std::int64_t> broker_now);

}  // namespace corvane::market
