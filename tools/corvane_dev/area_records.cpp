// corvane-dev records: the records database's stored forms, read and written as the application
// does.
//   records strategy-config read|value|fingerprint [FILE]   (standard input without FILE or "-")
//   records strategy-config diff FILE_A FILE_B
//   records backtest-result check FILE     the strict reader, then the rewritten text
//   records backtest-result summary FILE   the `summary` column the result would be stored with
// Over a data folder's history.db, opened read-only (so it may run beside corvane) and only at this
// build's schema version; compact JSON on standard output:
//   records trades --data DIR [--accounts 5,7]       closed trades oldest first, with origin and r
//   records scope --data DIR [--accounts 5,7]        the report scope (the stored one without ids)
//   records balances --data DIR --now MS [--accounts 5,7]
//   records stats --data DIR --now MS [--from MS] [--to MS] [--accounts 5,7]
//                (the trades closed from MS inclusive to MS exclusive; all without a period)
//   records html --data DIR --now MS --title T --generated G [--from MS] [--to MS] [--accounts 5,7]
//                [--show-money] [--show-account] [--filter-text LINE]...   (the document)
// Execution quality (records_exec.cpp): exec-index, exec-measures, order-rows, swap-facts,
// fill-summary, rule-keeping, spread-profile, cost-drift, swap-drift, exec-breakdown,
// order-journal, and the writing spread-sample, trade-fill, pretrade-check and mood.
// Identity checks and imports (records_identity.cpp): identity list|resolve|undo, imports
// list|undo-preview|undo, events-gen. Comparison reports (records_compare.cpp): compare
// list|run|drill|export|save|rename|duplicate|delete.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "agents/backtest_model/fingerprint.hpp"
#include "agents/backtest_model/result.hpp"
#include "agents/backtest_model/strategy_config.hpp"
#include "agents/accounts/accounts.hpp"
#include "agents/accounts/scope.hpp"
#include "agents/performance/balances.hpp"
#include "agents/performance/stats.hpp"
#include "agents/performance/trades.hpp"
#include "agents/performance_report/report.hpp"
#include "agents/records_db/migrate.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/records_compare.hpp"
#include "tools/corvane_dev/records_exec.hpp"
#include "tools/corvane_dev/records_identity.hpp"

namespace corvane::dev {
namespace {

namespace bm = backtest_model;

// A stored configuration text as the application takes it for fingerprints: parsed as JSON, and
// null when it is not JSON.
Json stored_config_value(Dev& dev, const std::string& text) {
    auto v = parse_json(text);
    if (v) return *v;
    dev.err << "not JSON (" << v.error().message << "): taken as null\n";
    return Json(nullptr);
}

int config_command(Dev& dev, Args args, std::string_view what) {
    if (args.size() > 1) {
        dev.err << "usage: corvane-dev records strategy-config " << what << " [FILE]\n";
        return kUsage;
    }
    auto text = read_input(dev, args.empty() ? "-" : args[0]);
    if (!text) return refuse(dev, text.error().message);
    if (what == "fingerprint") {
        dev.out << bm::behaviour_fingerprint(stored_config_value(dev, *text)) << '\n';
        return kOk;
    }
    auto config = bm::read_strategy_config(*text);
    if (!config) return refuse(dev, config.error().message);
    if (what == "read") dev.out << bm::serialize_strategy_config(*config) << '\n';
    else dev.out << to_json(bm::strategy_config_to_value(*config)) << '\n';
    return kOk;
}

int strategy_config(Dev& dev, Args args) {
    static const Command commands[] = {
        {"read", "strategy-config read [FILE]", [](Dev& d, Args a) { return config_command(d, a, "read"); }},
        {"value", "strategy-config value [FILE]", [](Dev& d, Args a) { return config_command(d, a, "value"); }},
        {"fingerprint", "strategy-config fingerprint [FILE]",
         [](Dev& d, Args a) { return config_command(d, a, "fingerprint"); }},
        {"diff", "strategy-config diff FILE_A FILE_B",
         [](Dev& d, Args a) {
             if (a.size() != 2) return usage(d, "records", Command{"diff", "strategy-config diff FILE_A FILE_B", nullptr});
             auto ta = read_input(d, a[0]);
             if (!ta) return refuse(d, ta.error().message);
             auto tb = read_input(d, a[1]);
             if (!tb) return refuse(d, tb.error().message);
             d.out << text::strings_join(bm::behaviour_diff(stored_config_value(d, *ta), stored_config_value(d, *tb)), ", ")
                   << '\n';
             return kOk;
         }},
    };
    return run_commands(dev, "records strategy-config", commands, args);
}

// Members whose null is a value of its own (absent), not a float written as null.
bool nullable_member(std::string_view key) {
    static constexpr std::string_view kNullable[] = {"robustness",    "costs",          "provenance", "overfit",
                                                     "data_hash",     "cost_share_pct", "psr",        "dsr",
                                                     "min_btl_years", "trials_unknown", "cost_effect", "trust",
                                                     "oos_efficiency_pct", "triple_swap_day"};
    for (auto k : kNullable)
        if (k == key) return true;
    return false;
}

// The path of the first null that stands where a number goes: how a float that was not finite
// was written.
std::optional<std::string> first_null_path(const Json& v, const std::string& path, std::string_view key) {
    if (v.is_null()) return nullable_member(key) ? std::nullopt : std::optional<std::string>(path);
    if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto p = first_null_path(v[i], path + "[" + std::to_string(i) + "]", "")) return p;
    } else if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it)
            if (auto p = first_null_path(it.value(), path.empty() ? it.key() : path + "." + it.key(), it.key())) return p;
    }
    return std::nullopt;
}

