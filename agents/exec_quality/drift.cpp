#include "agents/exec_quality/drift.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "agents/backtest_model/model_io.hpp"
#include "agents/exec_quality/exec_index.hpp"
#include "agents/exec_quality/measures.hpp"
#include "agents/exec_quality/swap.hpp"
#include "agents/performance/trades.hpp"
#include "agents/portfolio/spec.hpp"
#include "agents/records/attribution.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/rules/rule_rows.hpp"
#include "agents/trade_filter/query.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

using corvane::exec_quality::MarketCosts;

namespace corvane::json_io {

template <>
struct RecordDef<MarketCosts> {
    static constexpr std::string_view name = "MarketCosts";
    static MarketCosts defaults() { return MarketCosts{}; }
    static std::span<const FieldDef<MarketCosts>> fields() {
        static const FieldDef<MarketCosts> f[] = {
            CORVANE_FIELD(MarketCosts, symbol),
            CORVANE_FIELD(MarketCosts, costs),
            CORVANE_FIELD(MarketCosts, source),
            CORVANE_FIELD(MarketCosts, unknown),
        };
        return f;
    }
};

}  // namespace corvane::json_io

namespace corvane::exec_quality {

namespace {

constexpr std::string_view kTarget = "corvane_agents::exec_quality";
constexpr std::int64_t kThirtyDaysMs = 2'592'000'000;
constexpr int kDays = 30;
constexpr std::uint32_t kMinMeasurements = 5;
constexpr std::uint32_t kMinSwapTrades = 5;
// Thresholds compare with a small margin, so a difference that is exactly at a boundary in
// decimal (1.9 - 0.9) is not lost to binary rounding.
constexpr double kMargin = 1e-9;

constexpr std::string_view kRuleConfigs = "SELECT id, config FROM rules";
constexpr std::string_view kShadowRuns =
    "SELECT id, kind, name, config, symbols, market_costs FROM shadow_runs WHERE stopped_ms IS NULL ORDER BY id";
constexpr std::string_view kRecentFills =
    "SELECT UPPER(symbol), spread_points, slip_points FROM trade_fills WHERE at_ms >= ?1";

void warn(const std::string& message) { log::write(log::Level::Warn, kTarget, message); }

std::string upper(std::string_view s) { return text::to_upper_unicode(s); }

SwapAssumption assumption(bool known, double swap_long, double swap_short, const std::optional<std::uint8_t>& triple) {
    return SwapAssumption{known, swap_long, swap_short, portfolio::effective_triple_night(triple)};
}

CostTriple triple_of(const backtest_model::Costs& c) { return {c.spread_points, c.slippage_points, c.commission_points}; }
CostTriple triple_of(const portfolio::SymbolCosts& c) { return {c.spread_points, c.slippage_points, c.commission_points}; }

struct ShadowRow {
    std::int64_t id = 0;
    std::string kind, name, config, symbols;
    std::optional<std::string> market_costs;
};

Result<std::vector<ShadowRow>> read_shadow_rows(sql::Db& db) {
    std::vector<ShadowRow> rows;
    CORVANE_TRY(present, records::table_exists(db, "shadow_runs"));
    if (!*present) return rows;
    CORVANE_TRY(st, db.prepare(kShadowRuns));
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) return rows;
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(kind, records::row_get_string(*st, 1));
        CORVANE_TRY(name, records::row_get_string(*st, 2));
        CORVANE_TRY(config, records::row_get_string(*st, 3));
        CORVANE_TRY(symbols, records::row_get_string(*st, 4));
        CORVANE_TRY(costs, records::row_get_opt_string(*st, 5));
        rows.push_back(ShadowRow{*id, std::move(*kind), std::move(*name), std::move(*config), std::move(*symbols),
                                 std::move(*costs)});
    }
}

std::string label_of(const CostSubject& s) {
    return fmt::format("{} \"{}\"", s.source == "rule" ? "your rule" : "the shadow", s.name);
}

