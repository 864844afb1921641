#pragma once
// Trade strategy attribution: one in-memory index, read once per request from the strategy tables,
// that answers per closed trade which reference or plan it counts under, in which capture state,
// whether a correction or an identity conflict applies, and the texts shown for it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

struct TradeStrategyLinks {
    struct Entry {
        std::string state;
        std::optional<std::int64_t> ref_id, plan_id;
    };
    struct Assertion {
        std::optional<std::int64_t> ref_id, plan_id;
        std::string state;
        std::int64_t id = 0;
    };
    std::map<std::int64_t, std::int64_t> pieces;  // closed trade -> entry
    std::map<std::int64_t, Entry> entries;
    std::map<std::pair<std::string, std::int64_t>, Assertion> assertions;  // newest per (target, id)
    std::set<std::int64_t> conflicts;
    std::map<std::int64_t, std::pair<std::string, std::string>> ref_names;  // (name_at_ref, version_label)
    std::map<std::int64_t, std::pair<std::string, std::string>> ref_kinds;  // (kind, source_id)
    std::map<std::int64_t, std::string> plan_origins;
};

struct TradeStrategyLink {
    std::optional<std::int64_t> ref_id, plan_id, entry_id;
    std::string state;
    bool asserted = false;
    bool identity_conflict = false;
};

struct TradeStrategyView {
    std::string state;
    std::string label;
    std::optional<std::string> strategy_kind, strategy_name, strategy_version;
    bool unknown = false;
    bool identity_conflict = false;
    bool asserted = false;
    bool has_entry = false;
};

Result<bool> strat_pieces_present(sql::Db& db);
// The caller holds the connection; the index is then used without it. Any read error fails the
// whole load. Without the strategy tables the index is empty.
Result<TradeStrategyLinks> load_trade_strategy_links(sql::Db& db);
TradeStrategyLink trade_strategy_link(const TradeStrategyLinks& links, std::int64_t trade_id);
std::optional<std::string> strategy_link_kind(const TradeStrategyLinks& links, const TradeStrategyLink& link);
std::optional<std::pair<std::string, std::string>> strategy_link_names(const TradeStrategyLinks& links,
                                                                        const TradeStrategyLink& link);
std::string_view capture_state_label(std::string_view state);
TradeStrategyView trade_strategy_view(const TradeStrategyLinks& links, std::int64_t trade_id);

}  // namespace corvane::records
