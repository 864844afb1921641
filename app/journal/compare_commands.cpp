#include "app/journal/compare_commands.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agents/accounts/scope.hpp"
#include "agents/compare/compute.hpp"
#include "agents/compare/export.hpp"
#include "agents/compare/store.hpp"
#include "agents/journal/categories.hpp"
#include "agents/journal/entry.hpp"
#include "agents/journal/journal_trades.hpp"
#include "agents/journal/stats.hpp"
#include "agents/journal/trades_csv.hpp"
#include "agents/performance_report/report.hpp"
#include "agents/performance_report/text.hpp"
#include "agents/records/record_helpers.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/filter.hpp"
#include "agents/trading_day/day_reads.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "platform/opener/opener.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::journal_app {
namespace {

using compare::CompareMetric;
using compare::CompareSort;
using compare::CompareView;
namespace pr = performance_report;
namespace pa = performance_app;

constexpr const char* kLog = "journal";
constexpr std::string_view kAllOnce = "All (each trade once)";
constexpr std::string_view kAdditive = "Each trade is in one group per dimension: the groups add up to the totals.";
constexpr std::string_view kNotAdditive =
    "Not additive: a trade with several values on a dimension is in each of those groups (once per cell, its result "
    "never split); totals count each trade once.";

template <class E, std::size_t N>
Result<E> read_variant(const Json& v, const std::array<std::pair<std::string_view, E>, N>& table) {
    if (!v.is_string()) return fail(json_invalid_type(v, "string"));
    const auto& s = v.get_ref<const std::string&>();
    for (const auto& [name, value] : table)
        if (name == s) return value;
    std::string expected;
    if (N == 2) {
        expected = fmt::format("`{}` or `{}`", table[0].first, table[1].first);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i ? ", " : "", table[i].first);
    }
    return fail(fmt::format("unknown variant `{}`, expected {}", s, expected));
}

constexpr std::array<std::pair<std::string_view, CompareMetric>, 5> kMetrics{{{"net", CompareMetric::Net},
                                                                                {"trades", CompareMetric::Trades},
                                                                                {"win_rate", CompareMetric::WinRate},
                                                                                {"avg_r", CompareMetric::AvgR},
                                                                                {"profit_factor", CompareMetric::ProfitFactor}}};
constexpr std::array<std::pair<std::string_view, CompareSort>, 3> kSorts{
    {{"natural", CompareSort::Natural}, {"trades", CompareSort::Trades}, {"metric", CompareSort::Metric}}};
constexpr std::array<std::pair<std::string_view, CompareView>, 2> kViews{
    {{"table", CompareView::Table}, {"heatmap", CompareView::Heatmap}}};

Result<compare::ReportDef> def_arg(const dispatch::Args& a) {
    CORVANE_TRY(value, a.value("def"));
    auto def = decode_report_def(**value);
    if (!def) return std::unexpected(a.invalid("def", def.error().message));
    return def;
}

Result<std::optional<std::string>> key_arg(const dispatch::Args& a, std::string_view key) { return a.opt_text(key); }

struct Starter {
    std::string_view key, name;
    compare::DimKind row, col;
    std::string_view hint;
};
constexpr std::array<Starter, 5> kStarters{{
    {"playbook_session", "Playbook \u00d7 session", compare::DimKind::Playbook, compare::DimKind::Session,
     "How each playbook's trades did in each session they opened in."},
    {"playbook_compliance", "Playbook \u00d7 compliance", compare::DimKind::Playbook, compare::DimKind::Compliance,
     "Trades that followed their playbook's required rules next to the ones that didn't."},
    {"symbol_origin", "Symbol \u00d7 trade origin", compare::DimKind::Symbol, compare::DimKind::Origin,
     "Each symbol's trades by who placed them: you, the app, the lead or a rule."},
    {"market_condition_setup", "Market condition \u00d7 setup", compare::DimKind::TradeCategory,
     compare::DimKind::Setup,
     "Uses a trade category \"Market condition\" that you pick on your trades: nothing is classified for you."},
    {"preparation_playbook", "Preparation quality \u00d7 playbook", compare::DimKind::DayCategory,
     compare::DimKind::Playbook,
     "Uses a day category \"Preparation quality\" that you set in My Trading Day: trades take the value of the day "
     "they closed on."},
}};

