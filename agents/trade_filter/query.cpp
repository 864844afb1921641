#include "agents/trade_filter/query.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "agents/journal/categories.hpp"
#include "agents/performance/stats.hpp"
#include "agents/performance/strategy_conditions.hpp"
#include "agents/records/app_kv.hpp"
#include "agents/records/attribution.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"

namespace corvane::trade_filter {
namespace {

// The WHERE under construction: clauses joined by " AND ", one parameter list for the whole text.
struct Where {
    std::vector<std::string> clauses;
    std::vector<sql::SqlValue> params;

    std::string add(sql::SqlValue v) {
        params.push_back(std::move(v));
        return "?" + std::to_string(params.size());
    }
    std::string in_i64(const std::vector<std::int64_t>& ids) {
        std::vector<std::string> marks;
        for (auto id : ids) marks.push_back(add(id));
        return "(" + text::strings_join(marks, ", ") + ")";
    }
    std::string in_text(const std::vector<std::string>& values) {
        std::vector<std::string> marks;
        for (const auto& v : values) marks.push_back(add(v));
        return "(" + text::strings_join(marks, ", ") + ")";
    }
    void push_or_group(const std::vector<std::string>& alternatives) {
        if (alternatives.empty()) return;
        clauses.push_back("(" + text::strings_join(alternatives, " OR ") + ")");
    }
};

void tag_condition_clause(Where& w, const TagCondition& c, bool include_suggested) {
    if (c.ids.empty()) return;
    const char* states = include_suggested ? "'confirmed', 'suggested'" : "'confirmed'";
    const std::string in = w.in_i64(c.ids);
    std::string clause;
    if (c.mode == ConditionMode::All) {
        const std::string count = w.add(static_cast<std::int64_t>(c.ids.size()));
        clause = fmt::format(
            "(SELECT COUNT(DISTINCT et.tag_id) FROM journal_entry_tags et WHERE et.trade_id = t.id AND et.state IN ({}) "
            "AND et.tag_id IN {}) = {}",
            states, in, count);
    } else {
        clause = fmt::format(
            "EXISTS (SELECT 1 FROM journal_entry_tags et WHERE et.trade_id = t.id AND et.state IN ({}) AND et.tag_id IN "
            "{})",
            states, in);
    }
    if (c.exclude) clause = "NOT (" + clause + ")";
    w.clauses.push_back(std::move(clause));
}

bool strategy_conditions_set(const TradeFilter& f) {
    return f.approach_not_recorded || !f.strategies.empty() || !f.strategy_versions.empty() ||
           !f.strategy_kinds.empty() || !f.attribution.empty();
}

bool listed(const std::vector<std::string>& list, std::string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// The playbooks among `playbooks` whose own version is not also named (those narrow to the
// version). A failing statement drops nothing.
std::vector<std::int64_t> playbooks_without_named_versions(records::SharedDb& shared, const TradeFilter& f) {
    if (f.versions.empty()) return f.playbooks;
    std::vector<std::string> marks;
    for (std::size_t i = 1; i <= f.versions.size(); ++i) marks.push_back("?" + std::to_string(i));
    const std::string text =
        "SELECT DISTINCT playbook_id FROM playbook_versions WHERE id IN (" + text::strings_join(marks, ", ") + ")";
    std::set<std::int64_t> named;
    auto g = shared.lock();
    auto read = [&]() -> Status {
        CORVANE_TRY(st, g->prepare(text));
        int i = 0;
        for (auto id : f.versions) st->bind(++i, id);
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) return {};
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            named.insert(*id);
        }
    }();
    if (!read) return f.playbooks;
    std::vector<std::int64_t> out;
    for (auto id : f.playbooks)
        if (!named.contains(id)) out.push_back(id);
    return out;
}

Status category_clauses(records::SharedDb& shared, Where& w, const TradeFilter& f, const TradeFilterContext& cx) {
    if (f.categories.empty()) return {};
    auto list = journal::load_category_catalogue(shared);
    if (auto problem = all_of_single_choice(list, f)) return fail(*problem);
    std::map<std::int64_t, journal::JournalCategory> found;
    for (auto& c : list) found.emplace(c.id, std::move(c));
    for (const auto& c : f.categories) {
        if (c.values.empty() && !c.missing) {
            w.clauses.push_back("0");
            continue;
        }
        auto it = found.find(c.category_id);
        std::string source, link;
        if (it != found.end() && it->second.scope == "day") {
            const std::string login = w.add(cx.legacy_login);
            source = "trading_days d JOIN trading_day_category_values cv ON cv.day_id = d.id";
            link = fmt::format("d.account_id = t.account_id AND (t.account_id <> {} OR d.legacy_login = {}) AND d.day = {}",
                               1, login, "date(t.close_ms / 1000, 'unixepoch')");
        } else {
            source = "trade_category_values cv";
            link = "cv.trade_id = t.id AND cv.state = 'confirmed'";
        }
        std::vector<std::string> alternatives;
        if (!c.values.empty()) {
            const std::string in = w.in_i64(c.values);
            if (c.mode == ConditionMode::All) {
                const std::string count = w.add(static_cast<std::int64_t>(c.values.size()));
                alternatives.push_back(fmt::format(
                    "(SELECT COUNT(DISTINCT cv.value_id) FROM {} WHERE {} AND cv.value_id IN {}) = {}", source, link, in,
                    count));
            } else {
                alternatives.push_back(
                    fmt::format("EXISTS (SELECT 1 FROM {} WHERE {} AND cv.value_id IN {})", source, link, in));
            }
        }
        if (c.missing) {
            const std::string category = w.add(c.category_id);
            alternatives.push_back(fmt::format(
                "NOT EXISTS (SELECT 1 FROM {} JOIN journal_category_values cvv ON cvv.id = cv.value_id WHERE {} AND "
                "cvv.category_id = {})",
                source, link, category));
        }
        std::string clause = "(" + text::strings_join(alternatives, " OR ") + ")";
        if (c.exclude) clause = "NOT " + clause;
        w.clauses.push_back(std::move(clause));
    }
    return {};
}

std::string plural_s(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

std::optional<std::string> all_of_single_choice(const std::vector<journal::JournalCategory>& categories,
                                                const TradeFilter& f) {
    for (const auto& c : f.categories) {
        auto it = std::find_if(categories.begin(), categories.end(),
                               [&](const journal::JournalCategory& k) { return k.id == c.category_id; });
        if (it != categories.end() && !it->multi && c.mode == ConditionMode::All && c.values.size() >= 2)
            return fmt::format(
                "\"{}\" takes one value per record, so \"all of\" several values can't match: use \"any of\"", it->name);
    }
    return std::nullopt;
}

Result<FilterSql> trade_filter_sql(records::SharedDb& shared, const TradeFilter& input, const TradeFilterContext& cx) {
    const TradeFilter f = normalize_trade_filter(input);
    if (auto problem = validate_trade_filter(f)) return fail(*problem);
    CORVANE_TRY(window, resolve_filter_period(f, cx.now_ms));

    Where w;
    w.clauses.push_back("t.status = 'active'");
    if (cx.account_ids) w.clauses.push_back("t.account_id IN " + w.in_i64(*cx.account_ids));
    if (f.closed_since_ms) w.clauses.push_back("t.close_ms >= " + w.add(*f.closed_since_ms));
    if (*window) {
        const char* column = f.date_field == DateField::Open ? "t.open_ms" : "t.close_ms";
        w.clauses.push_back(fmt::format("{} >= {}", column, w.add((*window)->start_ms)));
        if ((*window)->end_ms) w.clauses.push_back(fmt::format("{} < {}", column, w.add(*(*window)->end_ms)));
    }
    if (!f.symbols.empty()) w.clauses.push_back("t.symbol IN " + w.in_text(f.symbols));
    if (f.side) w.clauses.push_back("t.side = " + w.add(*f.side));
    tag_condition_clause(w, f.setups, f.include_suggested);
    tag_condition_clause(w, f.mistakes, f.include_suggested);
    if (!f.moods.empty()) {
        std::vector<std::string> alternatives;
        std::vector<std::string> moods;
        for (const auto& m : f.moods)
            if (m != "none") moods.push_back(m);
        if (!moods.empty())
            alternatives.push_back("EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.mood IN " +
                                   w.in_text(moods) + ")");
        if (listed(f.moods, "none"))
            alternatives.push_back(
                "NOT EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.mood IS NOT NULL)");
        w.push_or_group(alternatives);
    }
    if (f.plan_min || f.plan_max || f.plan_none) {
        std::vector<std::string> alternatives;
        if (f.plan_min || f.plan_max) {
            const std::string low = w.add(static_cast<std::int64_t>(f.plan_min.value_or(1)));
            const std::string high = w.add(static_cast<std::int64_t>(f.plan_max.value_or(5)));
            alternatives.push_back(fmt::format(
                "EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.plan_score BETWEEN {} AND {})",
                low, high));
        }
        if (f.plan_none)
            alternatives.push_back(
                "NOT EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.plan_score IS NOT NULL)");
        w.push_or_group(alternatives);
    }
    if (f.journal == "journaled")
        w.clauses.push_back(
            "EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.reviewed_ms IS NOT NULL)");
    else if (f.journal == "not_journaled")
        w.clauses.push_back(
            "NOT EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.reviewed_ms IS NOT NULL)");
    if (!f.playbooks.empty() || !f.versions.empty() || f.no_playbook) {
        std::vector<std::string> alternatives;
        if (!f.versions.empty())
            alternatives.push_back(
                "EXISTS (SELECT 1 FROM journal_trade_playbooks l WHERE l.trade_id = t.id AND l.version_id IN " +
                w.in_i64(f.versions) + ")");
        if (!f.playbooks.empty()) {
            const auto remaining = playbooks_without_named_versions(shared, f);
            if (!remaining.empty())
                alternatives.push_back(
                    "EXISTS (SELECT 1 FROM journal_trade_playbooks l JOIN playbook_versions v ON v.id = l.version_id "
                    "WHERE l.trade_id = t.id AND v.playbook_id IN " +
                    w.in_i64(remaining) + ")");
        }
        if (f.no_playbook)
            alternatives.push_back("NOT EXISTS (SELECT 1 FROM journal_trade_playbooks l WHERE l.trade_id = t.id)");
        w.push_or_group(alternatives);
    }
    CORVANE_TRY(categories, category_clauses(shared, w, f, cx));

    FilterSql out;
    out.window = *window;
    out.where = w.clauses.empty() ? "1 = 1" : text::strings_join(w.clauses, " AND ");
    out.params = std::move(w.params);
    return out;
}

Result<FilteredTrades> trade_filter_where(records::SharedDb& shared, const TradeFilter& input,
                                          const TradeFilterContext& cx) {
    CORVANE_TRY(built, trade_filter_sql(shared, input, cx));
    const TradeFilter f = normalize_trade_filter(input);
    std::vector<sql::SqlValue> params = built->params;
    params.emplace_back(std::numeric_limits<std::int64_t>::max());
    std::vector<performance::TradeRow> rows;
    {
        auto g = shared.lock();
        CORVANE_TRY(read, performance::query_trades_where(g.db(), built->where, params));
        rows = std::move(*read);
    }

    const bool strategy = strategy_conditions_set(f);
    records::TradeStrategyLinks attribution;
    if (strategy) {
        auto g = shared.lock();
        CORVANE_TRY(index, records::load_trade_strategy_links(g.db()));
        attribution = std::move(*index);
    }
    const performance::StrategyConditions conditions{f.approach_not_recorded, f.attribution, f.strategy_kinds,
                                                     f.strategies, f.strategy_versions};
    const auto models = performance::executed_proposal_models(shared);
    std::set<std::int64_t> linked;
    {
        auto g = shared.lock();
        auto read = [&]() -> Status {
            CORVANE_TRY(st, g->prepare("SELECT trade_id FROM journal_trade_playbooks"));
            for (;;) {
                CORVANE_TRY(more, st->step());
                if (!*more) return {};
                CORVANE_TRY(id, records::row_get_i64(*st, 0));
                linked.insert(*id);
            }
        }();
        if (!read) linked.clear();
    }
    std::vector<std::int64_t> linked_ids;
    for (const auto& r : rows)
        if (linked.contains(r.id)) linked_ids.push_back(r.id);
    auto links = journal::load_trade_playbook_links(shared, linked_ids);

    FilteredTrades out;
    out.window = built->window;
    const bool sessions_unknown = !f.sessions.empty() && !cx.account_offsets && !cx.broker_offset_s;
    if (sessions_unknown)
        out.notes.push_back(
            "Sessions are unknown until the app has measured your broker clock's offset from UTC (connect MetaTrader "
            "once): the session condition matches no trades rather than guessing.");
    std::size_t session_unknown_count = 0;
    std::size_t no_r_dropped = 0;
    for (auto& t : rows) {
        std::string origin = performance::trade_origin(t.source, performance::trade_model(models, t));
        if (!f.origins.empty() && !listed(f.origins, origin)) continue;
        const double net = t.net();
        const char* outcome = net > 0 ? "win" : net < 0 ? "loss" : "breakeven";
        if (!f.outcomes.empty() && !listed(f.outcomes, outcome)) continue;
        const double cents = std::round(net * 100.0) / 100.0;
        if (f.net_min && cents < *f.net_min) continue;
        if (f.net_max && cents > *f.net_max) continue;
        if (!f.sessions.empty()) {
            std::optional<std::int64_t> offset;
            if (cx.account_offsets) {
                if (auto it = cx.account_offsets->find(t.account_id); it != cx.account_offsets->end()) offset = it->second;
            } else {
                offset = cx.broker_offset_s;
            }
            if (!offset) {
                ++session_unknown_count;
                continue;
            }
            const std::string_view session = performance::session_name(t.open_ms, *offset);
            const bool both = session == "London + New York";
            bool match = listed(f.sessions, session) || (both && (listed(f.sessions, "London") || listed(f.sessions, "New York")));
            if (!match) continue;
        }
        if (strategy && !performance::trade_matches_strategy_conditions(conditions, attribution, t.id)) continue;
        auto link = links.find(t.id);
        if (!f.compliance.empty()) {
            if (link == links.end()) continue;
            if (!listed(f.compliance, journal::adherence_status_name(link->second.adherence.status))) continue;
        }
        if (!f.review.empty()) {
            if (link == links.end()) continue;
            const auto& a = link->second.adherence;
            const char* state = (a.total > 0 && a.unreviewed == 0)        ? "complete"
                                : (a.followed + a.missed + a.na == 0) ? "unreviewed"
                                                                       : "partial";
            if (!listed(f.review, state)) continue;
        }
        if (f.r_min || f.r_max) {
            if (!t.r) {
                if (!f.r_unknown) {
                    ++no_r_dropped;
                    continue;
                }
            } else if ((f.r_min && *t.r < *f.r_min) || (f.r_max && *t.r > *f.r_max)) {
                continue;
            }
        } else if (f.r_unknown && t.r) {
            continue;
        }
        out.origins[t.id] = std::move(origin);
        if (link != links.end()) out.reviews.emplace(t.id, std::move(link->second));
        out.trades.push_back(std::move(t));
    }
    if (session_unknown_count > 0 && !sessions_unknown)
        out.notes.push_back(fmt::format(
            "Sessions are unknown for {} trade{} whose account's broker clock offset hasn't been measured (it's measured "
            "while that account's MetaTrader is connected; imported accounts have none): the session condition leaves {} "
            "out rather than guessing.",
            session_unknown_count, plural_s(session_unknown_count), session_unknown_count == 1 ? "it" : "them"));
    if (no_r_dropped > 0)
        out.notes.push_back(fmt::format(
            "{} trade{} without an R (no first stop recorded) {} outside the R range; tick \"R unknown\" to include them.",
            no_r_dropped, plural_s(no_r_dropped), no_r_dropped == 1 ? "is" : "are"));
    if (!f.strategies.empty() || !f.strategy_versions.empty() || !f.strategy_kinds.empty() || !f.attribution.empty())
        out.notes.push_back(
            "Strategy conditions count closing records: a position closed in parts counts once per part, under the "
            "approach each part shows. Money is only added up within one currency.");
    return out;
}

TradeFilterContext build_filter_context(records::SharedDb& shared, std::string legacy_login,
                                        std::optional<std::vector<std::int64_t>> account_ids, std::int64_t utc_now_ms) {
    TradeFilterContext cx;
    cx.legacy_login = std::move(legacy_login);
    cx.account_ids = std::move(account_ids);
    std::map<std::int64_t, std::int64_t> offsets;
    {
        auto g = shared.lock();
        if (auto kv = records::app_kv_int(g.db(), "broker_offset_s"); kv && *kv) cx.broker_offset_s = **kv;
        auto read = [&]() -> Status {
            CORVANE_TRY(st, g->prepare("SELECT id, offset_s FROM trading_accounts WHERE offset_s IS NOT NULL"));
            for (;;) {
                CORVANE_TRY(more, st->step());
                if (!*more) return {};
                CORVANE_TRY(id, records::row_get_i64(*st, 0));
                CORVANE_TRY(offset, records::row_get_i64(*st, 1));
                offsets[*id] = *offset;
            }
        }();
        if (!read) offsets.clear();
    }
    cx.account_offsets = std::move(offsets);
    std::int64_t shift = 0;
    if (cx.broker_offset_s && __builtin_mul_overflow(*cx.broker_offset_s, std::int64_t{1000}, &shift)) shift = 0;
    std::int64_t now = 0;
    cx.now_ms = __builtin_add_overflow(utc_now_ms, shift, &now) ? utc_now_ms : now;
    return cx;
}

}  // namespace corvane::trade_filter
