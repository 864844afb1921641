#include "agents/trade_filter/describe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/journal/categories.hpp"
#include "agents/journal/lookups.hpp"
#include "agents/performance/stats.hpp"
#include "agents/records/attribution.hpp"
#include "core/text/text.hpp"

namespace corvane::trade_filter {
namespace {

template <class T, class F>
std::string joined(const std::vector<T>& items, std::string_view separator, F show) {
    std::vector<std::string> parts;
    for (const auto& i : items) parts.push_back(show(i));
    return text::strings_join(parts, separator);
}

std::string range_text(const std::optional<double>& lo, const std::optional<double>& hi) {
    if (lo && hi) return fmt::format("from {} to {}", text::number_text(*lo), text::number_text(*hi));
    if (lo) return fmt::format("at least {}", text::number_text(*lo));
    return fmt::format("at most {}", text::number_text(*hi));
}

std::string mode_phrase(const TagCondition& c) {
    if (c.exclude) return c.mode == ConditionMode::All ? "not all of" : "none of";
    return c.mode == ConditionMode::All ? "all of" : "any of";
}

}  // namespace

std::vector<std::string> describe_trade_filter(records::SharedDb& shared, const TradeFilter& input) {
    const TradeFilter f = normalize_trade_filter(input);
    std::vector<std::string> out;
    const char* word = f.date_field == DateField::Close ? "closed" : "opened";
    if (f.period == "all") {
    } else if (f.period == "1m" || f.period == "3m" || f.period == "12m") {
        const int n = f.period == "1m" ? 1 : f.period == "3m" ? 3 : 12;
        out.push_back(fmt::format("{} in the last {} month{}", word, n, n == 1 ? "" : "s"));
    } else if (f.period == "ytd") {
        out.push_back(fmt::format("{} this year", word));
    } else if (f.period == "custom") {
        out.push_back(fmt::format("{} {} to {}", word, f.from.value_or(""), f.to.value_or("")));
    } else {
        std::string_view days = f.period;
        while (!days.empty() && days.back() == 'd') days.remove_suffix(1);
        out.push_back(fmt::format("{} in the last {} days", word, days));
    }
    if (!f.symbols.empty()) out.push_back(text::strings_join(f.symbols, " or "));
    if (f.side) out.push_back(*f.side == "BUY" ? "buys" : "sells");
    if (!f.origins.empty())
        out.push_back("placed by: " + joined(f.origins, " or ", [](const std::string& o) { return performance::origin_label(o); }));
    if (!f.outcomes.empty())
        out.push_back(joined(f.outcomes, " or ", [](const std::string& o) -> std::string {
            return o == "win" ? "wins" : o == "loss" ? "losses" : "breakeven";
        }));
    if (!f.setups.ids.empty() || !f.mistakes.ids.empty()) {
        const auto tags = journal::list_journal_tags(shared, true);
        auto name = [&](std::int64_t id) {
            for (const auto& t : tags)
                if (t.id == id) return t.name;
            return fmt::format("tag #{}", id);
        };
        for (auto [c, label] : {std::pair{&f.setups, "setup"}, std::pair{&f.mistakes, "mistake"}})
            if (!c->ids.empty()) out.push_back(fmt::format("{} {}: {}", label, mode_phrase(*c), joined(c->ids, ", ", name)));
        if (f.include_suggested) out.push_back("suggested tags count");
    }
    if (!f.moods.empty())
        out.push_back("mood: " + joined(f.moods, " or ", [](const std::string& m) { return m == "none" ? std::string("none recorded") : m; }));
    if (f.plan_min || f.plan_max || f.plan_none) {
        std::vector<std::string> alternatives;
        if (f.plan_min || f.plan_max) alternatives.push_back(fmt::format("{}-{}", f.plan_min.value_or(1), f.plan_max.value_or(5)));
        if (f.plan_none) alternatives.push_back("no score");
        out.push_back("plan score " + text::strings_join(alternatives, " or "));
    }
    if (f.journal == "journaled") out.push_back("journaled");
    else if (f.journal == "not_journaled") out.push_back("not journaled");
    if (!f.playbooks.empty() || !f.versions.empty() || f.no_playbook) {
        std::vector<std::string> alternatives;
        for (auto id : f.playbooks) {
            auto p = journal::get_playbook(shared, id);
            alternatives.push_back(p ? p->current.name : fmt::format("playbook #{}", id));
        }
        for (auto id : f.versions) {
            auto v = journal::find_playbook_version(shared, id);
            alternatives.push_back(v ? fmt::format("{} v{}", v->name, v->version) : fmt::format("version #{}", id));
        }
        if (f.no_playbook) alternatives.push_back("no playbook");
        out.push_back("playbook: " + text::strings_join(alternatives, " or "));
    }
    if (!f.compliance.empty())
        out.push_back(joined(f.compliance, " or ", [](std::string c) {
            std::replace(c.begin(), c.end(), '_', ' ');
            return c;
        }));
    if (!f.review.empty())
        out.push_back("checklist " + joined(f.review, " or ", [](const std::string& r) -> std::string {
                          return r == "complete" ? "fully reviewed" : r == "partial" ? "partly reviewed" : "not reviewed";
                      }));
    if (!f.sessions.empty()) out.push_back(fmt::format("{} session (opened, UTC)", text::strings_join(f.sessions, " or ")));
    if (f.approach_not_recorded) out.push_back("approach not recorded");
    if (!f.strategies.empty() || !f.strategy_versions.empty() || !f.strategy_kinds.empty() || !f.attribution.empty()) {
        const auto targets = journal::list_strategy_targets(shared);
        if (!f.strategies.empty())
            out.push_back("strategy: " + joined(f.strategies, " or ", [&](const std::string& key) {
                              for (const auto& t : targets)
                                  if (t.key == key) return t.name;
                              if (key.starts_with("plan:")) return fmt::format("plan #{}", key.substr(5));
                              return key;
                          }));
        if (!f.strategy_versions.empty())
            out.push_back("exact version: " + joined(f.strategy_versions, " or ", [&](std::int64_t id) {
                              for (const auto& t : targets)
                                  for (const auto& [ref, label] : t.versions)
                                      if (ref == id) return fmt::format("{} {}", t.name, label);
                              return fmt::format("version #{}", id);
                          }));
        if (!f.strategy_kinds.empty())
            out.push_back("strategy kind: " + joined(f.strategy_kinds, " or ", [](const std::string& k) -> std::string {
                              if (k == "system") return "code desk";
                              if (k == "plan") return "trade plan";
                              return k;
                          }));
        if (!f.attribution.empty())
            out.push_back("approach: " + joined(f.attribution, " or ", [](const std::string& a) {
                              return a == "identity_check" ? std::string("identity check")
                                                           : std::string(records::capture_state_label(a));
                          }));
    }
    if (f.net_min || f.net_max) out.push_back("net " + range_text(f.net_min, f.net_max));
    if (f.r_min || f.r_max || f.r_unknown) {
        std::vector<std::string> alternatives;
        if (f.r_min || f.r_max) alternatives.push_back("R " + range_text(f.r_min, f.r_max));
        if (f.r_unknown) alternatives.push_back("R unknown");
        out.push_back(text::strings_join(alternatives, " or "));
    }
    if (!f.categories.empty()) {
        const auto categories = journal::load_category_catalogue(shared);
        for (const auto& c : f.categories) {
            auto it = std::find_if(categories.begin(), categories.end(),
                                   [&](const journal::JournalCategory& k) { return k.id == c.category_id; });
            std::string label;
            if (it == categories.end()) label = fmt::format("category #{} (no longer exists)", c.category_id);
            else if (it->scope == "day") label = fmt::format("{} (day category, by the day the trade closed)", it->name);
            else label = fmt::format("{} ({})", it->name, "trade category");
            std::vector<std::string> alternatives;
            if (!c.values.empty())
                alternatives.push_back(joined(c.values, c.mode == ConditionMode::All ? " and " : " or ", [&](std::int64_t id) {
                    if (it != categories.end())
                        for (const auto& v : it->values)
                            if (v.id == id) return v.archived ? fmt::format("{} (archived)", v.name) : v.name;
                    return fmt::format("value #{}", id);
                }));
            if (c.missing) alternatives.push_back("Not set");
            if (alternatives.empty()) out.push_back(fmt::format("{}: no values left (matches no trades)", label));
            else if (c.exclude) out.push_back(fmt::format("{}: not ({})", label, text::strings_join(alternatives, ", or ")));
            else out.push_back(fmt::format("{}: {}", label, text::strings_join(alternatives, ", or ")));
        }
    }
    return out;
}

}  // namespace corvane::trade_filter