std::optional<std::int64_t> starter_category(const std::vector<journal::JournalCategory>& categories,
                                             std::string_view scope, std::string_view a, std::string_view b) {
    for (const auto& c : categories)
        if (c.scope == scope && (text::iequals_ascii(c.name, a) || text::iequals_ascii(c.name, b))) return c.id;
    return std::nullopt;
}

struct RunInputs {
    compare::ReportDef def;
    accounts::AccountScope scope;
    trade_filter::TradeFilterContext context;
};

Result<RunInputs> run_inputs(const pa::PerformanceCommandsContext& cx, const dispatch::Args& a) {
    CORVANE_TRY(def, def_arg(a));
    RunInputs in;
    in.def = std::move(*def);
    in.scope = accounts::reporting_account_scope(*cx.figures.history_db);
    in.context = pa::trade_filter_context(cx.figures, in.scope);
    return in;
}

std::string group_heading(const compare::DimGroup& g) {
    return g.archived ? g.label + " (archived)" : g.label;
}

std::string axis_title(const compare::CompareResult& r) {
    return r.col ? fmt::format("{} \u00d7 {}", r.row.label, r.col->label) : r.row.label;
}

void th(std::string& out, std::string_view text) {
    out += "<th>";
    pr::append_escaped(out, text);
    out += "</th>";
}

Result<Json> drill_answer(records::SharedDb& shared, const compare::ReportDef& def,
                          const trade_filter::TradeFilterContext& context, const std::optional<std::string>& row_key,
                          const std::optional<std::string>& col_key, const std::optional<std::string>& fp,
                          std::uint32_t offset, std::uint32_t limit) {
    CORVANE_TRY(cell, compare::cell_trades(shared, def, context, row_key, col_key));
    const auto& trades = cell->trades;
    std::vector<std::int64_t> ids;
    std::vector<const performance::TradeRow*> pointers;
    ids.reserve(trades.size());
    for (const auto& t : trades) {
        ids.push_back(t.id);
        pointers.push_back(&t);
    }
    std::vector<performance::TradeRow> in_close_order(trades.begin(), trades.end());
    std::stable_sort(in_close_order.begin(), in_close_order.end(), [](const auto& x, const auto& y) {
        return std::pair(x.close_ms, x.id) < std::pair(y.close_ms, y.id);
    });
    const auto marks = trading_day::load_journal_marks(shared, ids);
    const std::int64_t since = cell->dataset.filtered.window ? cell->dataset.filtered.window->start_ms : 0;
    auto stats = journal::journal_stats_impl(in_close_order, since, marks);
    if (journal::trade_rows_currency(shared, trades).mixed) journal::redact_mixed_currency_money(stats);
    const auto outcome = compare::cell_outcome(pointers);
    std::vector<performance::TradeRow> page;
    for (std::size_t i = offset; i < trades.size() && page.size() < limit; ++i) page.push_back(trades[i]);
    const auto rows = journal::load_journal_trades(shared, std::move(page));

    JsonWriter w;
    w.begin_object()
        .field("row_key", row_key)
        .field("col_key", col_key)
        .field("label", cell->title)
        .field("total", static_cast<std::uint32_t>(trades.size()))
        .field("offset", offset)
        .key("rows");
    journal::write_trade_rows(w, rows);
    w.key("ids").begin_array();
    for (auto id : ids) w.value(id);
    w.end_array().key("stats");
    journal::write_journal_stats(w, stats);
    w.key("outcome");
    compare::write_cell_outcome(w, outcome);
    w.field("stale", fp.has_value() && *fp != cell->dataset.fingerprint)
        .field("dataset_fp", cell->dataset.fingerprint)
        .end_object();
    return shell::json_text_answer(w.take());
}

