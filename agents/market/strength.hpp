#pragma once
// The currency strength meter: the eight major currencies ranked by how far they moved over a
// window on the broker's own forex pairs, each move measured in units of the pair's volatility,
// on a scale of -100 to +100; with a short history per currency, the strongest-versus-weakest pair
// and a change matrix. The last meter built is kept in memory for the desk's prompt line.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
class JsonWriter;
}

namespace corvane::market {

// A symbol of the broker as the terminal lists it (until the markets commands list symbols).
struct BrokerSymbol {
    std::string name;
    std::string trade_mode;  // "disabled" when the broker allows no trading in it
    bool visible = false;    // shown in Market Watch
};

enum class Window { Today, Hour, FourHours, Day, Week };
std::string_view window_key(Window w);    // "today", "1h", "4h", "1d", "1w"
std::string_view window_label(Window w);  // "today", "last hour", ...
std::optional<Window> window_from_key(std::string_view key);

// The matrix order.
inline constexpr std::array<std::string_view, 8> kMajorCurrencies{"USD", "EUR", "GBP", "JPY",
                                                                  "CHF", "CAD", "AUD", "NZD"};

// The two majors of a broker symbol name ("#EURUSDm", "FX.GBPJPY"); none for anything else.
std::optional<std::pair<std::string, std::string>> parse_currency_pair(std::string_view symbol);
// The 28 pairs in priority order (EURGBP, EURAUD, ..., CHFJPY).
const std::vector<std::string>& standard_pair_names();

struct SelectedPair {
    std::string symbol;
    std::string base;
    std::string quote;
    bool operator==(const SelectedPair&) const = default;
};
struct PairSelection {
    std::vector<SelectedPair> pairs;
    std::vector<std::string> not_offered;  // standard names offered in neither direction
};
PairSelection select_strength_pairs(std::span<const BrokerSymbol> symbols);

// Percentage changes over `lag` values, the last n of them; a non-positive earlier value gives 0.
std::vector<double> pct_changes(std::span<const double> values, std::size_t lag, std::size_t n);

struct StrengthPair {
    std::optional<double> atr;
    std::string symbol;
    std::string base;
    std::string quote;
    std::vector<double> closes;  // oldest first
};

struct CurrencyStrength {
    std::string currency;
    std::vector<double> history;  // oldest first, at most 24
    double score = 0;
    double change_pct = 0;
    std::uint32_t pairs = 0;
    bool operator==(const CurrencyStrength&) const = default;
};

struct StrongestVsWeakest {
    std::string strong;
    std::string weak;
    std::optional<std::string> symbol;
    std::string label;
    bool operator==(const StrongestVsWeakest&) const = default;
};

struct Meter {
    std::vector<CurrencyStrength> currencies;  // strongest first
    std::optional<StrongestVsWeakest> strongest_vs_weakest;
    std::array<std::array<std::optional<double>, 8>, 8> matrix{};
    std::uint32_t pairs_used = 0;
    bool operator==(const Meter&) const = default;
};

Meter compute_meter(std::span<const StrengthPair> pairs, std::size_t lag);
void write_meter(JsonWriter& w, const Meter& meter);

// "Currency strength (last 4 hours, ATR-normalised, -100..+100, 7 pairs, read 3 min ago): EUR +42, ..."
std::string meter_line(const Meter& meter, Window window, std::int64_t minutes);

// The process-wide last meter.
void store_cached_meter(std::int64_t read_at_ms, Window window, Meter meter);
// The line of the cached meter while it is less than 21 minutes old and has currencies.
std::optional<std::string> cached_meter_line(std::int64_t now_ms);
std::optional<std::string> cached_meter_line();

}  // namespace corvane::market
