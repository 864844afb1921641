#pragma once
// costs_fill_from_mt: a strategy's spread and swaps proposed from the terminal's symbol data (read
// now through the Expert Advisor, or as last read), the spreads recorded over time and the trader's
// own closed trades.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/mt_costs/mt_costs.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}
namespace corvane::engine {
class Engine;
}
namespace corvane::dispatch {
class Dispatcher;
}

namespace corvane::app {

struct CostsContext {
    std::shared_ptr<records::SharedDb> history_db;
    std::function<bool()> connected;
    // One quote command for the market, awaited: the fields of an OK reply; none for an engine error or
    // an ERR reply.
    std::function<std::optional<mt_costs::QuoteFields>(const std::string& symbol)> quote;
    std::function<std::int64_t()> now_ms;
};

// The quote and online check through the engine, with the source label "costs".
CostsContext engine_costs_context(std::shared_ptr<engine::Engine> engine, std::shared_ptr<records::SharedDb> db);

Result<std::string> costs_fill_from_mt(const CostsContext& c, const std::vector<std::string>& symbols);

void register_costs_commands(dispatch::Dispatcher& dispatcher, CostsContext context);

}  // namespace corvane::app
