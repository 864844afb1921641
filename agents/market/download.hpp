#pragma once
// The one bar download from MetaTrader: fills the bar store for one symbol and timeframe with the
// terminal's history, asked of the Expert Advisor in chunks of at most 500 bars, newest first and
// then further back, each chunk stored as it arrives.
//
// The engine sits above this module: the caller passes in the two things used of it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/market/bars.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}
namespace corvane {
class JsonWriter;
}

namespace corvane::market {

// A BARS reply as the engine's reply parser gives it.
struct BarsReply {
    bool ok = true;
    std::string code;                    // ERR: the error code
    std::optional<std::string> message;  // ERR: the message
    BarRecord fields;                    // reply-level fields (TOTAL, SHIFT)
    std::vector<BarRecord> records;      // one per bar
};

struct MetaTraderLink {
    // Whether the Expert Advisor is online.
    std::function<bool()> connected;
    // One BARS request (shift 0: not sent), awaited; an error is the engine's sentence.
    std::function<Result<BarsReply>(const std::string& symbol, const std::string& timeframe, std::uint32_t count,
                                    std::uint32_t shift)>
        request_bars;
};

struct BarSyncSummary {
    std::string symbol;
    std::string timeframe;
    std::uint64_t fetched = 0;
    std::uint64_t cached = 0;
    std::optional<std::uint64_t> available;
    std::string first;
    std::string last;
    std::optional<std::string> note;
};
// {symbol, timeframe, fetched, cached, available, first, last, note} in that order.
void write_bar_sync_summary(JsonWriter& w, const BarSyncSummary& s);

inline constexpr std::uint32_t kBarChunk = 500;
inline constexpr std::uint64_t kBarSyncCap = 50000;

using SyncProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

Result<BarSyncSummary> sync_bars_from_metatrader(const MetaTraderLink& link, records::SharedDb& db,
                                                 std::string_view symbol, std::string_view timeframe,
                                                 const SyncProgress& progress, std::uint64_t want,
                                                 const std::function<std::int64_t()>& now_ms);

}  // namespace corvane::market