bool trades_symbol(const CostSubject& s, const std::string& symbol) {
    return s.symbols.empty() || std::find(s.symbols.begin(), s.symbols.end(), symbol) != s.symbols.end();
}

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

struct Measured {
    double mean = 0;
    std::uint32_t n = 0;
};

Measured mean_of(const std::vector<double>& values) {
    if (values.empty()) return {};
    double total = 0;
    for (double v : values) total += v;
    return {text::round_dp(total / static_cast<double>(values.size()), 1), static_cast<std::uint32_t>(values.size())};
}

std::string money_phrase(double x) {
    if (x < -0.05) return fmt::format("paying {:.1f} points a night", -x);
    if (x > 0.05) return fmt::format("receiving {:.1f} points a night", x);
    return "no swap";
}

const char* const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

}  // namespace

Result<std::vector<MarketCosts>> read_market_costs(std::string_view text) {
    return json_io::read_text<std::vector<MarketCosts>>(text);
}

std::vector<CostSubject> load_cost_subjects(records::SharedDb& shared) {
    std::vector<CostSubject> out;
    std::vector<rules::Rule> rules;
    std::set<std::int64_t> unreadable;
    std::vector<ShadowRow> shadows;
    {
        auto g = shared.lock();
        rules = rules::list_rules(g.db());
        // A rule whose stored settings do not read would be checked against the default costs:
        // such rules are left out instead.
        if (auto st = g->prepare(kRuleConfigs)) {
            while (true) {
                auto more = st->step();
                if (!more || !*more) break;
                auto id = records::row_get_i64(*st, 0);
                auto config = records::row_get_string(*st, 1);
                if (!id) continue;
                if (!config || !rules::strategy_config_from_text(*config)) unreadable.insert(*id);
            }
        }
        auto rows = read_shadow_rows(g.db());
        if (rows) shadows = std::move(*rows);
        else warn(fmt::format("shadow runs couldn't be read for the cost check: {}", rows.error().message));
    }
    for (const auto& r : rules) {
        if (!r.enabled) continue;
        if (unreadable.contains(r.id)) {
            warn(fmt::format("rule {} is left out of the cost check: its settings don't read", r.id));
            continue;
        }
        CostSubject s;
        s.name = r.name;
        s.id = r.id;
        s.source = "rule";
        for (const auto& sym : r.symbols) s.symbols.push_back(upper(sym));
        s.costs = triple_of(r.config.costs);
        s.swap = assumption(true, r.config.costs.swap_long_points, r.config.costs.swap_short_points,
                            r.config.costs.triple_swap_day);
        out.push_back(std::move(s));
    }
    for (const auto& row : shadows) {
        CostSubject s;
        s.name = row.name;
        s.id = row.id;
        s.source = "shadow";
        if (auto list = json_parse_string_list(row.symbols))
            for (const auto& sym : *list) s.symbols.push_back(upper(sym));
        if (row.kind == "portfolio") {
            auto spec = portfolio::read_portfolio_spec(row.config);
            if (!spec) {
                warn(fmt::format("shadow run {} is left out of the cost check: {}", row.id, spec.error().message));
                continue;
            }
            const auto& d = spec->default_costs;
            s.costs = triple_of(d);
            s.swap = assumption(d.swap_known, d.swap_long_points, d.swap_short_points, d.triple_swap_day);
            for (const auto& [market, c] : spec->costs) {
                s.market_costs.insert_or_assign(upper(market), triple_of(c));
                s.market_swaps.insert_or_assign(
                    upper(market), assumption(c.swap_known, c.swap_long_points, c.swap_short_points, c.triple_swap_day));
            }
            if (s.symbols.empty())
                for (const auto& sym : spec->symbols) s.symbols.push_back(upper(sym));
        } else {
            auto config = backtest_model::read_strategy_config(row.config);
            if (!config) {
                warn(fmt::format("shadow run {} is left out of the cost check: {}", row.id, config.error().message));
                continue;
            }
            const auto& c = config->costs;
            s.costs = triple_of(c);
            s.swap = assumption(true, c.swap_long_points, c.swap_short_points, c.triple_swap_day);
            if (row.market_costs) {
                auto entries = read_market_costs(*row.market_costs);
                if (!entries) {
                    warn(fmt::format("the market costs of shadow run {} don't read: {}", row.id,
                                     entries.error().message));
                } else {
                    for (const auto& e : *entries) {
                        const bool swap_unknown =
                            std::find(e.unknown.begin(), e.unknown.end(), "swap") != e.unknown.end();
                        s.market_costs.insert_or_assign(upper(e.symbol), triple_of(e.costs));
                        s.market_swaps.insert_or_assign(
                            upper(e.symbol), assumption(!swap_unknown, e.costs.swap_long_points,
                                                        e.costs.swap_short_points, e.costs.triple_swap_day));
                    }
                }
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

SwapDrift swap_drift(records::SharedDb& shared, std::int64_t now_ms, const ExecIndex& index,
                     const std::vector<CostSubject>& subjects) {
    SwapDrift out;
    if (subjects.empty()) return out;
    const auto facts = trades_with_point_values(shared, now_ms - kThirtyDaysMs, index);
    std::set<std::string> markets;
    for (const auto& f : facts) markets.insert(f.symbol);
    std::vector<std::string> notes;
    for (const auto& subject : subjects) {
        const std::string label = label_of(subject);
        for (const auto& market : markets) {
            if (!trades_symbol(subject, market)) continue;
            auto it = subject.market_swaps.find(market);
            const SwapAssumption& a = it != subject.market_swaps.end() ? it->second : subject.swap;
            if (!a.known) {
                const bool overnight = std::any_of(facts.begin(), facts.end(), [&](const TradeSwapFact& f) {
                    return f.symbol == market && charged_nights(f.open_ms, f.close_ms, 2) >= 1;
                });
                if (overnight)
                    notes.push_back(fmt::format("{} swap: not compared; {} doesn't know this market's swap (MetaTrader "
                                                "quotes it in money, percent or interest, or it wasn't entered).",
                                                market, label));
                continue;
            }
            for (const auto& [side, word, assumed] :
                 {std::tuple<const char*, const char*, double>{"BUY", "longs", a.swap_long},
                  std::tuple<const char*, const char*, double>{"SELL", "shorts", a.swap_short}}) {
                std::uint32_t overnight = 0, measurable = 0;
                for (const auto& f : facts) {
                    if (f.symbol != market || f.side != side) continue;
                    if (!(charged_nights(f.open_ms, f.close_ms, a.triple_night) >= 1)) continue;
                    ++overnight;
                    if (f.money_per_point && std::isfinite(*f.money_per_point) && *f.money_per_point > 0 &&
                        std::isfinite(f.swap))
                        ++measurable;
                }
                if (!std::isfinite(assumed) || overnight == 0) continue;
                auto mean = mean_swap_per_night(facts, market, side, a.triple_night, kMinSwapTrades);
                if (!mean) {
                    notes.push_back(fmt::format("{} swap on {}: not measured; {} of your {} trade{} held overnight in "
                                                "the last {} days could be turned into points ({} needed).",
                                                market, word, measurable, overnight, plural(overnight), kDays,
                                                kMinSwapTrades));
                    continue;
                }
                const double tolerance = std::max(std::fabs(assumed) * 0.25, 0.5);
                const double d = assumed - mean->mean;
                bool higher = false;
                if (d >= tolerance - kMargin) higher = true;
                else if (!(-d >= tolerance - kMargin)) continue;
                const std::string triple = a.triple_night == 2
                                               ? std::string()
                                               : fmt::format(", with {} as the triple night",
                                                             kWeekdays[std::clamp(a.triple_night, 0, 6)]);
                const std::string line =
                    fmt::format("{} swap on {}: your trades were {} on average ({} trade{} held overnight, last {} days{})",
                                market, word, money_phrase(mean->mean), mean->count, plural(mean->count), kDays, triple);
                CostDrift f;
                f.symbol = market;
                f.what = "swap";
                f.measured = mean->mean;
                f.assumed = assumed;
                f.n = mean->count;
                f.source = subject.source;
                f.source_id = subject.id;
                f.name = subject.name;
                f.higher = higher;
                f.text = higher ? fmt::format("{}; {} assumes {}. Its test results may look better than live trading "
                                              "would.",
                                              line, label, money_phrase(assumed))
                                : fmt::format("{}; {} assumes {}, more than that: its test was cautious here.", line,
                                              label, money_phrase(assumed));
                out.findings.push_back(std::move(f));
            }
        }
    }
    for (auto& n : notes) {
        if (!out.notes.empty() && out.notes.back() == n) continue;
        out.notes.push_back(std::move(n));
    }
    if (out.notes.size() > kMaxSwapNotes) out.notes.resize(kMaxSwapNotes);
    return out;
}

SwapDrift swap_drift(records::SharedDb& shared, std::int64_t now_ms) {
    const auto subjects = load_cost_subjects(shared);
    if (subjects.empty()) return {};
    const auto index = load_exec_index(shared);
    return swap_drift(shared, now_ms, index, subjects);
}

DriftCheck drift_check(records::SharedDb& shared, const trade_filter::TradeFilterContext& clock, std::int64_t now_ms,
                       const ExecIndex& index, const std::vector<CostSubject>& subjects) {
    DriftCheck check;
    if (subjects.empty()) return check;
    auto& out = check.drift;

    // What the trader paid, per upper-case symbol: spreads and slippage of the fills, commission
    // in points of the closed trades.
    std::map<std::string, std::array<std::vector<double>, 3>> lists;
    {
        std::map<std::string, std::array<std::vector<double>, 3>> fills;
        auto g = shared.lock();
        auto read = [&]() -> Status {
            CORVANE_TRY(st, g->prepare(kRecentFills));
            st->bind(1, now_ms - kThirtyDaysMs);
            for (;;) {
                CORVANE_TRY(more, st->step());
                if (!*more) return {};
                CORVANE_TRY(symbol, records::row_get_string(*st, 0));
                CORVANE_TRY(spread, records::row_get_opt_f64(*st, 1));
                CORVANE_TRY(slip, records::row_get_f64(*st, 2));
                auto& l = fills[*symbol];
                if (*spread && std::isfinite(**spread) && !(**spread < 0)) l[0].push_back(**spread);
                if (std::isfinite(*slip)) l[1].push_back(*slip);
            }
        }();
        if (read) lists = std::move(fills);
        else warn(fmt::format("fills couldn't be read for the cost check: {}", read.error().message));
    }
    {
        static const sql::SqlText kClause = sql::SqlText("t.close_ms >= ?1 AND ") + performance::active_trade();
        const auto trades = performance::report_trades(shared, kClause, {clock.now_ms - kThirtyDaysMs, std::int64_t{5000}});
        const records::TradeStrategyLinks no_links;
        const performance::ProposalModels no_models;
        const CloseOrders no_closes;
        for (const auto& t : trades) {
            const auto x = measure_trade_execution(t, "manual", index, no_links, clock, no_models, no_closes);
            if (x.money_per_point && *x.money_per_point > 0 && t.commission != 0)
                lists[x.symbol][2].push_back(-t.commission / *x.money_per_point);
        }
    }
    std::map<std::string, std::array<Measured, 3>> measured;
    for (const auto& [symbol, l] : lists)
        if (!l[0].empty() || !l[1].empty() || !l[2].empty())
            measured[symbol] = {mean_of(l[0]), mean_of(l[1]), mean_of(l[2])};

    static constexpr const char* kWhat[] = {"spread", "slippage", "commission"};
    for (const auto& subject : subjects) {
        const std::string label = label_of(subject);
        for (const auto& [symbol, m] : measured) {
            if (!trades_symbol(subject, symbol)) continue;
            auto mc = subject.market_costs.find(symbol);
            const CostTriple& assumed = mc != subject.market_costs.end() ? mc->second : subject.costs;
            for (int i = 0; i < 3; ++i) {
                const double a = assumed[i];
                const Measured& got = m[i];
                if (got.n < kMinMeasurements || !std::isfinite(a)) continue;
                const bool higher = got.mean - a >= 1.0 - kMargin && got.mean >= a * 1.25 - kMargin;
                const bool lower = !higher && a > 0 && got.mean <= a * 0.75 + kMargin && a - got.mean >= 1.0 - kMargin;
                if (!higher && !lower) continue;
                const std::string count = i == 2 ? fmt::format("{} closed record{}", got.n, plural(got.n))
                                                 : fmt::format("{} fill{}", got.n, plural(got.n));
                std::string item;
                if (i == 0) item = fmt::format("{} spread: you paid {:.1f} points on average", symbol, got.mean);
                else if (i == 1)
                    item = fmt::format("{} slippage: your entries averaged {:+.1f} points against the quote", symbol,
                                       got.mean);
                else item = fmt::format("{} commission: about {:.1f} points per round trip", symbol, got.mean);
                CostDrift f;
                f.symbol = symbol;
                f.what = kWhat[i];
                f.measured = got.mean;
                f.assumed = a;
                f.n = got.n;
                f.source = subject.source;
                f.source_id = subject.id;
                f.name = subject.name;
                f.higher = higher;
                f.text = higher ? fmt::format("{} ({}, last {} days); {} assumes {:.1f}. Its test results may look "
                                              "better than live trading would.",
                                              item, count, kDays, label, a)
                                : fmt::format("{} ({}, last {} days); {} assumes {:.1f}, more than that: its test was "
                                              "cautious here.",
                                              item, count, kDays, label, a);
                out.push_back(std::move(f));
            }
        }
    }
    auto swaps = swap_drift(shared, now_ms, index, subjects);
    for (auto& f : swaps.findings) out.push_back(std::move(f));
    std::stable_sort(out.begin(), out.end(), [](const CostDrift& a, const CostDrift& b) {
        if (a.higher != b.higher) return a.higher;
        if (a.symbol != b.symbol) return a.symbol < b.symbol;
        return a.what < b.what;
    });
    if (out.size() > kMaxCostDrift) out.resize(kMaxCostDrift);
    check.unmeasured = std::move(swaps.notes);
    return check;
}

std::vector<CostDrift> cost_drift(records::SharedDb& shared, const trade_filter::TradeFilterContext& clock,
                                  std::int64_t now_ms, const ExecIndex& index, const std::vector<CostSubject>& subjects) {
    return drift_check(shared, clock, now_ms, index, subjects).drift;
}

std::vector<CostDrift> cost_drift(records::SharedDb& shared, const trade_filter::TradeFilterContext& clock,
                                  std::int64_t now_ms) {
    const auto subjects = load_cost_subjects(shared);
    if (subjects.empty()) return {};
    const auto index = load_exec_index(shared);
    return cost_drift(shared, clock, now_ms, index, subjects);
}

void write_cost_drift(JsonWriter& w, const CostDrift& d) {
    w.begin_object()
        .field("symbol", d.symbol)
        .field("what", d.what)
        .field("measured", d.measured)
        .field("assumed", d.assumed)
        .field("n", d.n)
        .field("source", d.source)
        .field("source_id", d.source_id)
        .field("name", d.name)
        .field("higher", d.higher)
        .field("text", d.text)
        .end_object();
}

}  // namespace corvane::exec_quality
