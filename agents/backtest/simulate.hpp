#pragma once
// The bar-by-bar simulation of one strategy on loaded data: one position at most, entries decided
// on a bar's close and filled at the next open, stop before target inside a bar, spread, slippage,
// commission and swap nights, one equity point per bar. The fill rules here are the published
// assumptions of every backtest; the statistics are built from what this returns.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest/signals.hpp"
#include "agents/backtest_model/statistics.hpp"
#include "agents/backtest_model/strategy_config.hpp"

namespace corvane::backtest {

struct EquityPoint {
    std::int64_t t = 0;  // bar time in seconds (0 when it does not read)
    double equity = 0;
    bool operator==(const EquityPoint&) const = default;
};

// The position a forward run leaves open at its last bar.
struct OpenTrade {
    std::string side;
    std::string entry_time;
    double entry = 0;
    double stop = 0;
    double initial_stop = 0;
    double target = 0;
    std::string stop_kind;
    std::uint32_t bars = 0;
    double open_r = 0;
    double mfe_r = 0;
    double mae_r = 0;
    std::optional<std::string> exit_next_open;
    bool operator==(const OpenTrade&) const = default;
};

// The entry a forward run decided on its last close, to be filled at the next open.
struct QueuedEntry {
    std::string side;
    std::string decided_at;
    double stop_dist = 0;
    bool operator==(const QueuedEntry&) const = default;
};

struct SimulationRun {
    std::vector<backtest_model::Trade> trades;
    std::vector<EquityPoint> equity;     // one per simulated bar
    std::optional<OpenTrade> open;       // keep-open runs only
    std::optional<QueuedEntry> queued;   // keep-open runs only
    double realised_equity = 0;
    std::size_t first_bar = 0;           // index of the first simulated bar (the bar count when none)
    std::size_t bars_tested = 0;
    std::uint64_t bars_in_market = 0;
};

// Swap nights of the days [d0, d1) (days since 1970-01-01): weekends add nothing, the triple day
// (0 Monday .. 4 Friday) three, other weekdays one; whole weeks at once.
double swap_nights(std::int64_t d0, std::int64_t d1, int triple_day);

// Runs the loop. `directions` holds the combined direction of every test bar (`combined_directions`).
// Without keep-open a position still open at the end closes "end of data" at the last close.
SimulationRun simulate_bars(const BacktestData& data, const backtest_model::StrategyConfig& config,
                            const CompiledSignals& compiled, std::span<const std::int8_t> directions, bool keep_open);

}  // namespace corvane::backtest
