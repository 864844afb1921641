#include "app/performance/exec_quality_commands.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "agents/accounts/scope.hpp"
#include "agents/exec_quality/measures.hpp"
#include "agents/exec_quality/order_journal.hpp"
#include "agents/exec_quality/order_rows.hpp"
#include "agents/performance/trades.hpp"
#include "agents/records/attribution.hpp"
#include "agents/records/record_helpers.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/describe.hpp"
#include "app/commands/filter_arg.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/state/engine.hpp"
#include "engine/wire/order_reply.hpp"
#include "engine/wire/reply.hpp"
#include "platform/opener/opener.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::performance_app {
namespace {

namespace eq = exec_quality;
constexpr const char* kTarget = "corvane_desktop_lib::performance";
constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
    if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
    return a + b;
}

// The ticket a close command names: the wire line's second field, a whole number with an optional sign.
std::optional<std::int64_t> close_ticket(std::string_view wire) {
    const auto bar = wire.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    std::string_view field = wire.substr(bar + 1);
    field = field.substr(0, field.find('|'));
    field = text::trim(field);
    return engine::read_i64(field);
}

eq::CloseOrders close_orders_by_ticket(const std::vector<engine::CommandRow>& commands) {
    eq::CloseOrders out;
    for (const auto& c : commands) {
        if (c.state != "done" && c.state != "done_late") continue;
        const std::string kind = eq::order_type_of_wire(c.wire);
        if (kind != "close" && kind != "partial_close") continue;
        const auto ticket = close_ticket(c.wire);
        if (!ticket) continue;
        out[*ticket].push_back(eq::CloseOrder{c.created_at, kind == "partial_close"});
    }
    return out;
}

std::vector<std::string> trade_notes(const std::vector<eq::TradeExecution>& trades,
                                     const std::vector<std::string>& query_notes) {
    std::vector<std::string> notes = query_notes;
    std::size_t estimated = 0, measured_exits = 0, money_missing = 0;
    for (const auto& t : trades) {
        if (t.spread_source == "estimated") ++estimated;
        if (t.exit_slip) ++measured_exits;
        if (t.money_missing) ++money_missing;
    }
    if (estimated > 0)
        notes.push_back(fmt::format(
            "The spread at entry of {} record{} is estimated from your broker's average spread at that hour (the app "
            "recorded no fill for {}); every exit spread is estimated that way, as MetaTrader doesn't report it.",
            estimated, estimated == 1 ? "" : "s", estimated == 1 ? "it" : "them"));
    if (!trades.empty())
        notes.push_back(fmt::format(
            "Exit slippage is measured on {} of {} exit{}: a stop or a target against its level (a stop can only show "
            "the bad side and a target the good side, since a fill short of the level can't be told from a manual "
            "close), and the trade manager's closes against the price it read just before sending them. Other closes "
            "aren't measured: MetaTrader doesn't report the price a close was asked at.",
            measured_exits, trades.size(), trades.size() == 1 ? "" : "s"));
    if (money_missing > 0)
        notes.push_back(fmt::format(
            "{} record{} moved too little (or the point size isn't known) to turn points into money: {} spread and "
            "slippage show in points only and aren't in the money totals.",
            money_missing, money_missing == 1 ? "" : "s", money_missing == 1 ? "its" : "their"));
    return notes;
}

std::vector<std::string> order_notes(const trade_filter::TradeFilter& f, const trade_filter::TradeFilterContext& clock,
                                     bool has_window) {
    std::vector<std::string> notes;
    std::vector<std::string> trade_only;
    if (!f.outcomes.empty() || f.net_min || f.net_max) trade_only.emplace_back("outcome and net result");
    if (f.r_min || f.r_max || f.r_unknown) trade_only.emplace_back("R");
    if (!f.setups.ids.empty() || !f.mistakes.ids.empty()) trade_only.emplace_back("tags");
    if (!f.moods.empty() || f.plan_min || f.plan_max || f.plan_none || f.journal) trade_only.emplace_back("journal");
    if (!f.playbooks.empty() || !f.versions.empty() || !f.compliance.empty() || !f.review.empty() || f.no_playbook)
        trade_only.emplace_back("playbooks");
    if (!f.attribution.empty() || f.approach_not_recorded) trade_only.emplace_back("how the approach is known");
    if (!f.categories.empty()) trade_only.emplace_back("categories");
    if (f.date_field == trade_filter::DateField::Open)
        trade_only.emplace_back("open date (orders use the time they were sent)");
    if (!trade_only.empty())
        notes.push_back(fmt::format("Orders use the date, symbol, side, source, session, account and strategy "
                                    "conditions; these apply to closed trades only: {}.",
                                    text::strings_join(trade_only, ", ")));
    const bool any_account_offset = clock.account_offsets && !clock.account_offsets->empty();
    if (!clock.broker_offset_s && has_window && !any_account_offset)
        notes.emplace_back("Your broker clock's offset isn't measured yet, so the order period is read on UTC (it may "
                           "be off by your broker's offset at the edges).");
    if (f.side || !f.symbols.empty())
        notes.emplace_back("A symbol or side condition keeps market entries only: closes and stop changes don't carry "
                           "them.");
    return notes;
}

