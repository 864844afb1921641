#include "app/performance/performance_figures.hpp"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agents/accounts/active_account.hpp"
#include "agents/accounts/scope.hpp"
#include "agents/accounts/terminal.hpp"
#include "agents/journal/adherence.hpp"
#include "agents/journal/entry.hpp"
#include "agents/journal/trades_csv.hpp"
#include "agents/performance/balances.hpp"
#include "agents/records/attribution.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/describe.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/engine.hpp"
#include "engine/status/status.hpp"
#include "engine/wire/command.hpp"

namespace corvane::performance_app {
namespace {

constexpr const char* kTarget = "corvane_desktop_lib::performance";

std::string reply_field(const engine::Reply& r, std::string_view key) {
    auto it = r.fields.find(key);
    return it == r.fields.end() ? std::string() : it->second;
}

// Step 1: the live account's snapshot, stored; the account id when it was stored.
std::optional<std::int64_t> refresh_live_account(const PerformanceContext& cx) {
    if (!cx.engine) return std::nullopt;
    if (!engine::engine_status(*cx.engine).ea_online) return std::nullopt;
    const auto login = engine::engine_account(*cx.engine);
    std::optional<std::int64_t> account_id;
    {
        auto g = cx.history_db->lock();
        account_id = accounts::active_account_id_if_login(g.db(), login);
    }
    if (!account_id) return std::nullopt;
    auto reply = engine::engine_request(*cx.engine, engine::cmd::Account{}, "performance");
    if (!reply || !reply->ok()) return std::nullopt;
    const auto reported = reply->fields.find(std::string_view("ACCOUNT"));
    const std::optional<std::string> reply_login =
        reported == reply->fields.end() ? std::nullopt : std::optional<std::string>(text::trim(reported->second));
    std::optional<std::string> engine_login;
    if (login) engine_login = std::string(text::trim(*login));
    if (reply_login != engine_login) return std::nullopt;
    accounts::AccountInfo info;
    info.account = reply_field(*reply, "ACCOUNT");
    info.broker = reply_field(*reply, "COMPANY");
    info.server = reply_field(*reply, "SERVER");
    info.currency = text::to_upper_ascii(text::trim(reply_field(*reply, "CURRENCY")));
    if (auto b = engine::field_f64(reply->fields, "BALANCE"); b && std::isfinite(*b)) info.balance = *b;
    info.seen_ms = std::max<std::int64_t>(0, cx.now_ms());
    {
        auto g = cx.history_db->lock();
        accounts::update_account_info(g.db(), *account_id, info);
    }
    return account_id;
}

// The journal's playbook and the strategy attribution of each point.
void fill_trade_details(records::SharedDb& shared, const trade_filter::FilteredTrades& filtered,
                        std::vector<performance::TradePoint>& points) {
    std::optional<records::TradeStrategyLinks> links;
    {
        auto g = shared.lock();
        auto loaded = records::load_trade_strategy_links(g.db());
        if (loaded)
            links = std::move(*loaded);
        else
            log::write(log::Level::Warn, kTarget,
                       fmt::format("the strategy links couldn't be read for the report: {}", loaded.error().message));
    }
    for (auto& p : points) {
        if (auto r = filtered.reviews.find(p.id); r != filtered.reviews.end()) {
            p.playbook = r->second.name;
            p.playbook_version = r->second.version;
            p.compliance = std::string(journal::adherence_status_name(r->second.adherence.status));
        }
        if (links) {
            const auto approach = records::trade_approach(*links, p.id);
            p.strategy_name = approach.name;
            p.strategy_kind = approach.kind;
            p.strategy_version = approach.version_label;
            p.attribution = journal::attribution_text(approach);
        }
    }
}

}  // namespace

trade_filter::TradeFilterContext trade_filter_context(const PerformanceContext& cx, const accounts::AccountScope& scope) {
    std::optional<std::vector<std::int64_t>> ids;
    if (!scope.all) ids = scope.ids;
    return trade_filter::build_filter_context(*cx.history_db, cx.trading_account ? cx.trading_account() : std::string(),
                                              std::move(ids), std::max<std::int64_t>(0, cx.now_ms()));
}

std::string local_day_time_text(std::int64_t ms) {
    if (!utc_in_calendar_range(ms)) return {};
    return format_local(ms, "%-d %b %Y %H:%M");
}

Result<PerformanceFigures> compute_performance_stats(const PerformanceContext& cx,
                                                     const trade_filter::TradeFilter& filter,
                                                     const accounts::AccountScope& scope) {
    auto& shared = *cx.history_db;
    const auto live = refresh_live_account(cx);
    const auto context = trade_filter_context(cx, scope);

    performance::ScopeBalances balances = performance::scope_balances(shared, scope, context.now_ms);
    CORVANE_TRY(filtered, trade_filter::trade_filter_where(shared, filter, context));

    const auto history = performance::performance_trades(shared, context.account_ids);
    std::set<std::int64_t> selected;
    for (const auto& t : filtered->trades) selected.insert(t.id);
    std::optional<std::int64_t> from_ms, to_ms;
    if (filtered->window) {
        from_ms = filtered->window->start_ms;
        to_ms = filtered->window->end_ms;
    }
    // The trades' money currency: a mix is never added up.
    const auto currency = journal::trade_rows_currency(shared, filtered->trades);
    if (currency.note) balances.note = currency.note;
    PerformanceFigures out;
    out.stats = performance::performance_breakdowns(history, selected, from_ms, to_ms, balances);
    out.stats.currency = currency.currency;
    out.stats.mixed_currency = currency.mixed;
    if (currency.mixed) performance::strip_money_figures(out.stats);
    fill_trade_details(shared, *filtered, out.stats.points);
    if (out.stats.best)
        for (const auto& p : out.stats.points)
            if (p.id == out.stats.best->id) out.stats.best = p;
    if (out.stats.worst)
        for (const auto& p : out.stats.points)
            if (p.id == out.stats.worst->id) out.stats.worst = p;
    out.stats.filter_text = trade_filter::describe_trade_filter(shared, filter);
    out.stats.scope = accounts::report_scope(shared, scope);
    for (const auto& note : filtered->notes) out.stats.notes.push_back(note);

    // Balance notes: accounts of the figures whose balance today is the stored snapshot's.
    if (balances.accounts) {
        const std::size_t covered = balances.accounts->size();
        for (const auto& [id, account] : *balances.accounts) {
            if (account.from_statement || !account.balance) continue;
            if (live && *live == id) continue;
            auto info = accounts::account_info(shared, id);
            if (!info) continue;
            const std::string seen = local_day_time_text(info->seen_ms);
            if (covered == 1)
                out.stats.notes.push_back(fmt::format(
                    "Today's balance is the one last seen ({}): MetaTrader isn't connected to this account now.", seen));
            else
                out.stats.notes.push_back(fmt::format(
                    "{}: today's balance is the one last seen ({}), as MetaTrader isn't connected to it now.",
                    account.label, seen));
        }
    }
    if (!scope.all && scope.ids.size() == 1) out.account = accounts::account_info(shared, scope.ids[0]);
    return out;
}

}  // namespace corvane::performance_app
