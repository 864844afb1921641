#pragma once
// The trade filter in plain words: one short phrase per active condition, naming tags, playbooks,
// strategies and categories the way the trader named them (numbered fallbacks for those that are
// gone). Never fails; the filter is normalised, not validated.
#include <string>
#include <vector>

#include "agents/trade_filter/filter.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trade_filter {

std::vector<std::string> describe_trade_filter(records::SharedDb& shared, const TradeFilter& filter);

}  // namespace corvane::trade_filter