std::string opt_number(const std::optional<double>& v) { return v ? text::number_text(*v) : std::string(); }

std::string exec_csv_header() {
    return "trade_id,account,ticket,symbol,side,lots,open_time,close_time,session,strategy,order_source,order_type,net,"
           "commission,swap,point,money_per_point,entry_spread_points,entry_spread_from,exit_spread_points,"
           "exit_spread_from,entry_slippage_points,stop_slippage_points,fill_vs_idea_points,spread_money,"
           "slippage_money,costs_money,gross_money,exit_kind,exit_requested,exit_slippage_points,exit_measured_by\n";
}

std::string time_or_empty(std::int64_t ms) { return utc_in_calendar_range(ms) ? format_utc(ms, "%Y-%m-%d %H:%M:%S") : ""; }

Result<eq::ExecQualityReport> breakdown(const PerformanceContext& cx, const trade_filter::TradeFilter& filter,
                                        ExecQualityLoad& load) {
    auto& shared = *cx.history_db;
    const bool truncated = load.rows.orders_truncated;
    auto report = eq::exec_quality_breakdown(shared, trade_filter::describe_trade_filter(shared, filter), load.clock,
                                             std::move(load.rows), std::max<std::int64_t>(0, cx.now_ms()), &load.index);
    if (truncated) report.order_notes.push_back(eq::orders_truncated_note(kOrderRowLimit));
    return report;
}

}  // namespace

Result<ExecQualityLoad> load_exec_quality_rows(const PerformanceContext& cx, const trade_filter::TradeFilter& filter) {
    auto& shared = *cx.history_db;
    const auto scope = accounts::reporting_account_scope(shared);
    ExecQualityLoad out;
    out.clock = trade_filter_context(cx, scope);
    const auto normalized = trade_filter::normalize_trade_filter(filter);
    CORVANE_TRY(window, trade_filter::resolve_filter_period(normalized, out.clock.now_ms));

    std::optional<std::int64_t> wide_start, wide_end;
    if (*window) {
        wide_start = saturating_add((*window)->start_ms, -kDayMs);
        if ((*window)->end_ms) wide_end = saturating_add(*(*window)->end_ms, kDayMs);
    } else if (normalized.closed_since_ms) {
        wide_start = saturating_add(*normalized.closed_since_ms, -kDayMs);
    }
    std::vector<engine::CommandRow> commands;
    if (cx.engine) {
        auto db = cx.engine->db.lock();
        auto read = engine::commands_in_period(*db, wide_start, wide_end, static_cast<std::int64_t>(kOrderRowLimit));
        if (!read) return fail(fmt::format("database error: {}", read.error().message));
        commands = std::move(*read);
    }

    CORVANE_TRY(filtered, trade_filter::trade_filter_where(shared, filter, out.clock));
    if (filtered->window) {
        out.rows.from_ms = filtered->window->start_ms;
        out.rows.to_ms = filtered->window->end_ms;
    }
    out.index = eq::load_exec_index(shared);
    records::TradeStrategyLinks links;
    {
        auto g = shared.lock();
        if (auto l = records::load_trade_strategy_links(g.db())) links = std::move(*l);
    }
    const auto models = performance::executed_proposal_models(shared);
    const auto closes = close_orders_by_ticket(commands);

    for (const auto& t : filtered->trades) {
        auto origin = filtered->origins.find(t.id);
        const std::string source = origin != filtered->origins.end() ? origin->second : std::string("manual");
        out.rows.trades.push_back(eq::measure_trade_execution(t, source, out.index, links, out.clock, models, closes));
    }
    eq::OrderContext oc;
    oc.index = &out.index;
    oc.links = &links;
    oc.clock = &out.clock;
    oc.from_ms = out.rows.from_ms;
    oc.to_ms = out.rows.to_ms;
    oc.conditions.earliest_ms = normalized.closed_since_ms;
    oc.conditions.symbols = normalized.symbols;
    oc.conditions.side = normalized.side;
    oc.conditions.sources = normalized.origins;
    oc.conditions.sessions = normalized.sessions;
    oc.conditions.strategy_keys = normalized.strategies;
    oc.conditions.strategy_kinds = normalized.strategy_kinds;
    oc.conditions.ref_ids = normalized.strategy_versions;
    oc.read_reply = engine::order_reply_of;
    for (const auto& c : commands)
        if (auto row = eq::order_row_next(engine::engine_command_of(c), oc)) out.rows.orders.push_back(std::move(*row));
    out.rows.orders_truncated = commands.size() >= kOrderRowLimit;
    out.rows.notes = trade_notes(out.rows.trades, filtered->notes);
    out.rows.order_notes = order_notes(normalized, out.clock, out.rows.from_ms || out.rows.to_ms);
    return out;
}