Result<Json> export_answer(const pa::PerformanceCommandsContext& cx, const RunInputs& in,
                           const pa::ExportOptions& options, std::int64_t now_ms) {
    auto& shared = *cx.figures.history_db;
    CORVANE_TRY(result, compare::run_compare_report(shared, in.def, in.context));
    if (result->matched == 0) return fail("there are no closed trades in this filter to report on");
    std::string title = pa::export_title(options.title);
    if (title.empty()) title = "Comparison report";
    const bool money = options.show_money && !result->mixed_currency;
    const CompareMetric metric = !money && in.def.metric == CompareMetric::Net ? CompareMetric::AvgR : in.def.metric;
    std::optional<accounts::AccountInfo> account;
    if (!in.scope.all && in.scope.ids.size() == 1) account = accounts::account_info(shared, in.scope.ids[0]);
    const pa::ExportDay day = pa::export_day(now_ms);
    const std::string html = compare_export_html(*result, options, title, money, metric, account, day.label);
    const std::string csv = compare_export_csv(*result, options, money, metric);
    CORVANE_TRY(folder, pa::export_folder(cx.data_dir));
    const std::string stem = compare::export_file_name(title, "comparison", day.stamp);
    const auto html_path = *folder / (stem + ".html");
    const auto csv_path = *folder / (stem + "-cells.csv");
    CORVANE_TRY(html_written, pa::write_export_file(html_path, html));
    CORVANE_TRY(csv_written, pa::write_export_file(csv_path, csv));
    log::write(log::Level::Info, kLog,
               fmt::format("Comparison report saved ({} trades, money {}, account {}): {}", result->matched,
                           money ? "shown" : "hidden", options.show_account ? "shown" : "hidden", html_path.string()));
    opener::reveal_in_file_viewer(html_path);
    JsonWriter w;
    w.begin_object()
        .field("html_path", html_path.string())
        .field("csv_path", csv_path.string())
        .field("trades", result->matched)
        .end_object();
    return shell::json_text_answer(w.take());
}

Result<Json> export_trades_answer(const pa::PerformanceCommandsContext& cx, const RunInputs& in,
                                  const std::optional<std::string>& row_key, const std::optional<std::string>& col_key,
                                  std::int64_t now_ms) {
    auto& shared = *cx.figures.history_db;
    CORVANE_TRY(cell, compare::cell_trades(shared, in.def, in.context, row_key, col_key));
    if (cell->trades.empty()) return fail("there are no trades in this cell to export");
    std::vector<performance::TradeRow> oldest_first(cell->trades.rbegin(), cell->trades.rend());
    const auto trades = journal::load_journal_trades(shared, std::move(oldest_first));
    const std::string csv = journal::trades_csv(shared, trades);
    const pa::ExportDay day = pa::export_day(now_ms);
    CORVANE_TRY(folder, pa::export_folder(cx.data_dir));
    const auto path = *folder / fmt::format("trading-journal-comparison-{}.csv", day.stamp);
    CORVANE_TRY(written, pa::write_export_file(path, csv));
    opener::reveal_in_file_viewer(path);
    return Json(path.string());
}

}  // namespace