int result_command(Dev& dev, Args args, std::string_view what) {
    if (args.size() != 1) {
        dev.err << "usage: corvane-dev records backtest-result " << what << " FILE\n";
        return kUsage;
    }
    auto text = read_input(dev, args[0]);
    if (!text) return refuse(dev, text.error().message);
    auto result = bm::backtest_result_from_json(*text);
    if (!result) {
        dev.err << result.error().message << '\n';
        if (auto parsed = parse_json(*text))
            if (auto path = first_null_path(*parsed, "", ""))
                dev.err << *path << " isn't a finite number (written as null)\n";
        return kRefused;
    }
    if (what == "summary") {
        dev.out << bm::backtest_summary_json(*result) << '\n';
        return kOk;
    }
    dev.out << bm::backtest_result_to_json(*result) << '\n';
    if (auto path = bm::first_non_finite_path(*result)) {
        dev.err << *path << " isn't a finite number\n";
        return kRefused;
    }
    return kOk;
}

int backtest_result(Dev& dev, Args args) {
    static const Command commands[] = {
        {"check", "backtest-result check FILE", [](Dev& d, Args a) { return result_command(d, a, "check"); }},
        {"summary", "backtest-result summary FILE", [](Dev& d, Args a) { return result_command(d, a, "summary"); }},
    };
    return run_commands(dev, "records backtest-result", commands, args);
}

// ---- performance reports over a data folder ----

struct ReportArgs {
    std::optional<std::string> data;
    std::optional<std::vector<std::int64_t>> accounts;
    std::optional<std::int64_t> now, from, to;
    std::optional<std::string> title, generated;
    bool show_money = false, show_account = false;
    std::vector<std::string> filter_text;
};

// The options a command allows (`allowed` lists the names with "--"); none when an option is
// unknown, repeated (besides --filter-text), or its value is missing or not a number.
std::optional<ReportArgs> read_report_args(Args args, std::initializer_list<std::string_view> allowed) {
    ReportArgs r;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return std::nullopt;
        if (name != "--filter-text" && !seen.insert(name).second) return std::nullopt;
        if (name == "--show-money") { r.show_money = true; continue; }
        if (name == "--show-account") { r.show_account = true; continue; }
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string& v = args[++i];
        if (name == "--data") r.data = v;
        else if (name == "--title") r.title = v;
        else if (name == "--generated") r.generated = v;
        else if (name == "--filter-text") r.filter_text.push_back(v);
        else if (name == "--accounts") {
            r.accounts = whole_list(v);
            if (!r.accounts) return std::nullopt;
        } else {
            auto n = whole(v);
            if (!n) return std::nullopt;
            (name == "--now" ? r.now : name == "--from" ? r.from : r.to) = *n;
        }
    }
    if (!r.data) return std::nullopt;
    return r;
}

