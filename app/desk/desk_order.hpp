#pragma once
// The desk's open orders: a fresh snapshot of the proposal's symbol, the contract data and the
// stop/target checks, the risk percentage, sizing on a slippage-padded stop, the planned lots and,
// for auto mode, the price-drift check. Blocks on the terminal (run it on a worker); holds no lock
// of the records database or the settings while it waits.
#include <optional>
#include <string>
#include <string_view>

#include "agents/desk/proposal.hpp"
#include "core/result/result.hpp"
#include "core/settings/sections.hpp"
#include "engine/wire/command.hpp"
#include "engine/wire/snapshot.hpp"

namespace corvane::engine {
class Engine;
}

namespace corvane::desk {

inline constexpr std::int64_t kMaxDistancePoints = 10'000'000;

struct DeskOrderPlan {
    engine::cmd::Order order;
    std::optional<double> expected_price;  // ask for a buy, bid for a sell
    engine::SymbolSpec symbol_data;
    double lots = 0;
    double risk_pct = 0;
    double equity = 0;
};

// `source` is "auto" when auto mode executes ("lead" otherwise); `lifecycle_cap_pct` the risk of the
// strategy's Limited-live cap when one applies; `entry_price` the proposal's recorded entry price.
Result<DeskOrderPlan> prepare_desk_order(engine::Engine& engine, const settings::DeskSettings& desk,
                                         const Proposal& proposal, std::string_view source,
                                         std::optional<double> lifecycle_cap_pct, std::optional<double> entry_price);

// The contract-data sentence: names only the QUOTE fields really absent from the reply.
std::string missing_contract_data_text(std::string_view symbol, const engine::FieldMap& fields);

}  // namespace corvane::desk