Result<compare::ReportDef> decode_report_def(const Json& value) {
    compare::ReportDef def;
    auto member = [&def](std::string_view key, const Json& v) -> Status {
        if (key == "row") {
            if (!v.is_object()) return fail(json_invalid_type(v, "struct Dim"));
            CORVANE_TRY_ASSIGN(def.row, compare::read_dim(v));
        } else if (key == "col") {
            if (v.is_null()) {
                def.col.reset();
                return {};
            }
            if (!v.is_object()) return fail(json_invalid_type(v, "struct Dim"));
            CORVANE_TRY(dim, compare::read_dim(v));
            def.col = *dim;
        } else if (key == "metric") {
            CORVANE_TRY_ASSIGN(def.metric, read_variant(v, kMetrics));
        } else if (key == "filter") {
            CORVANE_TRY_ASSIGN(def.filter, trade_filter::read_trade_filter_value(v));
        } else if (key == "sort") {
            CORVANE_TRY_ASSIGN(def.sort, read_variant(v, kSorts));
        } else if (key == "show_missing") {
            CORVANE_TRY_ASSIGN(def.show_missing, json_as_bool(v));
        } else if (key == "small_sample") {
            CORVANE_TRY_ASSIGN(def.small_sample, json_as_u32(v));
        } else if (key == "view") {
            CORVANE_TRY_ASSIGN(def.view, read_variant(v, kViews));
        }
        return {};
    };
    static constexpr std::array<std::string_view, 8> kKeys = {"row",  "col",          "metric",       "filter",
                                                              "sort", "show_missing", "small_sample", "view"};
    if (value.is_object()) {
        for (const auto& [k, v] : value.items())
            if (auto s = member(k, v); !s) return std::unexpected(s.error());
    } else if (value.is_array()) {
        if (value.size() > kKeys.size())
            return fail(fmt::format("invalid length {}, expected struct ReportDef with 8 elements", value.size()));
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto s = member(kKeys[i], value[i]); !s) return std::unexpected(s.error());
    } else {
        return fail(json_invalid_type(value, "struct ReportDef"));
    }
    return def;
}

std::string compare_starters_json(records::SharedDb& shared) {
    const auto categories = journal::load_journal_categories(shared, false);
    const auto market = starter_category(categories, "trade", "Market condition", "Market conditions");
    const auto preparation = starter_category(categories, "day", "Preparation quality", "Preparation");
    JsonWriter w;
    w.begin_array();
    for (const auto& s : kStarters) {
        std::optional<std::int64_t> category_id;
        bool needs_category = false;
        std::string_view need_scope, need_name;
        std::array<std::string_view, 3> need_values{};
        if (s.row == compare::DimKind::TradeCategory) {
            needs_category = true;
            category_id = market;
            need_scope = "trade";
            need_name = "Market condition";
            need_values = {"Trending", "Ranging", "Volatile"};
        } else if (s.row == compare::DimKind::DayCategory) {
            needs_category = true;
            category_id = preparation;
            need_scope = "day";
            need_name = "Preparation quality";
            need_values = {"Complete", "Partial", "Skipped"};
        }
        w.begin_object().field("key", s.key).field("name", s.name).key("def");
        if (needs_category && !category_id) {
            w.null().key("needs").begin_object().field("scope", need_scope).field("name", need_name).key("values");
            w.begin_array();
            for (auto v : need_values) w.value(v);
            w.end_array().end_object();
        } else {
            compare::ReportDef def;
            def.row = compare::Dim{s.row, category_id.value_or(0)};
            def.col = compare::Dim{s.col, 0};
            compare::write_report_def(w, def);
            w.key("needs").null();
        }
        w.field("hint", s.hint).end_object();
    }
    w.end_array();
    return w.take();
}