// history.db of a data folder, read-only and refused at any schema version but this build's.
Result<std::unique_ptr<records::SharedDb>> open_history_read_only(const std::string& dir) {
    const auto path = std::filesystem::path(dir) / "history.db";
    if (!std::filesystem::exists(path)) return fail("There is no history.db in " + dir + ".");
    CORVANE_TRY(db, sql::Db::open(path.string(), false, true));
    if (auto r = db->set_busy_timeout_ms(5000); !r) return std::unexpected(r.error());
    CORVANE_TRY(version, db->query_int("PRAGMA user_version"));
    const std::int64_t at = version->value_or(0);
    if (at != records::latest_schema_version())
        return fail("history.db is at schema version " + std::to_string(at) + "; this build reads version " +
                    std::to_string(records::latest_schema_version()) + ".");
    return std::make_unique<records::SharedDb>(std::move(*db));
}

accounts::AccountScope scope_of(records::SharedDb& shared, const ReportArgs& a) {
    return a.accounts ? accounts::AccountScope::only(*a.accounts) : accounts::reporting_account_scope(shared);
}

void write_trade(JsonWriter& w, const performance::PerformanceTrade& p) {
    w.begin_object();
    performance::write_trade_row_fields(w, p.trade);
    w.field("origin", p.origin).end_object();
}

void write_balances(JsonWriter& w, const performance::ScopeBalances& b) {
    w.begin_object().field("balance", b.balance).field("offset_s", b.offset_s).key("accounts");
    if (!b.accounts) {
        w.null();
    } else {
        w.begin_object();
        for (const auto& [id, a] : *b.accounts) {
            w.key(std::to_string(id))
                .begin_object()
                .field("balance", a.balance)
                .field("offset_s", a.offset_s)
                .field("label", a.label)
                .field("currency", a.currency)
                .key("cash_flows")
                .begin_array();
            for (const auto& f : a.cash_flows)
                w.begin_object().field("time_ms", f.time_ms).field("amount", f.amount).end_object();
            w.end_array().field("legacy", a.legacy).field("from_statement", a.from_statement).end_object();
        }
        w.end_object();
    }
    w.field("currency", b.currency).field("note", b.note).field("now_ms", b.now_ms).end_object();
}

constexpr Command kTradesUsage{"trades", "trades --data DIR [--accounts ID,ID...]", nullptr};
constexpr Command kScopeUsage{"scope", "scope --data DIR [--accounts ID,ID...]", nullptr};
constexpr Command kBalancesUsage{"balances", "balances --data DIR --now MS [--accounts ID,ID...]", nullptr};
constexpr Command kStatsUsage{"stats", "stats --data DIR --now MS [--from MS] [--to MS] [--accounts ID,ID...]", nullptr};
constexpr Command kHtmlUsage{"html",
                             "html --data DIR --now MS --title T --generated G [--from MS] [--to MS] "
                             "[--accounts ID,ID...] [--show-money] [--show-account] [--filter-text LINE]...",
                             nullptr};

int trades(Dev& dev, Args args) {
    auto a = read_report_args(args, {"--data", "--accounts"});
    if (!a) return usage(dev, "records", kTradesUsage);
    auto db = open_history_read_only(*a->data);
    if (!db) return refuse(dev, db.error().message);
    JsonWriter w;
    w.begin_array();
    for (const auto& t : performance::performance_trades(**db, a->accounts)) write_trade(w, t);
    w.end_array();
    dev.out << w.str() << '\n';
    return kOk;
}

