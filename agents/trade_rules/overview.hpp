#pragma once
// The trade-rules overview: the switch and defaults, the presets, and for every rule-managed trade
// its progress and what its preset does next, in prices the trader can check on the chart.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agents/trade_rules/presets.hpp"
#include "agents/trade_rules/trades.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trade_rules {

struct OverviewTrade {
    std::int64_t ticket = 0;
    std::optional<std::int64_t> preset_id;
    std::string picked_by;
    bool seen = false;
    double initial_sl = 0;
    bool be_done = false, p1_done = false, p2_done = false, time_done = false, trail_on = false;
    std::optional<std::string> next;
    std::optional<std::string> next_detail;
    std::optional<std::string> last_action;
};

struct TradeRulesOverview {
    Settings settings;
    std::vector<Preset> presets;
    std::vector<OverviewTrade> trades;
    std::vector<std::int64_t> own_exit_tickets;  // ascending
    std::int64_t desk_magic = 0;
};

// Decimals of a price for a symbol's point: round(-log10(point)) clamped to 0..10; 5 without a point.
int price_digits(double point);

// The next step of one trade under the presets as they are now (next and next_detail filled).
OverviewTrade overview_trade(const RuleTrade& row, const std::vector<Preset>& presets);

// Executed opening proposals whose exits their own strategy rule manages; empty on an error.
std::set<std::int64_t> own_exit_tickets(sql::Db& db);

// Never fails: each part that cannot be read is empty (or the default settings). Takes the
// database lock once per read.
TradeRulesOverview build_trade_rules_overview(records::SharedDb& db, std::int64_t desk_magic);

// {"settings":…,"presets":[…],"trades":[…],"desk_magic":…,"own_exit_tickets":[…]}
std::string overview_json(const TradeRulesOverview& overview);

}  // namespace corvane::trade_rules