std::string compare_export_html(const compare::CompareResult& r, const pa::ExportOptions& options,
                                std::string_view title, bool money, CompareMetric metric,
                                const std::optional<accounts::AccountInfo>& account, std::string_view day_label) {
    std::string out;
    out.reserve(32 * 1024);
    out += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\"><title>";
    pr::append_escaped(out, title);
    out += "</title><style>";
    out += pr::report_style_sheet();
    out += "</style></head><body><main><header><h1>";
    pr::append_escaped(out, title);
    out += "</h1><p class=\"sub\">";
    pr::append_escaped(out, fmt::format("{} \u00b7 {} \u00b7 {} matched trade{}", axis_title(r),
                                        compare::period_label(r.from_ms, r.to_ms), r.matched,
                                        r.matched == 1 ? "" : "s"));
    out += "</p><p class=\"sub\">Metric: ";
    pr::append_escaped(out, compare::metric_label(metric));
    out += "</p>";
    if (account && options.show_account && (!account->account.empty() || !account->broker.empty())) {
        out += "<p class=\"sub\">Account ";
        pr::append_escaped(out, account->account);
        out += " \u00b7 ";
        pr::append_escaped(out, account->broker);
        out += "</p>";
    }
    pr::write_accounts_line(out, r.scope, options.show_account);
    if (!r.filter_text.empty()) {
        std::vector<std::string> words;
        for (const auto& f : r.filter_text) words.push_back(pr::redact_account_labels(f, r.scope.accounts, options.show_account));
        out += "<p class=\"sub\">Filtered: ";
        pr::append_escaped(out, text::strings_join(words, " \u00b7 "));
        out += "</p>";
    }
    out += "<p class=\"sub\">Generated ";
    pr::append_escaped(out, day_label);
    out += " from the account's closed trades. Times are the broker's clock.</p></header>";

    out += "<section class=\"card\"><h2>Comparison</h2>";
    if (r.too_many) {
        out += "<p>";
        pr::append_escaped(out, r.too_many->message);
        out += "</p>";
    } else if (r.rows.empty()) {
        out += "<p class=\"muted\">No trades match this filter.</p>";
    } else {
        const std::string currency = r.currency;
        out += "<table><thead><tr>";
        const bool with_col = r.col.has_value();
        if (!with_col) {
            th(out, r.row.label);
            th(out, compare::metric_label(metric));
        } else {
            th(out, fmt::format("{} \\ {}", r.row.label, r.col->label));
            for (const auto& g : r.cols) th(out, group_heading(g));
            th(out, kAllOnce);
        }
        out += "</tr></thead><tbody>";
        const std::size_t width = with_col ? r.cols.size() : 1;
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            out += "<tr><td>";
            pr::append_escaped(out, group_heading(r.rows[i]));
            out += "</td>";
            for (std::size_t j = 0; j < width && i * width + j < r.cells.size(); ++j)
                out += compare::compare_cell_html(r.cells[i * width + j], metric, currency);
            if (with_col && i < r.row_totals.size()) out += compare::compare_cell_html(r.row_totals[i], metric, currency);
            out += "</tr>";
        }
        out += "<tr><td><strong>";
        pr::append_escaped(out, kAllOnce);
        out += "</strong></td>";
        for (const auto& c : r.col_totals) out += compare::compare_cell_html(c, metric, currency);
        out += compare::compare_cell_html(r.total, metric, currency);
        out += "</tr></tbody></table>";
    }
    out += "</section><section class=\"card\"><h2>How these figures were made</h2><ul class=\"notes\"><li>";
    pr::append_escaped(out, r.additive ? kAdditive : kNotAdditive);
    out += "</li>";
    if (!money) out += "<li>Money amounts are hidden in this report: average R is shown instead of the net result.</li>";
    for (const auto& note : r.notes) {
        out += "<li>";
        pr::append_escaped(out, pr::report_note_text(note, r.scope, money, options.show_account));
        out += "</li>";
    }
    out += "</ul></section><footer>Past results don't guarantee future results. Generated by Orrelby Corvane."
           "</footer></main></body></html>\n";
    return out;
}

std::string compare_export_csv(const compare::CompareResult& r, const pa::ExportOptions& options, bool money,
                               CompareMetric metric) {
    std::string out;
    std::string accounts = options.show_account ? r.scope.label : r.scope.private_label;
    if (accounts.starts_with("Account: ")) accounts.erase(0, 9);
    out += records::csv_note_line("accounts", accounts);
    if (r.mixed_currency)
        out += records::csv_note_line("money", "left out: these trades are in more than one currency (nothing is converted)");
    out += records::csv_note_line("rows", r.row.label);
    if (r.col) out += records::csv_note_line("columns", r.col->label);
    out += records::csv_note_line("metric", compare::metric_label(metric));
    out += records::csv_note_line("period", compare::period_label(r.from_ms, r.to_ms));
    std::vector<std::string> words;
    for (const auto& f : r.filter_text) words.push_back(pr::redact_account_labels(f, r.scope.accounts, options.show_account));
    out += records::csv_note_line("filter", text::strings_join(words, " \u00b7 "));
    out += records::csv_note_line("matched trades", std::to_string(r.matched));
    out += records::csv_note_line("counting", r.additive ? kAdditive : kNotAdditive);
    out += records::csv_note_line("small sample",
                                  fmt::format("fewer than {} trades (a rule of thumb, not proof)", r.def.small_sample));
    if (r.hidden_missing > 0) out += records::csv_note_line("missing values hidden", fmt::format("{} trades", r.hidden_missing));
    if (r.too_many) out += records::csv_note_line("not shown", r.too_many->message);
    out += compare::compare_csv_header(money);
    for (const auto& c : r.cells) compare::compare_csv_row(out, r, money, c, "cell");
    for (const auto& c : r.row_totals) compare::compare_csv_row(out, r, money, c, "row_total");
    for (const auto& c : r.col_totals) compare::compare_csv_row(out, r, money, c, "column_total");
    compare::compare_csv_row(out, r, money, r.total, "total");
    return out;
}

