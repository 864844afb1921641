// corvane-dev records: execution quality over a data folder's history.db (and trading.db), compact
// JSON on standard output. Times are UTC epoch ms; --now is the current time of the run.
//   records exec-index --data DIR                         the execution index
//   records exec-measures --data DIR --now MS [--since MS]  per-trade measures (broker clock)
//   records order-rows --data DIR --engine-db FILE [--from MS] [--to MS] [--accounts ID,ID...]
//   records swap-facts --data DIR --now MS                closed trades of 30 days with point values
//   records fill-summary --data DIR --since MS            the slippage sentence of the fills
//   records rule-keeping --data DIR --since MS            rule keeping of trades with a pre-trade check
//   records spread-profile --data DIR --symbol S --now MS
//   records cost-drift --data DIR --now MS   the drift list (findings, the favourable ones first)
//   records swap-drift --data DIR --now MS   {"findings":[...],"notes":[...]}
//   records exec-breakdown --data DIR --now MS ROWS.json   the report over rows in the form
//       {"trades":[measures as exec-measures prints them],"orders":[as order-rows prints them],
//        "notes":[],"order_notes":[],"from_ms":null,"to_ms":null}
//   records order-journal ROWS.json          the orders CSV of the same rows (or of a bare array)
// Writing, under the data folder's single-instance claim (refused while corvane runs on it):
//   records spread-sample --data DIR --symbol S --at MS --spread X
//   records trade-fill --data DIR FILE        {"ticket","at_ms","symbol","side","expected","price",
//                                             "slip_points","spread_points"?,"account_id"?}
//   records pretrade-check --data DIR FILE    {"at_ms","ticket","symbol","side","account_id"?,
//                                             "items":[{"id","rule","state","detail"}]}
//   records mood --data DIR --at MS --mood M [--note N]
#include "tools/corvane_dev/records_exec.hpp"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "agents/exec_quality/exec_index.hpp"
#include "agents/exec_quality/drift.hpp"
#include "agents/exec_quality/fills.hpp"
#include "agents/exec_quality/measures.hpp"
#include "agents/exec_quality/order_journal.hpp"
#include "agents/exec_quality/order_rows.hpp"
#include "agents/exec_quality/report.hpp"
#include "agents/exec_quality/spread_samples.hpp"
#include "agents/exec_quality/swap.hpp"
#include "agents/performance/trades.hpp"
#include "agents/records/attribution.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/query.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/wire/order_reply.hpp"

namespace corvane::dev {

std::optional<Options> options(Args args, std::initializer_list<std::string_view> allowed, std::vector<std::string>* rest,
                               std::initializer_list<std::string_view> flags) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (!name.starts_with("--")) {
            if (!rest) return std::nullopt;
            rest->push_back(name);
            continue;
        }
        if (o.contains(name)) return std::nullopt;
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            o[name] = "";
            continue;
        }
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return std::nullopt;
        if (i + 1 >= args.size()) return std::nullopt;
        o[name] = args[++i];
    }
    return o;
}

std::optional<std::int64_t> whole(std::string_view s) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::vector<std::int64_t>> whole_list(std::string_view text) {
    std::vector<std::int64_t> ids;
    for (;;) {
        const auto comma = text.find(',');
        auto id = whole(text.substr(0, comma));
        if (!id) return std::nullopt;
        ids.push_back(*id);
        if (comma == std::string_view::npos) return ids;
        text.remove_prefix(comma + 1);
    }
}

std::optional<std::int64_t> number(const Options& o, std::string_view name) {
    auto it = o.find(name);
    if (it == o.end()) return std::nullopt;
    return whole(it->second);
}

std::optional<double> real(const Options& o, std::string_view name) {
    auto it = o.find(name);
    if (it == o.end()) return std::nullopt;
    return text::read_decimal(it->second);
}

Result<std::unique_ptr<records::SharedDb>> open_folder(const std::string& dir) {
    CORVANE_TRY(db, records::open_history_db(std::filesystem::path(dir) / "history.db"));
    return std::make_unique<records::SharedDb>(std::move(*db));
}

