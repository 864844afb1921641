#include "app/performance/performance_commands.hpp"

#include <map>

#include <fmt/format.h>

#include "agents/accounts/scope.hpp"
#include "agents/compare/export.hpp"
#include "agents/performance_report/report.hpp"
#include "agents/records/record_helpers.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/commands/filter_arg.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"
#include "platform/opener/opener.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::performance_app {
namespace {

constexpr const char* kTarget = "corvane_desktop_lib::performance";

std::string fixed_or_empty(const std::optional<double>& v, int decimals) {
    return v ? text::number_fixed(*v, decimals) : std::string();
}

void cell(std::string& line, std::string_view value) {
    if (!line.empty()) line.push_back(',');
    line += records::csv_field(value);
}

// Whether the figures know the accounts' balance (the percentages can be measured).
bool account_known(const performance::PerformanceStats& stats) { return stats.start_balance.has_value(); }

std::string figures_json(const performance::PerformanceStats& stats) {
    JsonWriter w;
    w.begin_object();
    performance::write_performance_stats_fields(w, stats);
    w.field("account_known", account_known(stats));
    w.end_object();
    return w.take();
}

}  // namespace

std::string performance_trades_csv(const performance::PerformanceStats& stats, bool show_money, bool show_account) {
    const bool money = show_money && !stats.mixed_currency;
    std::map<std::int64_t, std::string> account_names;
    for (const auto& a : stats.scope.accounts) account_names[a.id] = show_account ? a.label : a.private_label;
    std::string out;
    out += show_account ? "ticket,open_time,close_time" : "open_time,close_time";
    out += ",symbol,side,placed_by,open_price,close_price,hours,r,return_pct";
    if (money) out += ",lots,net";
    out += ",playbook,playbook_version,compliance,account,strategy_name,strategy_kind,strategy_version,attribution\n";
    for (const auto& p : stats.points) {
        std::string line;
        if (show_account) cell(line, text::i64_to_string(p.ticket));
        cell(line, format_utc(p.open_ms, "%Y-%m-%d %H:%M"));
        cell(line, format_utc(p.close_ms, "%Y-%m-%d %H:%M"));
        cell(line, p.symbol);
        cell(line, p.side);
        cell(line, performance::origin_label(p.origin));
        cell(line, text::number_text(p.open_price));
        cell(line, text::number_text(p.close_price));
        cell(line, text::number_fixed(p.hours, 2));
        cell(line, fixed_or_empty(p.r, 2));
        cell(line, fixed_or_empty(p.pct, 3));
        if (money) {
            cell(line, text::number_text(p.lots));
            cell(line, text::number_fixed(p.net, 2));
        }
        cell(line, p.playbook.value_or(""));
        cell(line, p.playbook_version ? std::to_string(*p.playbook_version) : std::string());
        cell(line, p.compliance.value_or(""));
        auto name = account_names.find(p.account_id);
        cell(line, name != account_names.end() ? name->second : fmt::format("account {}", p.account_id));
        cell(line, p.strategy_name.value_or(""));
        cell(line, p.strategy_kind.value_or(""));
        cell(line, p.strategy_version.value_or(""));
        cell(line, p.attribution.value_or(""));
        out += line;
        out.push_back('\n');
    }
    return out;
}

Result<ExportPaths> export_performance(const PerformanceCommandsContext& cx, const trade_filter::TradeFilter& filter,
                                       const ExportOptions& options, std::int64_t now_ms) {
    const auto scope = accounts::reporting_account_scope(*cx.figures.history_db);
    CORVANE_TRY(figures, compute_performance_stats(cx.figures, filter, scope));
    const auto& stats = figures->stats;
    if (stats.trades == 0) return fail("there are no closed trades in this period and filter to report on");
    const std::string title = export_title(options.title);
    const ExportDay day = export_day(now_ms);
    const std::string html = performance_report::performance_report_html(
        stats, performance_report::ReportOptions{title, options.show_money, options.show_account}, figures->account,
        day.label);
    const std::string csv = performance_trades_csv(stats, options.show_money, options.show_account);
    CORVANE_TRY(folder, export_folder(cx.data_dir));
    const std::string stem = compare::export_file_name(title, "performance", day.stamp);
    ExportPaths out;
    out.html_path = *folder / (stem + ".html");
    out.csv_path = *folder / (stem + "-trades.csv");
    out.trades = stats.trades;
    CORVANE_TRY(html_written, write_export_file(out.html_path, html));
    CORVANE_TRY(csv_written, write_export_file(out.csv_path, csv));
    log::write(log::Level::Info, kTarget,
               fmt::format("Performance report saved ({} trades, money {}, account {}): {}", stats.trades,
                           options.show_money ? "shown" : "hidden", options.show_account ? "shown" : "hidden",
                           out.html_path.string()));
    opener::reveal_in_file_viewer(out.html_path);
    return out;
}

void register_performance_commands(dispatch::Dispatcher& d, PerformanceCommandsContext ctx) {
    if (!ctx.figures.history_db) return;
    auto cx = std::make_shared<const PerformanceCommandsContext>(std::move(ctx));
    d.register_handler("performance_stats", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(filter, commands::filter_arg(a));
        const auto scope = accounts::reporting_account_scope(*cx->figures.history_db);
        CORVANE_TRY(figures, compute_performance_stats(cx->figures, *filter, scope));
        return shell::json_text_answer(figures_json(figures->stats));
    });
    d.register_handler("performance_export", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(filter, commands::filter_arg(a));
        CORVANE_TRY(options, options_arg(a));
        CORVANE_TRY(done, export_performance(*cx, *filter, *options, cx->figures.now_ms()));
        JsonWriter w;
        w.begin_object()
            .field("html_path", done->html_path.string())
            .field("csv_path", done->csv_path.string())
            .field("trades", done->trades)
            .end_object();
        return shell::json_text_answer(w.take());
    });
}

}  // namespace corvane::performance_app