void register_compare_commands(dispatch::Dispatcher& d, pa::PerformanceCommandsContext ctx) {
    if (!ctx.figures.history_db) return;
    auto cx = std::make_shared<const pa::PerformanceCommandsContext>(std::move(ctx));
    auto db = cx->figures.history_db;
    auto now = [cx] { return cx->figures.now_ms(); };

    d.register_handler("compare_reports", [db](const dispatch::Args&) -> Result<Json> {
        CORVANE_TRY(list, compare::query_saved_reports(*db));
        return shell::json_text_answer(compare::saved_reports_json(*list));
    });
    d.register_handler("compare_report_save", [db, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.opt_i64("id"));
        CORVANE_TRY(name, a.text("name"));
        CORVANE_TRY(def, def_arg(a));
        CORVANE_TRY(saved, compare::save_compare_report(*db, *id, *name, *def, now()));
        return shell::json_text_answer(compare::saved_report_json(*saved));
    });
    d.register_handler("compare_report_rename", [db, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(name, a.text("name"));
        CORVANE_TRY(saved, compare::rename_compare_report(*db, *id, *name, now()));
        return shell::json_text_answer(compare::saved_report_json(*saved));
    });
    d.register_handler("compare_report_duplicate", [db, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(saved, compare::duplicate_compare_report(*db, *id, now()));
        return shell::json_text_answer(compare::saved_report_json(*saved));
    });
    d.register_handler("compare_report_delete", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(done, compare::delete_compare_report(*db, *id));
        return Json(nullptr);
    });
    d.register_handler("compare_starters", [db](const dispatch::Args&) -> Result<Json> {
        return shell::json_text_answer(compare_starters_json(*db));
    });
    d.register_handler("compare_run", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(in, run_inputs(*cx, a));
        CORVANE_TRY(result, compare::run_compare_report(*cx->figures.history_db, in->def, in->context));
        return shell::json_text_answer(compare::compare_result_json(*result));
    });
    d.register_handler("compare_drill", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(in, run_inputs(*cx, a));
        CORVANE_TRY(row_key, key_arg(a, "rowKey"));
        CORVANE_TRY(col_key, key_arg(a, "colKey"));
        CORVANE_TRY(fp, a.opt_text("fp"));
        CORVANE_TRY(offset, a.opt_u32("offset"));
        CORVANE_TRY(limit, a.opt_u32("limit"));
        const std::uint32_t page = std::clamp<std::uint32_t>(limit->value_or(100), 1, 500);
        return drill_answer(*cx->figures.history_db, in->def, in->context, *row_key, *col_key, *fp,
                            offset->value_or(0), page);
    });
    d.register_handler("compare_export", [cx, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(in, run_inputs(*cx, a));
        CORVANE_TRY(options, pa::options_arg(a));
        return export_answer(*cx, *in, *options, now());
    });
    d.register_handler("compare_export_trades", [cx, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(in, run_inputs(*cx, a));
        CORVANE_TRY(row_key, key_arg(a, "rowKey"));
        CORVANE_TRY(col_key, key_arg(a, "colKey"));
        return export_trades_answer(*cx, *in, *row_key, *col_key, now());
    });
}

}  // namespace corvane::journal_app
