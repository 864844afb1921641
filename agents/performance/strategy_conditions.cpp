#include "agents/performance/strategy_conditions.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace corvane::performance {
namespace {

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

bool trade_matches_strategy_conditions(const StrategyConditions& c, const records::TradeStrategyLinks& index,
                                       std::int64_t trade_id) {
    const auto link = records::trade_strategy_link(index, trade_id);
    if (c.approach_not_recorded && !(link.identity_conflict || link.state == "not_recorded")) return false;
    if (!c.attribution.empty()) {
        const bool pass = contains(c.attribution, link.state) ||
                          (link.identity_conflict && contains(c.attribution, std::string("identity_check")));
        if (!pass) return false;
    }
    if (!c.strategy_kinds.empty()) {
        const auto kind = records::strategy_link_kind(index, link);
        if (!kind || !contains(c.strategy_kinds, *kind)) return false;
    }
    if (!c.strategies.empty()) {
        std::optional<std::string> key;
        if (link.ref_id) {
            if (auto k = index.ref_kinds.find(*link.ref_id); k != index.ref_kinds.end())
                key = fmt::format("{}:{}", k->second.first, k->second.second);
        } else if (link.plan_id) {
            key = fmt::format("plan:{}", *link.plan_id);
        }
        if (!key || !contains(c.strategies, *key)) return false;
    }
    if (!c.strategy_versions.empty() && !(link.ref_id && contains(c.strategy_versions, *link.ref_id))) return false;
    return true;
}

}  // namespace corvane::performance
