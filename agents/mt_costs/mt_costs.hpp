#pragma once
// Trading costs from the MetaTrader terminal's symbol data: the reading kept per market, the quote
// fields it is taken from, and the proposal rows (spread, swaps, notes) for a strategy's costs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::mt_costs {

inline constexpr std::size_t kMostMarkets = 24;
inline constexpr std::int64_t kSwapWindowMs = 7'776'000'000;  // 90 days
inline constexpr std::uint32_t kFewestSwapTrades = 3;

// A market name typed by the trader: the refusal for one holding a control character or "|", or
// longer than 64 characters; none when it may be sent.
std::optional<std::string> market_name_refusal(std::string_view name);

// The terminal's symbol data for one market as last read (app_kv "mt_costs:{SYM}").
struct MtCostsReading {
    std::int64_t at_ms = 0;
    std::optional<double> spread_points;
    std::string swap_unit;
    std::optional<double> swap_long;
    std::optional<double> swap_short;
    bool operator==(const MtCostsReading&) const = default;
};
std::string mt_costs_key(std::string_view symbol);
std::string write_mt_costs_reading(const MtCostsReading& reading);
// Every key optional; anything that doesn't read as the record (a key twice, a wrong type, text
// after it) gives none.
std::optional<MtCostsReading> read_mt_costs_reading(std::string_view text);

using QuoteFields = std::map<std::string, std::string, std::less<>>;
// The reading of an OK quote reply at `now_ms`: spread from BID/ASK/POINT (0.1 point) or SPREAD as
// sent; the swap unit trimmed and upper-cased; the swaps only when a unit was sent.
MtCostsReading reading_from_quote(const QuoteFields& fields, std::int64_t now_ms);

struct SourcedCost {
    double value = 0;
    std::string source;
    std::int64_t at_ms = 0;
};

struct CostsFillRow {
    std::string symbol;
    std::optional<SourcedCost> spread;
    std::string spread_note;
    std::optional<SourcedCost> swap_long;
    std::optional<SourcedCost> swap_short;
    std::string swap_note;
    std::string triple_note;
    std::string commission_note;
    bool live = false;
};
std::string costs_fill_rows_json(const std::vector<CostsFillRow>& rows);

// What the row is made from.
struct SpreadRecord {
    std::uint32_t samples = 0;
    double typical = 0;
    double worst_routine = 0;
    std::int64_t last_ms = 0;  // newest sample, or the call's time
};
struct MeasuredSwap {
    double mean = 0;
    std::uint32_t count = 0;
};
struct RowInputs {
    std::string symbol;
    std::int64_t now_ms = 0;
    bool connected = false;
    bool live = false;
    std::optional<MtCostsReading> reading;  // the live one, or the stored one
    SpreadRecord spreads;
    // For a unit other than points: each side measured on the trader's closed trades.
    std::optional<MeasuredSwap> measured_long;
    std::optional<MeasuredSwap> measured_short;
};
// Whether the row needs the swaps measured on closed trades (a reading with a unit other than points).
bool needs_measured_swaps(const std::optional<MtCostsReading>& reading);
CostsFillRow costs_fill_row(const RowInputs& in);

}  // namespace corvane::mt_costs
