#pragma once
// The fundamental filters a strategy may carry: three the backtest replays over history, four that
// only exist when a live rule runs (they pass in every test).
#include <span>
#include <string_view>
#include <vector>

#include "agents/backtest_model/strategy_config.hpp"

namespace corvane::backtest {

struct FundamentalFilterInfo {
    std::string_view id;
    std::string_view label;
    std::string_view explanation;
    bool backtested;
};

// The seven filters in their fixed order.
std::span<const FundamentalFilterInfo> fundamental_filter_catalogue();

// The labels of the live-only filters of a list, in list order (a repeated id repeats its label);
// ids are matched exactly.
std::vector<std::string_view> live_only_fundamental_labels(std::span<const backtest_model::Fundamental> fundamentals);

}  // namespace corvane::backtest