std::string exec_trades_csv(std::vector<eq::TradeExecution> trades) {
    std::stable_sort(trades.begin(), trades.end(), [](const auto& a, const auto& b) {
        return std::pair(a.close_ms, a.trade_id) < std::pair(b.close_ms, b.trade_id);
    });
    std::string out = exec_csv_header();
    for (const auto& t : trades) {
        const std::vector<std::string> cells{
            std::to_string(t.trade_id),
            t.account_label,
            std::to_string(t.ticket),
            t.symbol,
            t.side,
            text::number_text(t.lots),
            time_or_empty(t.open_ms),
            time_or_empty(t.close_ms),
            t.session.value_or(""),
            t.strategy_label,
            eq::exec_origin_label(t.source),
            eq::order_type_label(t.order_type),
            text::number_fixed(t.net, 2),
            text::number_fixed(t.commission, 2),
            text::number_fixed(t.swap, 2),
            opt_number(t.point),
            opt_number(t.money_per_point),
            opt_number(t.entry_spread),
            t.spread_source,
            opt_number(t.exit_spread),
            t.exit_spread_source,
            opt_number(t.entry_slip),
            opt_number(t.stop_slip),
            opt_number(t.idea_shortfall),
            opt_number(t.spread_cost),
            opt_number(t.slippage_cost),
            text::number_fixed(t.costs, 2),
            text::number_fixed(t.gross, 2),
            t.exit_kind,
            opt_number(t.exit_level),
            opt_number(t.exit_slip),
            t.exit_level_source,
        };
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i) line.push_back(',');
            line += records::csv_field(cells[i]);
        }
        out += line;
        out.push_back('\n');
    }
    return out;
}

void register_exec_quality_commands(dispatch::Dispatcher& d, PerformanceCommandsContext ctx) {
    if (!ctx.figures.history_db) return;
    auto cx = std::make_shared<const PerformanceCommandsContext>(std::move(ctx));
    d.register_handler("exec_quality", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(filter, commands::filter_arg(a));
        CORVANE_TRY(load, load_exec_quality_rows(cx->figures, *filter));
        CORVANE_TRY(report, breakdown(cx->figures, *filter, *load));
        return shell::json_text_answer(eq::exec_quality_report_json(*report));
    });
    d.register_handler("exec_quality_export", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(filter, commands::filter_arg(a));
        CORVANE_TRY(load, load_exec_quality_rows(cx->figures, *filter));
        const auto& rows = load->rows;
        if (rows.trades.empty() && rows.orders.empty())
            return fail("there are no closed trades or orders in this period and filter to export");
        CORVANE_TRY(folder, export_folder(cx->data_dir));
        const ExportDay day = export_day(cx->figures.now_ms());
        const auto trades_path = *folder / fmt::format("execution-quality-{}-trades.csv", day.stamp);
        const auto orders_path = *folder / fmt::format("execution-quality-{}-orders.csv", day.stamp);
        CORVANE_TRY(trades_written, write_export_file(trades_path, exec_trades_csv(rows.trades)));
        CORVANE_TRY(orders_written, write_export_file(orders_path, eq::order_journal_csv(rows.orders)));
        log::write(log::Level::Info, kTarget,
                   fmt::format("Execution quality saved ({} records, {} orders): {}", rows.trades.size(),
                               rows.orders.size(), trades_path.string()));
        opener::reveal_in_file_viewer(trades_path);
        JsonWriter w;
        w.begin_object()
            .field("trades_path", trades_path.string())
            .field("orders_path", orders_path.string())
            .field("trades", static_cast<std::uint64_t>(rows.trades.size()))
            .field("orders", static_cast<std::uint64_t>(rows.orders.size()))
            .end_object();
        return shell::json_text_answer(w.take());
    });
}

}  // namespace corvane::performance_app