int scope(Dev& dev, Args args) {
    auto a = read_report_args(args, {"--data", "--accounts"});
    if (!a) return usage(dev, "records", kScopeUsage);
    auto db = open_history_read_only(*a->data);
    if (!db) return refuse(dev, db.error().message);
    JsonWriter w;
    accounts::write_report_scope(w, accounts::report_scope(**db, scope_of(**db, *a)));
    dev.out << w.str() << '\n';
    return kOk;
}

int balances(Dev& dev, Args args) {
    auto a = read_report_args(args, {"--data", "--accounts", "--now"});
    if (!a || !a->now) return usage(dev, "records", kBalancesUsage);
    auto db = open_history_read_only(*a->data);
    if (!db) return refuse(dev, db.error().message);
    JsonWriter w;
    write_balances(w, performance::scope_balances(**db, scope_of(**db, *a), *a->now));
    dev.out << w.str() << '\n';
    return kOk;
}

// The statistics of the scope's active trades, the selected ones being those closed within the
// period (from inclusive, to exclusive; broker clock), the scope described.
performance::PerformanceStats report_stats(records::SharedDb& shared, const accounts::AccountScope& scope,
                                           const ReportArgs& a) {
    const auto trades = performance::performance_trades(shared, scope.all ? std::nullopt : std::optional(scope.ids));
    std::set<std::int64_t> ids;
    for (const auto& t : trades)
        if ((!a.from || t.trade.close_ms >= *a.from) && (!a.to || t.trade.close_ms < *a.to)) ids.insert(t.trade.id);
    auto stats = performance::performance_breakdowns(trades, ids, a.from, a.to,
                                                     performance::scope_balances(shared, scope, *a.now));
    stats.scope = accounts::report_scope(shared, scope);
    return stats;
}

int stats(Dev& dev, Args args) {
    auto a = read_report_args(args, {"--data", "--accounts", "--now", "--from", "--to"});
    if (!a || !a->now) return usage(dev, "records", kStatsUsage);
    auto db = open_history_read_only(*a->data);
    if (!db) return refuse(dev, db.error().message);
    JsonWriter w;
    performance::write_performance_stats(w, report_stats(**db, scope_of(**db, *a), *a));
    dev.out << w.str() << '\n';
    return kOk;
}

int html(Dev& dev, Args args) {
    auto a = read_report_args(args, {"--data", "--accounts", "--now", "--from", "--to", "--title", "--generated",
                                     "--show-money", "--show-account", "--filter-text"});
    if (!a || !a->now || !a->title || !a->generated) return usage(dev, "records", kHtmlUsage);
    auto db = open_history_read_only(*a->data);
    if (!db) return refuse(dev, db.error().message);
    auto& shared = **db;
    const auto scope = scope_of(shared, *a);
    auto stats = report_stats(shared, scope, *a);
    stats.filter_text = a->filter_text;
    std::optional<accounts::AccountInfo> info;
    if (!scope.all && scope.ids.size() == 1) info = accounts::account_info(shared, scope.ids[0]);
    dev.out << performance_report::performance_report_html(
        stats, performance_report::ReportOptions{*a->title, a->show_money, a->show_account}, info, *a->generated);
    return kOk;
}

}  // namespace

int area_records(Dev& dev, Args args) {
    static const Command own[] = {
        {"strategy-config", "strategy-config read|value|fingerprint|diff ...", &strategy_config},
        {"backtest-result", "backtest-result check|summary FILE", &backtest_result},
        {"trades", kTradesUsage.usage, &trades},
        {"scope", kScopeUsage.usage, &scope},
        {"balances", kBalancesUsage.usage, &balances},
        {"stats", kStatsUsage.usage, &stats},
        {"html", kHtmlUsage.usage, &html},
    };
    static const std::vector<Command> commands = [] {
        std::vector<Command> all(std::begin(own), std::end(own));
        for (const auto& c : records_exec_commands()) all.push_back(c);
        for (const auto& c : records_identity_commands()) all.push_back(c);
        for (const auto& c : records_compare_commands()) all.push_back(c);
        return all;
    }();
    return run_commands(dev, "records", commands, args);
}

}  // namespace corvane::dev