Result<std::unique_ptr<shell::InstanceGuard>> claim_folder(const std::string& dir) {
    const std::filesystem::path path(dir);
    auto claim = shell::claim_instance(path, shell::instance_runtime_dir(path), [] {}, std::chrono::seconds(2));
    if (!claim) return std::unexpected(claim.error());
    if (!claim->guard) return fail(std::string(kFolderInUse));
    return std::move(claim->guard);
}

namespace {

namespace eq = exec_quality;

constexpr std::int64_t kThirtyDaysMs = 2'592'000'000;

template <class T>
void opt(JsonWriter& w, std::string_view key, const std::optional<T>& v) {
    w.key(key);
    if (v) w.value(*v);
    else w.null();
}

void write_execution(JsonWriter& w, const eq::TradeExecution& x) {
    w.begin_object();
    opt(w, "point", x.point);
    opt(w, "money_per_point", x.money_per_point);
    opt(w, "entry_spread", x.entry_spread);
    opt(w, "exit_spread", x.exit_spread);
    opt(w, "entry_slip", x.entry_slip);
    opt(w, "stop_slip", x.stop_slip);
    opt(w, "exit_level", x.exit_level);
    opt(w, "exit_slip", x.exit_slip);
    opt(w, "exit_slip_money", x.exit_slip_money);
    opt(w, "idea_shortfall", x.idea_shortfall);
    opt(w, "spread_cost", x.spread_cost);
    opt(w, "slippage_cost", x.slippage_cost);
    w.field("account_label", x.account_label).field("symbol", x.symbol).field("side", x.side);
    w.field("strategy_key", x.strategy_key).field("strategy_label", x.strategy_label).field("source", x.source);
    w.field("order_type", x.order_type).field("spread_source", x.spread_source);
    w.field("exit_spread_source", x.exit_spread_source).field("exit_kind", x.exit_kind);
    w.field("exit_level_source", x.exit_level_source);
    opt(w, "session", x.session);
    w.field("trade_id", x.trade_id).field("account_id", x.account_id).field("ticket", x.ticket).field("lots", x.lots);
    w.field("open_ms", x.open_ms).field("close_ms", x.close_ms).field("net", x.net);
    w.field("commission", x.commission).field("swap", x.swap).field("costs", x.costs).field("gross", x.gross);
    w.field("money_missing", x.money_missing);
    w.end_object();
}

void write_order(JsonWriter& w, const eq::OrderRow& o) {
    w.begin_object();
    opt(w, "account_id", o.account_id);
    opt(w, "ref_id", o.ref_id);
    opt(w, "latency_ms", o.latency_ms);
    opt(w, "filled_lots", o.filled_lots);
    opt(w, "remaining_lots", o.remaining_lots);
    w.field("command_id", o.command_id).field("source_key", o.source_key).field("order_type", o.order_type);
    w.field("account_label", o.account_label).field("session", o.session).field("strategy_key", o.strategy_key);
    w.field("strategy_label", o.strategy_label).field("state", o.state).field("outcome", o.outcome);
    w.field("reason", o.reason);
    opt(w, "symbol", o.symbol);
    opt(w, "side", o.side);
    opt(w, "strategy_kind", o.strategy_kind);
    opt(w, "fill_state", o.fill_state);
    w.field("sent_ms", o.sent_ms);
    w.end_object();
}

constexpr Command kIndexUsage{"exec-index", "exec-index --data DIR", nullptr};
constexpr Command kMeasuresUsage{"exec-measures", "exec-measures --data DIR --now MS [--since MS]", nullptr};
constexpr Command kOrdersUsage{"order-rows",
                               "order-rows --data DIR --engine-db FILE [--from MS] [--to MS] [--accounts ID,ID...]",
                               nullptr};
constexpr Command kSwapUsage{"swap-facts", "swap-facts --data DIR --now MS", nullptr};
constexpr Command kFillSummaryUsage{"fill-summary", "fill-summary --data DIR --since MS", nullptr};
constexpr Command kRuleKeepingUsage{"rule-keeping", "rule-keeping --data DIR --since MS", nullptr};
constexpr Command kProfileUsage{"spread-profile", "spread-profile --data DIR --symbol S --now MS", nullptr};
constexpr Command kSampleUsage{"spread-sample", "spread-sample --data DIR --symbol S --at MS --spread X", nullptr};
constexpr Command kFillUsage{"trade-fill", "trade-fill --data DIR FILE", nullptr};
constexpr Command kCheckUsage{"pretrade-check", "pretrade-check --data DIR FILE", nullptr};
constexpr Command kMoodUsage{"mood", "mood --data DIR --at MS --mood M [--note N]", nullptr};

int exec_index(Dev& dev, Args args) {
    auto o = options(args, {"--data"}, nullptr);
    if (!o || !o->contains("--data")) return usage(dev, "records", kIndexUsage);
    auto db = open_folder(o->at("--data"));
    if (!db) return refuse(dev, db.error().message);
    const auto ix = eq::load_exec_index(**db);
    JsonWriter w;
    w.begin_object();
    w.key("fills_by_ticket").begin_object();
    for (const auto& [t, list] : ix.fills_by_ticket) {
        w.key(std::to_string(t)).begin_array();
        for (const auto& f : list) {
            w.begin_object();
            opt(w, "account_id", f.account_id);
            opt(w, "spread_points", f.spread_points);
            opt(w, "slip_points", f.slip_points);
            w.field("price_offset", f.price_offset).end_object();
        }
        w.end_array();
    }
    w.end_object().key("proposal_fills_by_ticket").begin_object();
    for (const auto& [t, list] : ix.proposal_fills_by_ticket) {
        w.key(std::to_string(t)).begin_array();
        for (const auto& p : list) {
            w.begin_object();
            opt(w, "account_id", p.account_id);
            opt(w, "slippage_points", p.slippage_points);
            opt(w, "exec_spread_points", p.exec_spread_points);
            opt(w, "shortfall_points", p.shortfall_points);
            opt(w, "fill_vs_entry", p.fill_vs_entry);
            w.field("model", p.model).end_object();
        }
        w.end_array();
    }
    w.end_object().key("proposal_models").begin_object();
    for (const auto& [id, m] : ix.proposal_models) w.field(std::to_string(id), m);
    w.end_object().key("piece_open_tickets").begin_object();
    for (const auto& [id, t] : ix.piece_open_tickets) w.field(std::to_string(id), t);
    w.end_object().key("rule_points").begin_object();
    for (const auto& [t, p] : ix.rule_points) w.field(std::to_string(t), p);
    w.end_object().key("symbol_digits").begin_object();
    for (const auto& [s, d] : ix.symbol_digits) w.field(s, d);
    w.end_object().key("spread_averages").begin_array();
    for (const auto& [k, a] : ix.spread_averages)
        w.begin_object().field("symbol", k.first).field("how", k.second).field("n", a.n).field("avg", a.avg).end_object();
    w.end_array().key("intents_by_command").begin_object();
    for (const auto& [c, i] : ix.intents_by_command) {
        w.key(c).begin_object();
        opt(w, "account_id", i.account_id);
        opt(w, "proposal_id", i.proposal_id);
        opt(w, "ref_id", i.ref_id);
        opt(w, "plan_id", i.plan_id);
        w.field("none_planned", i.none_planned).end_object();
    }
    w.end_object().key("account_names").begin_object();
    for (const auto& [id, n] : ix.account_names)
        w.key(std::to_string(id)).begin_array().value(n.first).value(n.second).end_array();
    w.end_object().key("accounts_by_login").begin_object();
    for (const auto& [login, ids] : ix.accounts_by_login) {
        w.key(login).begin_array();
        for (auto id : ids) w.value(id);
        w.end_array();
    }
    w.end_object().key("exit_requests_by_ticket").begin_object();
    for (const auto& [t, list] : ix.exit_requests_by_ticket) {
        w.key(std::to_string(t)).begin_array();
        for (const auto& r : list) {
            w.begin_object();
            opt(w, "account_id", r.account_id);
            w.field("kind", r.kind).field("lots", r.lots).field("requested", r.requested);
            opt(w, "point", r.point);
            w.field("sent_ms", r.sent_ms).end_object();
        }
        w.end_array();
    }
    w.end_object().key("trade_positions").begin_object();
    for (const auto& [id, p] : ix.trade_positions) w.field(std::to_string(id), p);
    w.end_object();
    opt(w, "read_error", ix.read_error);
    w.end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int exec_measures(Dev& dev, Args args) {
    auto o = options(args, {"--data", "--now", "--since"}, nullptr);
    if (!o || !o->contains("--data") || !number(*o, "--now")) return usage(dev, "records", kMeasuresUsage);
    auto db = open_folder(o->at("--data"));
    if (!db) return refuse(dev, db.error().message);
    auto& shared = **db;
    const auto clock = trade_filter::build_filter_context(shared, "", std::nullopt, *number(*o, "--now"));
    const auto ix = eq::load_exec_index(shared);
    records::TradeStrategyLinks links;
    {
        auto g = shared.lock();
        if (auto l = records::load_trade_strategy_links(g.db())) links = std::move(*l);
    }
    const auto models = performance::executed_proposal_models(shared);
    static const sql::SqlText kClause = sql::SqlText("t.close_ms >= ?1 AND ") + performance::active_trade();
    const auto trades =
        performance::report_trades(shared, kClause, {number(*o, "--since").value_or(INT64_MIN), std::int64_t{-1}});
    JsonWriter w;
    w.begin_array();
    for (const auto& t : trades)
        write_execution(w, eq::measure_trade_execution(t, t.source.empty() ? "manual" : t.source, ix, links, clock,
                                                       models, {}));
    w.end_array();
    dev.out << w.str() << '\n';
    return kOk;
}

int order_rows(Dev& dev, Args args) {
    auto o = options(args, {"--data", "--engine-db", "--from", "--to", "--accounts"}, nullptr);
    if (!o || !o->contains("--data") || !o->contains("--engine-db")) return usage(dev, "records", kOrdersUsage);
    auto db = open_folder(o->at("--data"));
    if (!db) return refuse(dev, db.error().message);
    auto engine_db = sql::Db::open(o->at("--engine-db"), false, true);
    if (!engine_db) return refuse(dev, engine_db.error().message);
    std::optional<std::vector<std::int64_t>> accounts;
    if (auto it = o->find("--accounts"); it != o->end()) {
        accounts = whole_list(it->second);
        if (!accounts) return usage(dev, "records", kOrdersUsage);
    }
    auto& shared = **db;
    const auto clock = trade_filter::build_filter_context(shared, "", accounts, 0);
    const auto ix = eq::load_exec_index(shared);
    records::TradeStrategyLinks links;
    {
        auto g = shared.lock();
        if (auto l = records::load_trade_strategy_links(g.db())) links = std::move(*l);
    }
    eq::OrderContext cx;
    cx.index = &ix;
    cx.links = &links;
    cx.clock = &clock;
    cx.from_ms = number(*o, "--from");
    cx.to_ms = number(*o, "--to");
    cx.read_reply = engine::order_reply_of;
    auto commands = engine::commands_in_period(*engine_db, std::nullopt, std::nullopt, 20'000);
    if (!commands) return refuse(dev, "database error: " + commands.error().message);
    JsonWriter w;
    w.begin_array();
    for (const auto& c : *commands)
        if (auto row = eq::order_row_next(engine::engine_command_of(c), cx)) write_order(w, *row);
    w.end_array();
    dev.out << w.str() << '\n';
    return kOk;
}

int swap_facts(Dev& dev, Args args) {
    auto o = options(args, {"--data", "--now"}, nullptr);
    if (!o || !o->contains("--data") || !number(*o, "--now")) return usage(dev, "records", kSwapUsage);
    auto db = open_folder(o->at("--data"));
    if (!db) return refuse(dev, db.error().message);
    JsonWriter w;
    w.begin_array();
    for (const auto& f : eq::trades_with_point_values(**db, *number(*o, "--now") - kThirtyDaysMs)) {
        w.begin_object();
        opt(w, "money_per_point", f.money_per_point);
        w.field("symbol", f.symbol).field("side", f.side).field("swap", f.swap).field("open_ms", f.open_ms);
        w.field("close_ms", f.close_ms).field("charged_nights", eq::charged_nights(f.open_ms, f.close_ms, 2));
        w.end_object();
    }
    w.end_array();
    dev.out << w.str() << '\n';
    return kOk;
}

int fill_summary(Dev& dev, Args args) {
    auto o = options(args, {"--data", "--since"}, nullptr);
    if (!o || !o->contains("--data") || !number(*o, "--since")) return usage(dev, "records", kFillSummaryUsage);
    auto db = open_folder(o->at("--data"));
    if (!db) return refuse(dev, db.error().message);
    JsonWriter w;
    w.value(eq::slippage_summary_text(eq::recent_trade_fills(**db, *number(*o, "--since"))));
    dev.out << w.str() << '\n';
    return kOk;
}

int rule_keeping(Dev& dev, Args args) {
    auto o = options(args, {"--data", "--since"}, nullptr);
    if (!o || !o->contains("--data") || !number(*o, "--since")) return usage(dev, "records", kRuleKeepingUsage);
    auto db = open_folder(o->at("--data"));
    if (!db) return refuse(dev, db.error().message);
    const std::int64_t since = *number(*o, "--since");
    static const sql::SqlText kClause = sql::SqlText("t.close_ms >= ?1 AND ") + performance::active_trade();
    const auto trades = performance::report_trades(**db, kClause, {since, std::int64_t{-1}});
    const auto stats = eq::rule_keeping_stats(trades, eq::recent_pretrade_checks(**db, since));
    JsonWriter w;
    w.begin_object().key("broken_rules").begin_array();
    for (const auto& b : stats.broken_rules)
        w.begin_object().field("rule", b.rule).field("count", b.count).field("net", b.net).end_object();
    w.end_array().field("kept_net", stats.kept_net).field("broken_net", stats.broken_net);
    w.field("kept_trades", stats.kept_trades).field("kept_wins", stats.kept_wins);
    w.field("broken_trades", stats.broken_trades).field("broken_wins", stats.broken_wins);
    w.field("text", eq::rule_keeping_text(stats)).end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int spread_profile(Dev& dev, Args args) {
    auto o = options(args, {"--data", "--symbol", "--now"}, nullptr);
    if (!o || !o->contains("--data") || !o->contains("--symbol") || !number(*o, "--now"))
        return usage(dev, "records", kProfileUsage);
    auto db = open_folder(o->at("--data"));
    if (!db) return refuse(dev, db.error().message);
    auto p = eq::read_spread_profile(**db, o->at("--symbol"), *number(*o, "--now"));
    if (!p) return refuse(dev, p.error().message);
    dev.out << eq::spread_profile_json(*p) << '\n';
    return kOk;
}

int spread_sample(Dev& dev, Args args) {
    auto o = options(args, {"--data", "--symbol", "--at", "--spread"}, nullptr);
    if (!o || !o->contains("--data") || !o->contains("--symbol") || !number(*o, "--at") || !real(*o, "--spread"))
        return usage(dev, "records", kSampleUsage);
    return with_claim(dev, o->at("--data"), [&](records::SharedDb& shared) {
        eq::record_spread_sample(shared, o->at("--symbol"), *number(*o, "--at"), *real(*o, "--spread"));
        return kOk;
    });
}

Result<Json> json_file(Dev& dev, const std::string& path) {
    CORVANE_TRY(text, read_input(dev, path));
    return parse_json(*text);
}

int trade_fill(Dev& dev, Args args) {
    std::vector<std::string> rest;
    auto o = options(args, {"--data"}, &rest);
    if (!o || !o->contains("--data") || rest.size() != 1) return usage(dev, "records", kFillUsage);
    auto v = json_file(dev, rest[0]);
    if (!v || !v->is_object()) return refuse(dev, v ? "a fill is a JSON object" : v.error().message);
    eq::TradeFill f;
    try {
        f.ticket = v->at("ticket").get<std::int64_t>();
        f.at_ms = v->at("at_ms").get<std::int64_t>();
        f.symbol = v->at("symbol").get<std::string>();
        f.side = v->at("side").get<std::string>();
        auto num = [&](const char* k) {
            const Json& x = v->at(k);
            return x.is_null() ? std::nan("") : x.get<double>();
        };
        f.expected = num("expected");
        f.price = num("price");
        f.slip_points = num("slip_points");
        if (v->contains("spread_points") && !(*v)["spread_points"].is_null())
            f.spread_points = (*v)["spread_points"].get<double>();
        if (v->contains("account_id") && !(*v)["account_id"].is_null())
            f.account_id = (*v)["account_id"].get<std::int64_t>();
    } catch (const std::exception& e) {
        return refuse(dev, std::string("the fill doesn't read: ") + e.what());
    }
    return with_claim(dev, o->at("--data"), [&](records::SharedDb& shared) {
        auto r = eq::record_trade_fill(shared, f);
        if (!r) return refuse(dev, r.error().message);
        return kOk;
    });
}

int pretrade_check(Dev& dev, Args args) {
    std::vector<std::string> rest;
    auto o = options(args, {"--data"}, &rest);
    if (!o || !o->contains("--data") || rest.size() != 1) return usage(dev, "records", kCheckUsage);
    auto v = json_file(dev, rest[0]);
    if (!v || !v->is_object()) return refuse(dev, v ? "a check is a JSON object" : v.error().message);
    std::int64_t at = 0, ticket = 0;
    std::optional<std::int64_t> account;
    std::string symbol, side;
    std::vector<records::CheckItem> items;
    try {
        at = v->at("at_ms").get<std::int64_t>();
        ticket = v->at("ticket").get<std::int64_t>();
        symbol = v->at("symbol").get<std::string>();
        side = v->at("side").get<std::string>();
        if (v->contains("account_id") && !(*v)["account_id"].is_null()) account = (*v)["account_id"].get<std::int64_t>();
        for (const auto& i : v->value("items", Json::array()))
            items.push_back(records::CheckItem{i.at("id").get<std::string>(), i.at("rule").get<std::string>(),
                                               i.at("state").get<std::string>(), i.value("detail", std::string())});
    } catch (const std::exception& e) {
        return refuse(dev, std::string("the check doesn't read: ") + e.what());
    }
    return with_claim(dev, o->at("--data"), [&](records::SharedDb& shared) {
        auto id = eq::record_pretrade_check(shared, at, ticket, account, symbol, side, items);
        if (!id) return refuse(dev, id.error().message);
        dev.out << *id << '\n';
        return kOk;
    });
}

int mood(Dev& dev, Args args) {
    auto o = options(args, {"--data", "--at", "--mood", "--note"}, nullptr);
    if (!o || !o->contains("--data") || !number(*o, "--at") || !o->contains("--mood"))
        return usage(dev, "records", kMoodUsage);
    return with_claim(dev, o->at("--data"), [&](records::SharedDb& shared) {
        auto id = eq::record_mood(shared, *number(*o, "--at"), o->at("--mood"),
                                  o->contains("--note") ? o->at("--note") : std::string());
        if (!id) return refuse(dev, id.error().message);
        dev.out << *id << '\n';
        return kOk;
    });
}


constexpr Command kCostDriftUsage{"cost-drift", "cost-drift --data DIR --now MS", nullptr};
constexpr Command kSwapDriftUsage{"swap-drift", "swap-drift --data DIR --now MS", nullptr};
constexpr Command kBreakdownUsage{"exec-breakdown", "exec-breakdown --data DIR --now MS ROWS.json", nullptr};
constexpr Command kJournalUsage{"order-journal", "order-journal ROWS.json", nullptr};

int cost_drift(Dev& dev, Args args) {
    auto o = options(args, {"--data", "--now"}, nullptr);
    if (!o || !o->contains("--data") || !number(*o, "--now")) return usage(dev, "records", kCostDriftUsage);
    auto db = open_folder(o->at("--data"));
    if (!db) return refuse(dev, db.error().message);
    const auto clock = trade_filter::build_filter_context(**db, "", std::nullopt, *number(*o, "--now"));
    JsonWriter w;
    w.begin_array();
    for (const auto& d : eq::cost_drift(**db, clock, *number(*o, "--now"))) eq::write_cost_drift(w, d);
    w.end_array();
    dev.out << w.str() << '\n';
    return kOk;
}

int swap_drift(Dev& dev, Args args) {
    auto o = options(args, {"--data", "--now"}, nullptr);
    if (!o || !o->contains("--data") || !number(*o, "--now")) return usage(dev, "records", kSwapDriftUsage);
    auto db = open_folder(o->at("--data"));
    if (!db) return refuse(dev, db.error().message);
    const auto got = eq::swap_drift(**db, *number(*o, "--now"));
    JsonWriter w;
    w.begin_object().key("findings").begin_array();
    for (const auto& d : got.findings) eq::write_cost_drift(w, d);
    w.end_array().key("notes").strings(got.notes).end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

// Rows as exec-measures and order-rows print them; a missing key keeps its empty value.
template <class T>
void take(const Json& j, const char* key, T& out) {
    if (j.contains(key) && !j[key].is_null()) out = j[key].get<T>();
}
template <class T>
void take(const Json& j, const char* key, std::optional<T>& out) {
    if (j.contains(key) && !j[key].is_null()) out = j[key].get<T>();
}

eq::TradeExecution execution_of(const Json& j) {
    eq::TradeExecution x;
    take(j, "point", x.point);
    take(j, "money_per_point", x.money_per_point);
    take(j, "entry_spread", x.entry_spread);
    take(j, "exit_spread", x.exit_spread);
    take(j, "entry_slip", x.entry_slip);
    take(j, "stop_slip", x.stop_slip);
    take(j, "exit_level", x.exit_level);
    take(j, "exit_slip", x.exit_slip);
    take(j, "exit_slip_money", x.exit_slip_money);
    take(j, "idea_shortfall", x.idea_shortfall);
    take(j, "spread_cost", x.spread_cost);
    take(j, "slippage_cost", x.slippage_cost);
    take(j, "account_label", x.account_label);
    take(j, "symbol", x.symbol);
    take(j, "side", x.side);
    take(j, "strategy_key", x.strategy_key);
    take(j, "strategy_label", x.strategy_label);
    take(j, "source", x.source);
    take(j, "order_type", x.order_type);
    take(j, "spread_source", x.spread_source);
    take(j, "exit_spread_source", x.exit_spread_source);
    take(j, "exit_kind", x.exit_kind);
    take(j, "exit_level_source", x.exit_level_source);
    take(j, "session", x.session);
    take(j, "trade_id", x.trade_id);
    take(j, "account_id", x.account_id);
    take(j, "ticket", x.ticket);
    take(j, "lots", x.lots);
    take(j, "open_ms", x.open_ms);
    take(j, "close_ms", x.close_ms);
    take(j, "net", x.net);
    take(j, "commission", x.commission);
    take(j, "swap", x.swap);
    take(j, "costs", x.costs);
    take(j, "gross", x.gross);
    take(j, "money_missing", x.money_missing);
    return x;
}

eq::OrderRow order_of(const Json& j) {
    eq::OrderRow o;
    take(j, "account_id", o.account_id);
    take(j, "ref_id", o.ref_id);
    take(j, "latency_ms", o.latency_ms);
    take(j, "filled_lots", o.filled_lots);
    take(j, "remaining_lots", o.remaining_lots);
    take(j, "command_id", o.command_id);
    take(j, "source_key", o.source_key);
    take(j, "order_type", o.order_type);
    take(j, "account_label", o.account_label);
    take(j, "session", o.session);
    take(j, "strategy_key", o.strategy_key);
    take(j, "strategy_label", o.strategy_label);
    take(j, "state", o.state);
    take(j, "outcome", o.outcome);
    take(j, "reason", o.reason);
    take(j, "symbol", o.symbol);
    take(j, "side", o.side);
    take(j, "strategy_kind", o.strategy_kind);
    take(j, "fill_state", o.fill_state);
    take(j, "sent_ms", o.sent_ms);
    return o;
}

Result<eq::ExecQualityRows> rows_file(Dev& dev, const std::string& path) {
    CORVANE_TRY(j, json_file(dev, path));
    eq::ExecQualityRows rows;
    try {
        if (j->is_array()) {
            for (const auto& o : *j) rows.orders.push_back(order_of(o));
            return rows;
        }
        if (!j->is_object()) return fail("the rows are a JSON object or an array of orders");
        for (const auto& t : j->value("trades", Json::array())) rows.trades.push_back(execution_of(t));
        for (const auto& o : j->value("orders", Json::array())) rows.orders.push_back(order_of(o));
        take(*j, "notes", rows.notes);
        take(*j, "order_notes", rows.order_notes);
        take(*j, "from_ms", rows.from_ms);
        take(*j, "to_ms", rows.to_ms);
        take(*j, "orders_truncated", rows.orders_truncated);
    } catch (const std::exception& e) {
        return fail(std::string("the rows don't read: ") + e.what());
    }
    return rows;
}

int exec_breakdown(Dev& dev, Args args) {
    std::vector<std::string> rest;
    auto o = options(args, {"--data", "--now"}, &rest);
    if (!o || !o->contains("--data") || !number(*o, "--now") || rest.size() != 1)
        return usage(dev, "records", kBreakdownUsage);
    auto rows = rows_file(dev, rest[0]);
    if (!rows) return refuse(dev, rows.error().message);
    auto db = open_folder(o->at("--data"));
    if (!db) return refuse(dev, db.error().message);
    const std::int64_t now = *number(*o, "--now");
    const auto clock = trade_filter::build_filter_context(**db, "", std::nullopt, now);
    const bool truncated = rows->orders_truncated;
    auto report = eq::exec_quality_breakdown(**db, {}, clock, std::move(*rows), now);
    if (truncated) {
        report.orders_truncated = true;
        report.order_notes.push_back(eq::orders_truncated_note(20'000));
    }
    dev.out << eq::exec_quality_report_json(report) << '\n';
    return kOk;
}

int order_journal(Dev& dev, Args args) {
    if (args.size() != 1) return usage(dev, "records", kJournalUsage);
    auto rows = rows_file(dev, args[0]);
    if (!rows) return refuse(dev, rows.error().message);
    dev.out << eq::order_journal_csv(rows->orders);
    return kOk;
}

}  // namespace

std::span<const Command> records_exec_commands() {
    static const Command commands[] = {
        {kIndexUsage.name, kIndexUsage.usage, &exec_index},
        {kMeasuresUsage.name, kMeasuresUsage.usage, &exec_measures},
        {kOrdersUsage.name, kOrdersUsage.usage, &order_rows},
        {kSwapUsage.name, kSwapUsage.usage, &swap_facts},
        {kFillSummaryUsage.name, kFillSummaryUsage.usage, &fill_summary},
        {kRuleKeepingUsage.name, kRuleKeepingUsage.usage, &rule_keeping},
        {kProfileUsage.name, kProfileUsage.usage, &spread_profile},
        {kSampleUsage.name, kSampleUsage.usage, &spread_sample},
        {kFillUsage.name, kFillUsage.usage, &trade_fill},
        {kCheckUsage.name, kCheckUsage.usage, &pretrade_check},
        {kMoodUsage.name, kMoodUsage.usage, &mood},
        {kCostDriftUsage.name, kCostDriftUsage.usage, &cost_drift},
        {kSwapDriftUsage.name, kSwapDriftUsage.usage, &swap_drift},
        {kBreakdownUsage.name, kBreakdownUsage.usage, &exec_breakdown},
        {kJournalUsage.name, kJournalUsage.usage, &order_journal},
    };
    return commands;
}

}  // namespace corvane::dev
