#include "agents/compare/compute.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "agents/journal/entry.hpp"
#include "agents/trade_filter/describe.hpp"
#include "core/text/text.hpp"

namespace corvane::compare {
namespace {

using TradeList = std::vector<const performance::TradeRow*>;

bool listed(const std::vector<DimGroup>& groups, const std::string& key) {
    return std::any_of(groups.begin(), groups.end(), [&](const DimGroup& g) { return g.key == key; });
}

void add_note(std::vector<std::string>& notes, std::string note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
}

// Trades whose session is unknown: by account offsets when the context carries them, else all or
// none by the current offset.
std::uint32_t unknown_sessions(const CompareDataset& ds, const trade_filter::TradeFilterContext& cx) {
    if (!cx.account_offsets) return cx.broker_offset_s ? 0 : static_cast<std::uint32_t>(ds.filtered.trades.size());
    std::uint32_t n = 0;
    for (const auto& t : ds.filtered.trades)
        if (!cx.account_offsets->contains(t.account_id)) ++n;
    return n;
}

std::vector<std::string> report_notes(const ReportDef& def, const CompareResult& r, const CompareDataset& ds,
                                      const std::optional<std::string>& currency_note,
                                      const trade_filter::TradeFilterContext& cx) {
    std::vector<std::string> notes;
    add_note(notes,
             "Each cell uses the journal's own figures: a win is a net result (after swap and commission) above 0. "
             "Results are in the account's currency; nothing is converted.");
    if (currency_note) add_note(notes, *currency_note);
    if (!r.additive)
        add_note(notes,
                 "Not additive: some trades have several values on one dimension, so they appear in each of those groups "
                 "(counted once per cell, their result never split). Totals count every trade once, so the groups don't "
                 "add up to them.");
    if (r.hidden_missing > 0)
        add_note(notes, fmt::format("{} matched trade{} without a value on a dimension {} left out (missing values are "
                                    "hidden).",
                                    r.hidden_missing, r.hidden_missing == 1 ? "" : "s",
                                    r.hidden_missing == 1 ? "is" : "are"));
    add_note(notes, fmt::format("Cells with fewer than {} trades are marked as a small sample: a rule of thumb, not "
                                "proof. These figures describe past trades; they don't show an edge.",
                                def.small_sample));
    if (def.metric == CompareMetric::AvgR || r.total.outcome.trades_with_r < r.total.outcome.trades)
        add_note(notes,
                 "Average R uses only the trades with a first stop recorded (the R coverage says how many); a missing R "
                 "is never counted as 0.");
    auto uses = [&](DimKind k) { return def.row.kind == k || (def.col && def.col->kind == k); };
    if (uses(DimKind::Session)) {
        const std::uint32_t unknown = unknown_sessions(ds, cx);
        if (unknown > 0) {
            if (!cx.account_offsets && unknown == ds.filtered.trades.size())
                add_note(notes,
                         "Sessions are unknown until the app has measured your broker clock's offset from UTC (connect "
                         "MetaTrader once): every trade is under Unknown session.");
            else
                add_note(notes, fmt::format("Sessions are unknown for {} trade{} whose account's broker clock offset from "
                                            "UTC hasn't been measured (it's measured while that account's MetaTrader is "
                                            "connected; imported accounts have none): {} under Unknown session rather "
                                            "than guessed.",
                                            unknown, unknown == 1 ? "" : "s", unknown == 1 ? "it's" : "they're"));
        }
        add_note(notes,
                 "Sessions go by when the trade opened, in UTC. The London + New York overlap is its own group here; the "
                 "session filter counts it in both London and New York.");
    }
    if (uses(DimKind::Playbook) || uses(DimKind::PlaybookVersion))
        add_note(notes, "Playbook groups a playbook's trades across all its versions; playbook version keeps each "
                        "version apart.");
    if (uses(DimKind::TradeMood))
        add_note(notes, "Trade mood is the mood saved in each trade's journal entry, not the day's mood check-ins.");
    if (uses(DimKind::DayCategory))
        add_note(notes,
                 "Day categories come from the broker day each trade closed on, so an overnight trade takes its closing "
                 "day's values. A trade whose day has no record, or no value in that category, is Not set.");
    if (uses(DimKind::Setup) || uses(DimKind::Mistake) || uses(DimKind::TradeCategory) || uses(DimKind::DayCategory))
        add_note(notes, "Only the values and tags you confirmed count; suggestions don't.");
    for (const auto& n : ds.filtered.notes) add_note(notes, n);
    if (ds.lookups_incomplete) add_note(notes, std::string(kLookupFailedNote));
    return notes;
}

}  // namespace

CellOutcome cell_outcome(std::span<const performance::TradeRow* const> trades) {
    CellOutcome o;
    double net = 0, gross_profit = 0, gross_loss = 0, r_sum = 0;
    // Summed oldest first, as the journal sums them, so a mean that falls on a rounding tie rounds
    // the same way in both; the trades come newest first.
    for (auto it = trades.rbegin(); it != trades.rend(); ++it) {
        const auto* t = *it;
        const double n = t->net();
        ++o.trades;
        if (n > 0) {
            ++o.wins;
            gross_profit += n;
        } else if (n < 0) {
            ++o.losses;
            gross_loss -= n;
        } else {
            ++o.breakeven;
        }
        net += n;
        if (t->r) {
            r_sum += *t->r;
            ++o.trades_with_r;
        }
    }
    o.net = text::round_dp(net, 2);
    if (o.trades == 0) return o;
    o.win_rate_pct = text::round_dp(100.0 * o.wins / o.trades, 1);
    gross_profit = text::round_dp(gross_profit, 2);
    gross_loss = text::round_dp(gross_loss, 2);
    if (gross_loss != 0) o.profit_factor = text::round_dp(gross_profit / gross_loss, 2);
    o.expectancy = text::round_dp(o.net / o.trades, 2);
    if (o.trades_with_r > 0) o.avg_r = text::round_dp(r_sum / o.trades_with_r, 2);
    return o;
}

CompareCell compare_cell(std::optional<std::string> row, std::optional<std::string> col,
                         std::span<const performance::TradeRow* const> trades, CompareMetric metric,
                         std::uint32_t small_sample, bool mixed_currency) {
    CompareCell c;
    c.row = std::move(row);
    c.col = std::move(col);
    c.outcome = cell_outcome(trades);
    c.trades = c.outcome.trades;
    if (mixed_currency) {
        c.outcome.net = 0;
        c.outcome.profit_factor.reset();
        c.outcome.expectancy.reset();
    }
    if (c.trades == 0) {
        c.empty = true;
        c.value_note = "no trades";
        if (metric == CompareMetric::Trades) c.value = 0.0;
        return c;
    }
    c.empty = false;
    switch (metric) {
        case CompareMetric::Net:
            if (mixed_currency) c.value_note = "mixed currencies";
            else c.value = c.outcome.net;
            break;
        case CompareMetric::Trades:
            c.value = static_cast<double>(c.trades);
            break;
        case CompareMetric::WinRate:
            c.value = c.outcome.win_rate_pct;
            break;
        case CompareMetric::AvgR:
            c.value = c.outcome.avg_r;
            if (!c.value) c.value_note = "no R";
            break;
        case CompareMetric::ProfitFactor:
            c.value = c.outcome.profit_factor;
            if (!c.value)
                c.value_note = mixed_currency       ? "mixed currencies"
                               : c.outcome.wins > 0 ? "no losses"
                                                    : "no wins or losses";
            break;
    }
    c.r_coverage_pct = std::round(1000.0 * c.outcome.trades_with_r / c.trades) / 10.0;
    c.small = c.trades < small_sample;
    return c;
}

Result<CompareResult> run_compare_report(records::SharedDb& shared, const ReportDef& def,
                                         const trade_filter::TradeFilterContext& context) {
    CORVANE_TRY(built, compare_dataset(shared, def, context));
    CompareDataset& ds = *built;
    const auto& trades = ds.filtered.trades;
    const auto currency = journal::trade_rows_currency(shared, trades);
    const bool mixed = currency.mixed;

    CompareResult r;
    r.def = def;
    r.def.filter = trade_filter::normalize_trade_filter(def.filter);
    r.row = ds.row_values.title;
    if (ds.col_values) r.col = ds.col_values->title;
    r.metric_label = std::string(metric_label(def.metric));

    // Placement.
    const bool has_col = ds.col_values.has_value();
    TradeList placed;
    std::map<std::string, TradeList> by_row, by_col;
    std::map<std::pair<std::string, std::string>, TradeList> by_pair;
    bool additive = true;
    for (std::size_t i = 0; i < trades.size(); ++i) {
        std::vector<std::string> rows, cols;
        for (const auto& k : ds.row_values.trade_keys[i])
            if (listed(ds.row_groups, k)) rows.push_back(k);
        if (has_col)
            for (const auto& k : ds.col_values->trade_keys[i])
                if (listed(ds.col_groups, k)) cols.push_back(k);
        if (rows.empty() || (has_col && cols.empty())) continue;
        if (rows.size() > 1 || cols.size() > 1) additive = false;
        const auto* t = &trades[i];
        placed.push_back(t);
        for (const auto& rk : rows) {
            by_row[rk].push_back(t);
            for (const auto& ck : cols) by_pair[{rk, ck}].push_back(t);
        }
        for (const auto& ck : cols) by_col[ck].push_back(t);
    }
    r.total = compare_cell(std::nullopt, std::nullopt, placed, def.metric, def.small_sample, mixed);
    r.matched = static_cast<std::uint32_t>(trades.size());
    r.hidden_missing = r.matched - r.total.trades;

    auto too_many = [&](const char* axis, const DimTitle& title, std::size_t groups) {
        return TooManyGroups{axis, static_cast<std::uint32_t>(groups), kMaxGroups,
                             fmt::format("{} has {} groups in these trades, more than the {} a table can show: narrow "
                                         "the filter (a shorter period, fewer symbols) or choose another dimension. No "
                                         "partial table is shown, so nothing is left out unseen.",
                                         title.label, groups, kMaxGroups)};
    };
    if (ds.row_groups.size() > kMaxGroups)
        r.too_many = too_many("row", r.row, ds.row_groups.size());
    else if (ds.col_groups.size() > kMaxGroups)
        r.too_many = too_many("column", *r.col, ds.col_groups.size());

    if (r.too_many) {
        r.additive = true;
    } else {
        r.additive = additive;
        const TradeList none;
        auto list_of = [&](const auto& map, const auto& key) -> const TradeList& {
            auto it = map.find(key);
            return it == map.end() ? none : it->second;
        };
        // One block of cells per row, so rows can be reordered whole.
        struct RowBlock {
            DimGroup group;
            std::vector<CompareCell> cells;
            std::optional<CompareCell> total;
            std::size_t natural = 0;
        };
        std::vector<RowBlock> blocks;
        for (std::size_t i = 0; i < ds.row_groups.size(); ++i) {
            const auto& g = ds.row_groups[i];
            RowBlock b{g, {}, std::nullopt, i};
            if (!has_col) {
                b.cells.push_back(compare_cell(g.key, std::nullopt, list_of(by_row, g.key), def.metric, def.small_sample,
                                               mixed));
            } else {
                for (const auto& cg : ds.col_groups)
                    b.cells.push_back(compare_cell(g.key, cg.key, list_of(by_pair, std::pair(g.key, cg.key)), def.metric,
                                                   def.small_sample, mixed));
                b.total = compare_cell(g.key, std::nullopt, list_of(by_row, g.key), def.metric, def.small_sample, mixed);
            }
            blocks.push_back(std::move(b));
        }
        for (const auto& cg : ds.col_groups)
            r.col_totals.push_back(
                compare_cell(std::nullopt, cg.key, list_of(by_col, cg.key), def.metric, def.small_sample, mixed));
        if (def.sort != CompareSort::Natural) {
            auto row_total = [](const RowBlock& b) -> const CompareCell& { return b.total ? *b.total : b.cells.front(); };
            std::stable_sort(blocks.begin(), blocks.end(), [&](const RowBlock& a, const RowBlock& b) {
                if (a.group.missing != b.group.missing) return !a.group.missing;
                const auto& ta = row_total(a);
                const auto& tb = row_total(b);
                if (def.sort == CompareSort::Trades) {
                    if (ta.trades != tb.trades) return ta.trades > tb.trades;
                } else if (ta.value != tb.value) {
                    if (!ta.value || !tb.value) return ta.value.has_value();
                    return *ta.value > *tb.value;
                }
                return a.natural < b.natural;
            });
        }
        r.cols = ds.col_groups;
        for (auto& b : blocks) {
            r.rows.push_back(std::move(b.group));
            for (auto& c : b.cells) r.cells.push_back(std::move(c));
            if (b.total) r.row_totals.push_back(std::move(*b.total));
        }
    }
    r.notes = report_notes(def, r, ds, currency.note, context);
    r.dataset_fp = ds.fingerprint;
    r.filter_text = trade_filter::describe_trade_filter(shared, r.def.filter);
    if (ds.filtered.window) {
        r.from_ms = ds.filtered.window->start_ms;
        r.to_ms = ds.filtered.window->end_ms;
    }
    r.mixed_currency = mixed;
    r.currency = currency.currency;
    r.scope = accounts::report_scope(shared, context.account_ids ? accounts::AccountScope::only(*context.account_ids)
                                                                 : accounts::AccountScope::all_accounts());
    return r;
}

bool trade_in_group(const std::vector<std::string>& trade_keys, const std::optional<std::string>& key,
                    const std::vector<std::string>& group_keys) {
    auto in_groups = [&](const std::string& k) {
        return std::find(group_keys.begin(), group_keys.end(), k) != group_keys.end();
    };
    if (key)
        return in_groups(*key) && std::find(trade_keys.begin(), trade_keys.end(), *key) != trade_keys.end();
    return std::any_of(trade_keys.begin(), trade_keys.end(), in_groups);
}

Result<CellTrades> cell_trades(records::SharedDb& shared, const ReportDef& def,
                               const trade_filter::TradeFilterContext& context, const std::optional<std::string>& row_key,
                               const std::optional<std::string>& col_key) {
    CORVANE_TRY(built, compare_dataset(shared, def, context));
    CellTrades out{std::move(*built), {}, {}};
    const auto& ds = out.dataset;
    constexpr std::string_view kGone = "that group isn't in the report any more: refresh it";
    auto find = [](const std::vector<DimGroup>& groups, const std::string& key) -> const DimGroup* {
        for (const auto& g : groups)
            if (g.key == key) return &g;
        return nullptr;
    };
    const DimGroup* row = nullptr;
    const DimGroup* col = nullptr;
    if (row_key && !(row = find(ds.row_groups, *row_key))) return fail(std::string(kGone));
    if (col_key && !(col = find(ds.col_groups, *col_key))) return fail(std::string(kGone));
    out.title = row && col ? fmt::format("{} \u00d7 {}", row->label, col->label)
                : row      ? row->label
                : col      ? col->label
                           : std::string("All trades in the report");
    std::vector<std::string> row_set, col_set;
    for (const auto& g : ds.row_groups) row_set.push_back(g.key);
    for (const auto& g : ds.col_groups) col_set.push_back(g.key);
    const auto& trades = ds.filtered.trades;
    for (std::size_t i = 0; i < trades.size(); ++i) {
        if (!trade_in_group(ds.row_values.trade_keys[i], row_key, row_set)) continue;
        if (ds.col_values && !trade_in_group(ds.col_values->trade_keys[i], col_key, col_set)) continue;
        out.trades.push_back(trades[i]);
    }
    return out;
}

}  // namespace corvane::compare
