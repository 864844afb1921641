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

namespace corvane {
class JsonWriter;
}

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

// How a closed trade's approach is recorded, as the journal's trade rows show it.
struct TradeApproach {
    std::string state;  // the capture state; "not_recorded" when nothing applies
    std::string text;   // its label, or the identity-conflict warning
    bool needs_review = false;
    bool conflict = false;
    bool retrospective = false;  // an uncleared correction about the trade or its entry exists
    bool linked = false;         // the trade is a piece of a recorded strategy entry
    std::optional<std::string> kind, name, version_label;
    bool operator==(const TradeApproach&) const = default;
};

TradeApproach trade_approach(const TradeStrategyLinks& links, std::int64_t trade_id);
// {"state","text","needs_review","conflict","retrospective","linked","kind","name","version_label"}
void write_trade_approach(JsonWriter& w, const TradeApproach& approach);

// What an intent's strategy reference or plan is called: the reference's (label, version label);
// for a plan "The lead's plan" when the AI lead wrote it, else "Your quick plan", with "plan #{id}".
// None when the reference is unknown or the intent names neither.
std::optional<std::pair<std::string, std::string>> intent_strategy_label(const TradeStrategyLinks& links,
                                                                         std::optional<std::int64_t> ref_id,
                                                                         std::optional<std::int64_t> plan_id);
// The reference's kind, "plan" for a plan, or none.
std::optional<std::string> intent_strategy_kind(const TradeStrategyLinks& links, std::optional<std::int64_t> ref_id,
                                                std::optional<std::int64_t> plan_id);

}  // namespace corvane::records
