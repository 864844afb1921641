// corvane-dev lab: the strategy lab's data layer as the application reads it. Commands that read the
// records database open DATA_DIR/history.db as `corvane` does (--data-dir, else $CORVANE_DATA_DIR,
// else the default folder) and only read it, except `seed`.
//   lab price-text FILE --tf TF          the price text of a prices file (JSON, see below)
//   lab data-hash FILE --tf TF           its data fingerprint
//   lab package --kind K --id N [--text] a stored package: header and counts, or its price text
//   lab resample --period S FILE         bars aggregated into buckets of S seconds
//   lab compare --kind K --id N --symbol S   a stored package against the bars stored now
//   lab wf-spec TEXT                     a walk-forward specification read and written back
//   lab wf-list [--limit N]              the walk-forward list (100 by default)
//   lab holdout --id N                   one walk-forward's holdout account
//   lab runs [--limit N]                 the saved runs list (100 by default)
//   lab seed                             saved runs, packages, walk-forwards, holdout looks and bars
//   lab seed --strategy                  rules, deleted rules, versions, baselines, references, runs and
//                                        walk-forwards tied to them, lifecycle and criteria rows, shadow
//                                        runs with lanes, trades and gaps, closed trades with entries and
//                                        accounts (the strategy page's records)
//   lab shadows                          every shadow run with its summary
//   lab gate --key K                     the deployment gate and its note for a strategy key
//   lab criteria --key K                 the frozen promotion criteria of a key, newest first
//   lab evidence --versions IDS          the evidence ladders of rule versions (IDS: 1,2,3)
//   lab changes OLD NEW                  the behaviour changes between two strategy configs (JSON)
//   lab deployments --rule N             a rule's deployment segments and its unversioned records
//   lab attribution --kind K --source S  the closed-trade attribution of a strategy source
//   lab rule-page --id N                 the strategy page of a rule
//
// A prices file is a JSON object {"digits":5,"bars":[[time,o,h,l,c,v],...],"extra":{"H4":[...]},
// "funds":[[t,a,b],...],"rates":[[t,v],...]} (every key optional), or a bare array of bars.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "agents/backtest/package/compare.hpp"
#include "agents/backtest/package/lab_fixture.hpp"
#include "agents/backtest/package/package.hpp"
#include "agents/backtest/package/price_text.hpp"
#include "agents/backtest/runs/runs_list.hpp"
#include "agents/backtest/walk_forward/list.hpp"
#include "agents/backtest/walk_forward/records.hpp"
#include "agents/backtest_model/result.hpp"
#include "agents/lifecycle/criteria.hpp"
#include "agents/lifecycle/lifecycle.hpp"
#include "agents/shadow/shadow.hpp"
#include "agents/strategy_page/page.hpp"
#include "agents/strategy_page/page_fixture.hpp"
#include "agents/strategy_page/rule_records.hpp"
#include "agents/market/resample.hpp"
#include "agents/market/store.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/entry/options.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

// --name VALUE options and positional words, in order.
struct Options {
    std::vector<std::pair<std::string, std::string>> named;
    std::vector<std::string> flags;
    std::vector<std::string> words;
    const std::string* get(std::string_view name) const {
        for (const auto& [k, v] : named)
            if (k == name) return &v;
        return nullptr;
    }
    bool has(std::string_view flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

// Splits args; names in `valued` take the next word. False on a valued name without its value.
bool parse_options(Args args, std::initializer_list<std::string_view> valued, std::initializer_list<std::string_view> bare,
                   Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (std::find(valued.begin(), valued.end(), a) != valued.end()) {
            if (i + 1 >= args.size()) return false;
            o.named.emplace_back(a, args[++i]);
        } else if (std::find(bare.begin(), bare.end(), a) != bare.end()) {
            o.flags.push_back(a);
        } else if (a.starts_with("--")) {
            return false;
        } else {
            o.words.push_back(a);
        }
    }
    return true;
}

std::optional<std::int64_t> whole_number(const std::string* text) {
    if (!text) return std::nullopt;
    auto v = text::read_decimal(*text);
    if (!v || *v != std::floor(*v) || std::abs(*v) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

Result<market::Bar> bar_from_json(const Json& j) {
    if (j.is_array() && j.size() == 6 && j[0].is_string()) {
        market::Bar b;
        b.time = j[0].get<std::string>();
        double* fields[] = {&b.open, &b.high, &b.low, &b.close, &b.volume};
        for (int i = 0; i < 5; ++i) {
            if (!j[i + 1].is_number()) return fail("a bar is [time, open, high, low, close, volume]");
            *fields[i] = j[i + 1].get<double>();
        }
        return b;
    }
    if (j.is_object() && j.contains("time") && j["time"].is_string()) {
        market::Bar b;
        b.time = j["time"].get<std::string>();
        for (auto [key, field] : {std::pair{"open", &b.open}, {"high", &b.high}, {"low", &b.low}, {"close", &b.close},
                                  {"volume", &b.volume}}) {
            if (j.contains(key) && j[key].is_number()) *field = j[key].get<double>();
        }
        return b;
    }
    return fail("a bar is [time, open, high, low, close, volume]");
}

Result<std::vector<market::Bar>> bars_from_json(const Json& j) {
    if (!j.is_array()) return fail("bars must be a JSON array");
    std::vector<market::Bar> out;
    for (const auto& e : j) {
        CORVANE_TRY(b, bar_from_json(e));
        out.push_back(std::move(*b));
    }
    return out;
}

Result<backtest::PriceSet> prices_from_json(const Json& doc) {
    backtest::PriceSet p;
    if (doc.is_array()) {
        CORVANE_TRY(bars, bars_from_json(doc));
        p.bars = std::move(*bars);
        return p;
    }
    if (!doc.is_object()) return fail("a prices file is a JSON object or an array of bars");
    if (doc.contains("digits")) {
        if (!doc["digits"].is_number_unsigned()) return fail("digits must be a whole number");
        p.digits = doc["digits"].get<std::uint32_t>();
    }
    if (doc.contains("bars")) {
        CORVANE_TRY(bars, bars_from_json(doc["bars"]));
        p.bars = std::move(*bars);
    }
    if (doc.contains("extra")) {
        if (!doc["extra"].is_object()) return fail("extra must map timeframes to bars");
        for (auto it = doc["extra"].begin(); it != doc["extra"].end(); ++it) {
            CORVANE_TRY(bars, bars_from_json(it.value()));
            p.extra[it.key()] = std::move(*bars);
        }
    }
    auto rows = [](const Json& list, std::size_t width) -> Result<std::vector<std::vector<double>>> {
        if (!list.is_array()) return fail("funds and rates are arrays of rows");
        std::vector<std::vector<double>> out;
        for (const auto& r : list) {
            if (!r.is_array() || r.size() != width) return fail("a funds row is [t, first, second], a rates row [t, value]");
            std::vector<double> v;
            for (const auto& x : r) {
                if (!x.is_number()) return fail("funds and rates rows hold numbers");
                v.push_back(x.get<double>());
            }
            out.push_back(std::move(v));
        }
        return out;
    };
    if (doc.contains("funds")) {
        CORVANE_TRY(list, rows(doc["funds"], 3));
        for (const auto& r : *list) p.funds.push_back({static_cast<std::int64_t>(r[0]), r[1], r[2]});
    }
    if (doc.contains("rates")) {
        CORVANE_TRY(list, rows(doc["rates"], 2));
        for (const auto& r : *list) p.rates.push_back({static_cast<std::int64_t>(r[0]), r[1]});
    }
    return p;
}

Result<backtest::PriceSet> read_prices_file(Dev& dev, const std::string& path) {
    CORVANE_TRY(text, read_input(dev, path));
    CORVANE_TRY(doc, parse_json(*text));
    return prices_from_json(*doc);
}

// The data folder's history.db, opened as the application opens it. Only `seed` may create it.
Result<std::unique_ptr<records::SharedDb>> open_data(const Options& o, bool create) {
    app::LaunchOptions launch;
    if (auto d = o.get("--data-dir")) launch.data_dir = std::filesystem::path(*d);
    CORVANE_TRY(dir, app::resolve_data_dir(launch));
    const auto path = *dir / "history.db";
    if (!create && !std::filesystem::exists(path)) return fail(fmt::format("there is no history.db in {}", dir->string()));
    if (create) std::filesystem::create_directories(*dir);
    CORVANE_TRY(db, records::open_history_db(path));
    return std::make_unique<records::SharedDb>(std::move(*db));
}

void write_bars(JsonWriter& w, const std::vector<market::Bar>& bars) {
    w.begin_array();
    for (const auto& b : bars) {
        w.begin_array().value(b.time).value(b.open).value(b.high).value(b.low).value(b.close).value(b.volume).end_array();
    }
    w.end_array();
}

int price_text(Dev& dev, Args args) {
    Options o;
    if (!parse_options(args, {"--tf"}, {}, o) || !o.get("--tf") || o.words.size() != 1) {
        dev.err << "usage: corvane-dev lab price-text FILE --tf TF\n";
        return kUsage;
    }
    auto prices = read_prices_file(dev, o.words[0]);
    if (!prices) return refuse(dev, prices.error().message);
    dev.out << backtest::write_package_prices(*prices, *o.get("--tf"));
    return kOk;
}

int data_hash(Dev& dev, Args args) {
    Options o;
    if (!parse_options(args, {"--tf"}, {}, o) || !o.get("--tf") || o.words.size() != 1) {
        dev.err << "usage: corvane-dev lab data-hash FILE --tf TF\n";
        return kUsage;
    }
    auto prices = read_prices_file(dev, o.words[0]);
    if (!prices) return refuse(dev, prices.error().message);
    JsonWriter w;
    w.begin_object().field("data_hash", backtest::prices_data_hash(*prices, *o.get("--tf"))).end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int package(Dev& dev, Args args) {
    Options o;
    std::optional<std::int64_t> id;
    if (parse_options(args, {"--kind", "--id", "--data-dir", "--cap"}, {"--text"}, o)) id = whole_number(o.get("--id"));
    const auto cap = o.get("--cap") ? whole_number(o.get("--cap")) : std::optional<std::int64_t>{0};
    if (!o.get("--kind") || !id || !o.words.empty() || !cap || *cap < 0) {
        dev.err << "usage: corvane-dev lab package --kind K --id N [--text] [--data-dir DIR] [--cap BYTES]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto guard = (*db)->lock();
    auto r = backtest::load_package_prices(guard.db(), *o.get("--kind"), *id, static_cast<std::size_t>(*cap));
    if (!r) return refuse(dev, r.error().message);
    if (!r->refusal.empty()) return refuse(dev, r->refusal);
    if (!r->package) {
        dev.out << "null\n";
        return kOk;
    }
    const auto& pkg = *r->package;
    if (o.has("--text")) {
        dev.out << backtest::write_package_prices(pkg.prices, pkg.header.config.timeframe);
        return kOk;
    }
    JsonWriter w;
    w.begin_object().key("header").raw(backtest::write_package_header(pkg.header));
    w.field("bars", static_cast<unsigned long long>(pkg.prices.bars.size()));
    w.key("extra").begin_object();
    for (const auto& [name, list] : pkg.prices.extra) w.field(name, static_cast<unsigned long long>(list.size()));
    w.end_object();
    w.field("funds", static_cast<unsigned long long>(pkg.prices.funds.size()))
        .field("rates", static_cast<unsigned long long>(pkg.prices.rates.size()))
        .end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int resample(Dev& dev, Args args) {
    Options o;
    std::optional<std::int64_t> period;
    if (parse_options(args, {"--period"}, {}, o)) period = whole_number(o.get("--period"));
    if (!period || *period <= 0 || o.words.size() != 1) {
        dev.err << "usage: corvane-dev lab resample --period S FILE (S: seconds, above 0)\n";
        return kUsage;
    }
    auto prices = read_prices_file(dev, o.words[0]);
    if (!prices) return refuse(dev, prices.error().message);
    JsonWriter w;
    write_bars(w, market::resample_bars(prices->bars, *period));
    dev.out << w.str() << '\n';
    return kOk;
}

int compare(Dev& dev, Args args) {
    Options o;
    std::optional<std::int64_t> id;
    if (parse_options(args, {"--kind", "--id", "--symbol", "--data-dir"}, {}, o)) id = whole_number(o.get("--id"));
    if (!o.get("--kind") || !o.get("--symbol") || !id || !o.words.empty()) {
        dev.err << "usage: corvane-dev lab compare --kind K --id N --symbol S [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto guard = (*db)->lock();
    auto r = backtest::load_package_prices(guard.db(), *o.get("--kind"), *id);
    if (!r) return refuse(dev, r.error().message);
    if (!r->refusal.empty()) return refuse(dev, r->refusal);
    if (!r->package) return refuse(dev, "there is no stored package of that kind and id");
    auto diff = backtest::compare_package_with_bars(guard.db(), *o.get("--symbol"), *r->package);
    if (!diff) return refuse(dev, diff.error().message);
    dev.out << backtest::package_data_diff_json(*diff) << '\n';
    return kOk;
}

int wf_spec(Dev& dev, Args args) {
    if (args.size() != 1) {
        dev.err << "usage: corvane-dev lab wf-spec TEXT\n";
        return kUsage;
    }
    auto spec = backtest::read_wf_spec(args[0]);
    if (!spec) return refuse(dev, spec.error().message);
    dev.out << backtest::write_wf_spec(*spec) << '\n';
    return kOk;
}

std::optional<std::uint32_t> limit_option(const Options& o) {
    if (!o.get("--limit")) return 100;
    auto v = whole_number(o.get("--limit"));
    if (!v || *v < 0 || *v > 4294967295) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

int wf_list(Dev& dev, Args args) {
    Options o;
    std::optional<std::uint32_t> limit;
    if (parse_options(args, {"--limit", "--data-dir"}, {}, o) && o.words.empty()) limit = limit_option(o);
    if (!limit) {
        dev.err << "usage: corvane-dev lab wf-list [--limit N] [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto guard = (*db)->lock();
    auto items = backtest::list_walk_forwards(guard.db(), *limit);
    if (!items) return refuse(dev, items.error().message);
    dev.out << backtest::wf_list_json(*items) << '\n';
    return kOk;
}

int holdout(Dev& dev, Args args) {
    Options o;
    std::optional<std::int64_t> id;
    if (parse_options(args, {"--id", "--data-dir"}, {}, o) && o.words.empty()) id = whole_number(o.get("--id"));
    if (!id) {
        dev.err << "usage: corvane-dev lab holdout --id N [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto guard = (*db)->lock();
    auto state = backtest::wf_holdout_state(guard.db(), *id);
    if (!state) return refuse(dev, state.error().message);
    dev.out << backtest::holdout_state_json(*state) << '\n';
    return kOk;
}

int runs(Dev& dev, Args args) {
    Options o;
    std::optional<std::uint32_t> limit;
    if (parse_options(args, {"--limit", "--data-dir"}, {}, o) && o.words.empty()) limit = limit_option(o);
    if (!limit) {
        dev.err << "usage: corvane-dev lab runs [--limit N] [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto rows = backtest::list_backtest_runs(**db, *limit);
    if (!rows) return refuse(dev, rows.error().message);
    dev.out << backtest::backtest_runs_json(*rows) << '\n';
    return kOk;
}

// ---- seed ------------------------------------------------------------------------------------
// The writers of saved runs and walk-forwards belong to the backtest runs; until they exist the
// rows are written with the statements those writers use, on the real schema (its checks and
// triggers act). Bars go through the bar store.

Result<std::int64_t> insert_backtest(sql::Db& db, std::string_view name, std::string_view tf, std::string_view summary,
                                     std::optional<std::int64_t> draft_id, std::int64_t created_at) {
    auto config = backtest_model::strategy_config_default();
    config.name = std::string(name);
    config.symbol = "EURUSD";
    config.timeframe = std::string(tf);
    CORVANE_TRY(st, db.prepare("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result, shared, "
                               "draft_id) VALUES (?1, ?2, 'EURUSD', ?3, ?4, ?5, '{}', 0, ?6)"));
    st->bind(1, created_at).bind(2, name).bind(3, tf).bind(4, backtest_model::serialize_strategy_config(config)).bind(5, summary).bind(6, draft_id);
    CORVANE_TRY(done, st->run());
    return db.last_insert_rowid();
}

Status insert_package_row(sql::Db& db, std::string_view kind, std::int64_t owner, std::string_view state,
                          std::string_view reason, std::int64_t created_ms) {
    return db.run("INSERT OR REPLACE INTO experiment_packages (kind, owner_id, format, sim_version, data_hash, bar_count, "
                  "bytes, payload, state, reason, created_ms, deleted_ms) VALUES (?1, ?2, 1, 2, ?3, 0, 0, NULL, ?4, ?5, "
                  "?6, NULL)",
                  kind, owner, std::string(64, '0'), state, reason, created_ms);
}

Result<std::int64_t> insert_walk_forward(sql::Db& db, std::string_view name, std::string_view tf,
                                         const std::string& result, std::optional<std::int64_t> from_t,
                                         std::optional<std::int64_t> to_t, std::int64_t created_ms) {
    backtest::WfSpec spec;
    spec.config.symbol = "EURUSD";
    spec.config.timeframe = std::string(tf);
    std::optional<std::string> holdout;
    if (from_t && to_t) {
        backtest::Holdout h;
        h.from = market::format_mt_time(*from_t);
        h.to = market::format_mt_time(*to_t);
        holdout = backtest::write_holdout(h);
    }
    CORVANE_TRY(st, db.prepare("INSERT INTO walk_forwards (created_ms, name, symbol, tf, spec, result, holdout, "
                               "holdout_from_t, holdout_to_t, sim_version, data_hash) VALUES (?1, ?2, 'EURUSD', ?3, ?4, "
                               "?5, ?6, ?7, ?8, 2, ?9)"));
    st->bind(1, created_ms).bind(2, name).bind(3, tf).bind(4, backtest::write_wf_spec(spec)).bind(5, result)
        .bind(6, holdout).bind(7, from_t).bind(8, to_t).bind(9, std::string(64, 'a'));
    CORVANE_TRY(done, st->run());
    return db.last_insert_rowid();
}

Status record_view(sql::Db& db, std::string_view kind, std::int64_t id, std::string_view symbol, std::string_view tf,
                   std::int64_t from_t, std::int64_t to_t, std::int64_t viewed_ms) {
    return db.run("INSERT INTO holdout_views (kind, wf_id, symbol, tf, from_t, to_t, viewed_ms) VALUES (?1, ?2, ?3, ?4, "
                  "?5, ?6, ?7)",
                  kind, id, symbol, tf, from_t, to_t, viewed_ms);
}

std::string seeded_result(std::string_view objective, std::uint32_t windows, double expectancy) {
    backtest::WfResult r;
    r.spec.objective = std::string(objective);
    r.spec.windows = windows;
    r.oos = {12, 58.3, expectancy, expectancy * 12, 1.6};
    r.span_from = "2020.01.01 00:00";
    r.span_to = "2020.01.07 00:00";
    r.verdict = "Holds up out of sample.";
    r.sim_version = 2;
    r.data_hash = std::string(64, 'a');
    return backtest::write_wf_result(r);
}

Result<std::string> seed_folder(records::SharedDb& shared) {
    using backtest::testing::generated_prices;
    const std::int64_t base_ms = 1'760'000'000'000;
    // 200 H1 bars of EURUSD from 2020.01.01, through the bar store.
    const backtest::PriceSet prices = generated_prices(200);
    CORVANE_TRY(stored, market::store_bars(shared, "EURUSD", "H1", 5, market::kSourceMetaTrader, prices.bars, base_ms));
    auto guard = shared.lock();
    sql::Db& db = guard.db();
    CORVANE_TRY(tx, sql::Transaction::begin(db));
    backtest_model::BacktestResult good;
    good.stats.trades = 24;
    good.stats.wins = 14;
    good.stats.losses = 10;
    good.stats.win_rate = 58.3;
    good.stats.expectancy_r = 0.31;
    good.stats.profit_factor = 1.7;
    good.stats.net_r = 7.4;
    good.stats.net_pct = 7.6;
    good.stats.max_dd_pct = 3.2;
    good.stats.start_equity = 1000;
    good.stats.end_equity = 1076;
    good.out_of_sample = {8, 62.5, 0.4, 3.2, 2.1};
    good.verdict = "Promising: the edge held out of sample.";
    const std::string summary = backtest_model::backtest_summary_json(good);
    CORVANE_TRY(stored_run, insert_backtest(db, "Trend follower", "H1", summary, 999, base_ms));
    backtest::Header header = backtest::testing::header_for(prices, "H1", "backtest", base_ms);
    CORVANE_TRY(pkg, backtest::testing::insert_stored_package(
                         db, "backtest", *stored_run, header,
                         backtest::testing::payload_of(backtest::write_package_header(header),
                                                       backtest::write_package_prices(prices, "H1"))));
    CORVANE_TRY(skipped_run, insert_backtest(db, "Breakout", "H1", summary, std::nullopt, base_ms + 1000));
    CORVANE_TRY(skip, insert_package_row(db, "backtest", *skipped_run, "skipped",
                                         "too large to store: 9.3 MB compressed, the limit is 8.0 MB per test",
                                         base_ms + 1000));
    CORVANE_TRY(deleted_run, insert_backtest(db, "Mean reversion", "H1", summary, std::nullopt, base_ms + 2000));
    CORVANE_TRY(del, backtest::testing::insert_stored_package(
                         db, "backtest", *deleted_run, header,
                         backtest::testing::payload_of(backtest::write_package_header(header),
                                                       backtest::write_package_prices(prices, "H1"))));
    CORVANE_TRY(deleted, db.run("UPDATE experiment_packages SET payload = NULL, bytes = 0, state = 'deleted', deleted_ms "
                                "= ?3 WHERE kind = ?1 AND owner_id = ?2 AND state = 'stored'",
                                "backtest", *deleted_run, base_ms + 5000));
    CORVANE_TRY(plain_run, insert_backtest(db, "Old summary", "H4", "not json", std::nullopt, base_ms + 3000));
    // A name of the wrong storage class (a blob; the column's affinity would turn a number into text):
    // the list leaves the row out.
    CORVANE_TRY(odd, db.run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result) VALUES (?1, "
                            "x'3432', 'EURUSD', 'H1', '{}', '{}', '{}')",
                            base_ms + 4000));

    const std::int64_t h_from = prices.bars.size() > 150 ? *market::parse_mt_time(prices.bars[150].time) : 0;
    const std::int64_t h_to = *market::parse_mt_time(prices.bars.back().time);
    CORVANE_TRY(wf1, insert_walk_forward(db, "Trend follower walk-forward", "H1", seeded_result("net_r", 4, 0.3), h_from,
                                         h_to, base_ms + 10000));
    backtest::Header wf_header = backtest::testing::header_for(prices, "H1", "walk_forward", base_ms + 10000);
    CORVANE_TRY(wf_pkg, backtest::testing::insert_stored_package(
                            db, "walk_forward", *wf1, wf_header,
                            backtest::testing::payload_of(backtest::write_package_header(wf_header),
                                                          backtest::write_package_prices(prices, "H1"))));
    CORVANE_TRY(wf2, insert_walk_forward(db, "Overlapping walk-forward", "H1", seeded_result("expectancy_r", 6, 0.2),
                                         h_from + 3600 * 20, h_to + 3600 * 20, base_ms + 20000));
    CORVANE_TRY(wf3, insert_walk_forward(db, "Touching walk-forward", "H1", seeded_result("expectancy_r", 3, 0.1),
                                         h_to, h_to + 3600 * 50, base_ms + 30000));
    CORVANE_TRY(wf4, insert_walk_forward(db, "Other timeframe", "H4", seeded_result("profit_factor", 2, 0.1), h_from,
                                         h_to, base_ms + 40000));
    CORVANE_TRY(wf5, insert_walk_forward(db, "Unreadable result", "H1", R"({"spec":1})", std::nullopt, std::nullopt,
                                         base_ms + 50000));
    CORVANE_TRY(v1, record_view(db, "walk_forward", *wf1, "EURUSD", "H1", h_from, h_to, base_ms + 60000));
    CORVANE_TRY(v2, record_view(db, "walk_forward", *wf1, "EURUSD", "H1", h_from, h_to, base_ms + 70000));
    CORVANE_TRY(v3, record_view(db, "walk_forward", *wf2, "EURUSD", "H1", h_from + 3600 * 20, h_to + 3600 * 20,
                                base_ms + 65000));
    CORVANE_TRY(v4, record_view(db, "walk_forward", *wf3, "EURUSD", "H1", h_to, h_to + 3600 * 50, base_ms + 61000));
    CORVANE_TRY(v5, record_view(db, "walk_forward", *wf4, "EURUSD", "H4", h_from, h_to, base_ms + 62000));
    for (const char* symbol : {"EURUSD", "GBPUSD"}) {
        CORVANE_TRY(v, record_view(db, "portfolio", 7, symbol, "H1", h_from, h_to, base_ms + 64000));
    }
    CORVANE_TRY(committed, tx->commit());
    JsonWriter w;
    w.begin_object()
        .field("bars", static_cast<long long>(*stored))
        .key("backtests")
        .begin_array()
        .value(static_cast<long long>(*stored_run))
        .value(static_cast<long long>(*skipped_run))
        .value(static_cast<long long>(*deleted_run))
        .value(static_cast<long long>(*plain_run))
        .end_array()
        .key("walk_forwards")
        .begin_array();
    for (auto id : {*wf1, *wf2, *wf3, *wf4, *wf5}) w.value(static_cast<long long>(id));
    w.end_array().field("holdout_from_t", static_cast<long long>(h_from)).field("holdout_to_t", static_cast<long long>(h_to));
    w.end_object();
    return w.take();
}

Result<std::string> seed_strategy_lab(records::SharedDb& shared);

int seed(Dev& dev, Args args) {
    Options o;
    if (!parse_options(args, {"--data-dir"}, {"--strategy"}, o) || !o.words.empty()) {
        dev.err << "usage: corvane-dev lab seed [--strategy] [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, true);
    if (!db) return refuse(dev, db.error().message);
    auto done = o.has("--strategy") ? seed_strategy_lab(**db) : seed_folder(**db);
    if (!done) return refuse(dev, done.error().message);
    dev.out << *done << '\n';
    return kOk;
}

// ---- strategy page records ----------------------------------------------------------------------

int shadows(Dev& dev, Args args) {
    Options o;
    if (!parse_options(args, {"--data-dir"}, {}, o) || !o.words.empty()) {
        dev.err << "usage: corvane-dev lab shadows [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto list = shadow::list_shadow_summaries(**db);
    if (!list) return refuse(dev, list.error().message);
    dev.out << shadow::shadow_summaries_json(*list) << '\n';
    return kOk;
}

int gate(Dev& dev, Args args) {
    Options o;
    if (!parse_options(args, {"--key", "--data-dir"}, {}, o) || !o.words.empty() || !o.get("--key")) {
        dev.err << "usage: corvane-dev lab gate --key K [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    const auto g = lifecycle::lifecycle_gate(**db, *o.get("--key"));
    JsonWriter w;
    w.begin_object().key("gate").raw(lifecycle::lifecycle_gate_json(g)).key("note");
    lifecycle::write_deployment_note(w, lifecycle::note_of_gate(g));
    w.end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int criteria(Dev& dev, Args args) {
    Options o;
    if (!parse_options(args, {"--key", "--data-dir"}, {}, o) || !o.words.empty() || !o.get("--key")) {
        dev.err << "usage: corvane-dev lab criteria --key K [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto guard = (*db)->lock();
    auto rows = lifecycle::list_strategy_criteria(guard.db(), *o.get("--key"));
    if (!rows) return refuse(dev, rows.error().message);
    dev.out << lifecycle::criteria_rows_json(*rows) << '\n';
    return kOk;
}

int evidence(Dev& dev, Args args) {
    Options o;
    std::vector<std::int64_t> ids;
    bool good = parse_options(args, {"--versions", "--data-dir"}, {}, o) && o.words.empty() && o.get("--versions");
    if (good) {
        std::string_view rest = *o.get("--versions");
        while (good) {
            auto comma = rest.find(',');
            auto id = strategy_page::parse_decimal_i64(text::trim(rest.substr(0, comma)));
            if (!id) good = false;
            else ids.push_back(*id);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (!good) {
        dev.err << "usage: corvane-dev lab evidence --versions IDS [--data-dir DIR] (IDS: whole numbers joined by commas)\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto map = strategy_page::version_evidence(**db, ids);
    if (!map) return refuse(dev, map.error().message);
    dev.out << strategy_page::evidence_map_json(*map) << '\n';
    return kOk;
}

int changes(Dev& dev, Args args) {
    if (args.size() != 2) {
        dev.err << "usage: corvane-dev lab changes OLD NEW (two strategy configurations as JSON)\n";
        return kUsage;
    }
    auto a = parse_json(args[0]);
    auto b = parse_json(args[1]);
    if (!a) return refuse(dev, a.error().message);
    if (!b) return refuse(dev, b.error().message);
    JsonWriter w;
    strategy_page::write_setting_changes(w, strategy_page::behaviour_changes(*a, *b));
    dev.out << w.str() << '\n';
    return kOk;
}

int deployments(Dev& dev, Args args) {
    Options o;
    std::optional<std::int64_t> rule;
    if (parse_options(args, {"--rule", "--data-dir"}, {}, o) && o.words.empty()) rule = whole_number(o.get("--rule"));
    if (!rule) {
        dev.err << "usage: corvane-dev lab deployments --rule N [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto guard = (*db)->lock();
    auto segments = records::rule_deployment_history(guard.db(), *rule);
    if (!segments) return refuse(dev, segments.error().message);
    auto signals = strategy_page::count_unversioned_paper_signals(guard.db(), *rule);
    if (!signals) return refuse(dev, signals.error().message);
    auto name = guard.db().query_text("SELECT name FROM rules WHERE id = ?1", *rule);
    if (!name) return refuse(dev, name.error().message);
    std::int64_t proposals = 0;
    if (*name) {
        auto n = strategy_page::count_unattributed_rule_proposals(guard.db(), strategy_page::rule_model_label(**name));
        if (!n) return refuse(dev, n.error().message);
        proposals = *n;
    }
    JsonWriter w;
    w.begin_object().key("segments").begin_array();
    for (const auto& d : *segments) records::write_rule_deployment(w, d);
    w.end_array()
        .field("unversioned_paper_signals", static_cast<long long>(*signals))
        .field("unattributed_proposals", static_cast<long long>(proposals))
        .end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int attribution(Dev& dev, Args args) {
    Options o;
    if (!parse_options(args, {"--kind", "--source", "--data-dir"}, {}, o) || !o.words.empty() || !o.get("--kind") ||
        !o.get("--source")) {
        dev.err << "usage: corvane-dev lab attribution --kind K --source S [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto a = strategy_page::attribute_closed_trades(**db, *o.get("--kind"), *o.get("--source"));
    if (!a) return refuse(dev, a.error().message);
    dev.out << strategy_page::strategy_attribution_json(*a) << '\n';
    return kOk;
}

int rule_page_cmd(Dev& dev, Args args) {
    Options o;
    std::optional<std::int64_t> id;
    if (parse_options(args, {"--id", "--data-dir"}, {}, o) && o.words.empty()) id = whole_number(o.get("--id"));
    if (!id) {
        dev.err << "usage: corvane-dev lab rule-page --id N [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, false);
    if (!db) return refuse(dev, db.error().message);
    auto page = strategy_page::rule_page(**db, *id);
    if (!page) return refuse(dev, page.error().message);
    dev.out << strategy_page::rule_page_json(*page) << '\n';
    return kOk;
}

// The strategy page's records. Lifecycle, criteria and shadow writers come with later parts of the
// app; their rows are written with the statements those writers use.
Result<std::string> seed_strategy_lab(records::SharedDb& shared) {
    using strategy_page::testing::config_text;
    using strategy_page::testing::LabSeeder;
    auto guard = shared.lock();
    sql::Db& db = guard.db();
    CORVANE_TRY(tx, sql::Transaction::begin(db));
    LabSeeder s(db);
    const std::int64_t t0 = 1'760'000'000'000;
    const std::int64_t bar0 = 1'704'189'600;  // 2024.01.02 10:00
    JsonWriter w;
    w.begin_object();

    // The main rule: three versions (v3 only renames v2, so both behave alike), a source run with a
    // draft, a baseline, runs saved against references, runs and walk-forwards of the same behaviour.
    CORVANE_TRY(draft, s.draft(2, R"({"name":"Breakout, described"})"));
    CORVANE_TRY(source_run, s.backtest("Breakout source", config_text("Breakout", 1.5), std::nullopt, *draft, t0));
    CORVANE_TRY(rule, s.rule("Trend breakout", config_text("Trend breakout", 2.0), *source_run, t0));
    CORVANE_TRY(v1, s.version(*rule, "Trend breakout", config_text("Trend breakout", 1.5), t0 + 1000, "created"));
    CORVANE_TRY(v2, s.version(*rule, "Trend breakout", config_text("Trend breakout", 2.0), t0 + 2000, "edited"));
    CORVANE_TRY(v3, s.version(*rule, "Trend breakout", config_text("Trend breakout (renamed)", 2.0), t0 + 3000, "edited"));
    CORVANE_TRY(base_run, s.backtest("Baseline of v1", config_text("Baseline", 1.25), std::nullopt, std::nullopt, t0 + 4000));
    CORVANE_TRY(b1, s.baseline(*v1, *base_run));
    CORVANE_TRY(ref_v2, s.strat_ref("rule", std::to_string(*rule), std::to_string(*v2), "v2"));
    CORVANE_TRY(ref_v3, s.strat_ref("rule", std::to_string(*rule), std::to_string(*v3), "v3"));
    CORVANE_TRY(ref_odd, s.strat_ref("rule", std::to_string(*rule), "draft-7", "draft"));
    CORVANE_TRY(saved_run, s.backtest("Saved as v2", config_text("Other", 3.0), *ref_v2, std::nullopt, t0 + 5000));
    CORVANE_TRY(odd_run, s.backtest("Saved against a draft", config_text("Odd", 4.0), *ref_odd, std::nullopt, t0 + 6000));
    CORVANE_TRY(same_run, s.backtest("Same behaviour on GBPUSD", config_text("GBP", 2.0, "GBPUSD"), std::nullopt,
                                     std::nullopt, t0 + 7000));
    const std::int64_t h_from = bar0 + 3600 * 200, h_to = bar0 + 3600 * 260;
    CORVANE_TRY(wf_seen, s.walk_forward("Breakout walk-forward", LabSeeder::wf_spec(config_text("W", 2.0),
                                                                                   {R"({"target":"exits.tp_r","values":[1.5,2]})"}),
                                        h_from, h_to, LabSeeder::wf_result(0.25), t0 + 8000));
    CORVANE_TRY(view, s.holdout_view(*wf_seen, h_from, h_to, t0 + 9000));
    CORVANE_TRY(wf_open, s.walk_forward("Breakout walk-forward, holdout kept", LabSeeder::wf_spec(config_text("W", 2.0)),
                                        h_from + 3600, h_to + 3600, LabSeeder::wf_result(0.2), t0 + 10000));
    CORVANE_TRY(wf_v1, s.walk_forward("First version walk-forward", LabSeeder::wf_spec(config_text("W", 1.5)),
                                      std::nullopt, std::nullopt, LabSeeder::wf_result(0.1), t0 + 11000));
    CORVANE_TRY(wf_bad, s.walk_forward("Spec without config", R"({"axes":[]})", std::nullopt, std::nullopt,
                                       LabSeeder::wf_result(0.1), t0 + 12000));
    CORVANE_TRY(seg1, s.deployment(*rule, *v1, "paper", "[]", 1, t0 + 1000, t0 + 2000, "created"));
    CORVANE_TRY(seg2, s.deployment(*rule, *v2, "paper", R"(["EURUSD"])", 2, t0 + 2000, t0 + 3000, "version"));
    CORVANE_TRY(seg3, s.deployment(*rule, *v3, "live", "damaged", 1, t0 + 3000, std::nullopt, "mode"));
    CORVANE_TRY(signals, db.run("INSERT INTO paper_signals (created_at, symbol, side, sl_points, tp_points, entry_price, "
                                "entry_bt, rule_id) VALUES (1, 'EURUSD', 'BUY', 10, 20, 1.1, 1, ?1)",
                                *rule));
    const std::string v3_key = fmt::format("rule_version:{}", *v3);
    CORVANE_TRY(l1, s.lifecycle(v3_key, "Trend breakout", "shadow", std::nullopt, t0 + 13000));
    CORVANE_TRY(l2, s.lifecycle(v3_key, "Trend breakout", "limited_live", R"({"risk_pct":0.5,"max_open":2})", t0 + 14000));
    CORVANE_TRY(c1, s.criteria(v3_key, R"({"min_trades":30,"max_dd":10,"band_lo":0.1,"auto_suspend":true})",
                               R"({"seen":true,"first_viewed_ms":1760000009000,"detail":"Set after a walk-forward holdout of EURUSD H1 had been looked at: these criteria may be shaped by what it showed."})",
                               t0 + 12500));
    // Shadows of v3: one stopped with trades, one running; a portfolio run never counts for a version.
    CORVANE_TRY(sh_old, s.shadow_run("rule_version", "Trend breakout v3", *rule, *v3, "H1", bar0, "{}", std::nullopt, t0 + 15000));
    CORVANE_TRY(st1, s.shadow_trade(*sh_old, bar0 + 3600 * 5, 1.5));
    CORVANE_TRY(st2, s.shadow_trade(*sh_old, bar0 + 3600 * 9, -1.0));
    CORVANE_TRY(stop, s.stop_shadow(*sh_old, t0 + 16000));
    CORVANE_TRY(sh_new, s.shadow_run("rule_version", "Trend breakout v3 (again)", *rule, *v3, "H1", bar0 + 86400,
                                     R"({"kind":"backtest","id":1,"source":"Saved run #1","trades":24,"expectancy_r":0.31,"notes":["The shadow pays the measured spread."]})",
                                     R"([{"symbol":"EURUSD","costs":{"spread_points":12},"source":"measured","unknown":["swap"]}])", t0 + 17000));
    CORVANE_TRY(ln1, s.lane(*sh_new, "EURUSD", R"({"revised":1,"equity":1012.5})", bar0 + 86400 + 3600 * 30, t0 + 18000));
    CORVANE_TRY(sh_trade, s.shadow_trade(*sh_new, bar0 + 86400 + 3600 * 3, 0.125));
    CORVANE_TRY(sh_gap1, s.gap(*sh_new, "missing", bar0 + 86400 + 3600 * 10, 3));
    CORVANE_TRY(sh_gap2, s.gap(*sh_new, "missing", bar0 + 86400 + 3600 * 20, 4));
    CORVANE_TRY(sh_gap3, s.gap(*sh_new, "caught_up", bar0 + 86400 + 3600 * 25, 2));
    // Closed trades under the rule's references, in one currency; one waits in an identity check.
    CORVANE_TRY(acc, s.account(2, "USD"));
    CORVANE_TRY(ct1, s.closed_trade(9001, 2, 42.5, t0 + 20000, *ref_v3, "captured"));
    CORVANE_TRY(ct2, s.closed_trade(9002, 2, -20.0, t0 + 21000, *ref_v3, "selected_after_entry"));
    CORVANE_TRY(ct3, s.closed_trade(9003, 2, 0.0, t0 + 22000, *ref_v2, "recovered"));
    CORVANE_TRY(ct4, s.closed_trade(9004, 2, 15.0, t0 + 23000, *ref_v2, "captured"));
    CORVANE_TRY(conflict, s.identity_conflict(2, 9004));
    CORVANE_TRY(ct5, s.closed_trade(9005, 2, 5.0, t0 + 24000, *ref_v3, "captured", "withdrawn"));
    w.key("rule").begin_object()
        .field("id", static_cast<long long>(*rule))
        .key("versions").begin_array().value(static_cast<long long>(*v1)).value(static_cast<long long>(*v2))
        .value(static_cast<long long>(*v3)).end_array()
        .key("runs").begin_array();
    for (auto id : {*source_run, *base_run, *saved_run, *odd_run, *same_run}) w.value(static_cast<long long>(id));
    w.end_array().key("walk_forwards").begin_array();
    for (auto id : {*wf_seen, *wf_open, *wf_v1, *wf_bad}) w.value(static_cast<long long>(id));
    w.end_array().key("shadows").begin_array().value(static_cast<long long>(*sh_old)).value(static_cast<long long>(*sh_new))
        .end_array().end_object();

    // A deleted rule whose versions remain; a rule without versions; a deleted rule without versions.
    CORVANE_TRY(gone, s.rule("Retired idea", config_text("Retired idea", 1.0), std::nullopt, t0));
    CORVANE_TRY(gone_v, s.version(*gone, "Retired idea (first)", config_text("Retired idea", 1.0), t0 + 100, "created"));
    CORVANE_TRY(del, db.run("DELETE FROM rules WHERE id = ?1", *gone));
    CORVANE_TRY(gone_row, s.deleted_rule(*gone, "Retired idea", t0 + 500));
    CORVANE_TRY(bare_run, s.backtest("Bare source", config_text("Bare", 5.0), std::nullopt, std::nullopt, t0 + 600));
    CORVANE_TRY(bare, s.rule("No versions yet", config_text("Bare", 5.0), *bare_run, t0));
    CORVANE_TRY(only_deleted, s.deleted_rule(*bare + 1000, "Only a deletion record", t0 + 700));
    w.field("deleted_rule", static_cast<long long>(*gone))
        .field("bare_rule", static_cast<long long>(*bare))
        .field("only_deleted_rule", static_cast<long long>(*bare + 1000));

    // Attribution with version ids that are not all whole numbers, over accounts in two currencies.
    CORVANE_TRY(acc3, s.account(3, "EUR"));
    std::int64_t trade_id = 9100;
    for (const char* vid : {"9", "10", "1a", "1.9", "1.10"}) {
        CORVANE_TRY(ref, s.strat_ref("playbook", "77", vid, fmt::format("version {}", vid)));
        ++trade_id;
        CORVANE_TRY(t, s.closed_trade(trade_id, trade_id % 2 ? 2 : 3, 10.0, t0 + trade_id, *ref));
    }

    // Gate keys: no rows, each state, an unknown one, and caps of every shape.
    struct Step {
        const char* key;
        const char* state;
        std::optional<std::string> cap;
    };
    const Step steps[] = {
        {"demo:draft", "draft", std::nullopt},          {"demo:tested", "tested", std::nullopt},
        {"demo:shadow", "shadow", std::nullopt},        {"demo:limited_live", "limited_live", R"({"risk_pct":0.5,"max_open":2})"},
        {"demo:live", "live", std::nullopt},            {"demo:suspended", "suspended", std::nullopt},
        {"demo:retired", "retired", std::nullopt},      {"demo:unknown", "paused", std::nullopt},
        {"demo:cap_array", "limited_live", "[1.5,4]"},  {"demo:cap_missing", "limited_live", std::nullopt},
        {"demo:cap_unreadable", "limited_live", R"({"risk_pct":"0.5","max_open":2})"},
        {"demo:cap_out_of_range", "limited_live", R"({"risk_pct":1,"max_open":-1})"},
    };
    for (const auto& st : steps) {
        CORVANE_TRY(earlier, s.lifecycle(st.key, "Demo", "live", std::nullopt, t0 + 100'000));
        CORVANE_TRY(step, s.lifecycle(st.key, "Demo", st.state, st.cap, t0, "user", std::string_view(st.state) != "paused"));
    }
    CORVANE_TRY(k1, s.criteria("demo:criteria", R"({"min_trades":20})", R"({"seen":false,"detail":"No holdout of EURUSD H1 had been looked at."})", t0));
    CORVANE_TRY(k2, s.criteria("demo:criteria", R"({"min_trades":1,"min_trades":2})", "{}", t0 + 1));
    CORVANE_TRY(k3, s.criteria("demo:criteria", R"([20,10,5.0,null,null,true,"array form"])", R"({"seen":true})", t0 + 2));

    // Shadow runs for each status and the summary's edges.
    CORVANE_TRY(waiting, s.shadow_run("rule_version", "Waiting run", std::nullopt, std::nullopt, "H1", bar0));
    CORVANE_TRY(noted, s.shadow_run("rule_version", "Waiting with a note", std::nullopt, std::nullopt, "H4", bar0, "{\"trades\":1,\"trades\":2}", "[]"));
    CORVANE_TRY(n1, s.lane(*noted, "AUDUSD", "{}", std::nullopt, std::nullopt));
    CORVANE_TRY(n2, s.lane(*noted, "EURUSD", R"({"waiting":"Waiting for the first H4 bar after the start (2024.01.02 10:00)."})",
                           std::nullopt, std::nullopt));
    CORVANE_TRY(failing, s.shadow_run("rule_version", "Failing run", std::nullopt, std::nullopt, "H1", bar0));
    CORVANE_TRY(f1, s.lane(*failing, "EURUSD", R"({"error":"no prices for EURUSD"})", std::nullopt, std::nullopt));
    CORVANE_TRY(f2, s.lane(*failing, "GBPUSD", "{}", std::nullopt, std::nullopt));
    CORVANE_TRY(portfolio, s.shadow_run("portfolio", "Trend portfolio", std::nullopt, std::nullopt, "D1", bar0));
    CORVANE_TRY(p1, s.lane(*portfolio, "*", R"({"positions":[["EURUSD",0.2],["GBPUSD",0.0],["USDJPY",-0.0000000001]],"error":"USDJPY left out"})",
                           1'700'000'000, t0));
    // A lane whose state doesn't read counts as a fresh lane (its error is not seen).
    CORVANE_TRY(p2, s.lane(*portfolio, "EURUSD", R"({"error":"hidden","open":{"side":"buy"}})", 1'600'000'000, t0 + 1));
    CORVANE_TRY(p5, s.lane(*portfolio, "GBPUSD", R"({"error":"stale quote"})", std::nullopt, std::nullopt));
    CORVANE_TRY(p3, s.shadow_trade(*portfolio, bar0, -0.125));
    CORVANE_TRY(p4, s.shadow_trade(*portfolio, bar0 + 1, 0.0));
    w.key("shadows").begin_array();
    for (auto id : {*waiting, *noted, *failing, *portfolio}) w.value(static_cast<long long>(id));
    w.end_array();

    CORVANE_TRY(committed, tx->commit());
    w.end_object();
    return w.take();
}

constexpr Command kCommands[] = {
    {"price-text", "price-text FILE --tf TF", price_text},
    {"data-hash", "data-hash FILE --tf TF", data_hash},
    {"package", "package --kind K --id N [--text] [--data-dir DIR] [--cap BYTES]", package},
    {"resample", "resample --period S FILE", resample},
    {"compare", "compare --kind K --id N --symbol S [--data-dir DIR]", compare},
    {"wf-spec", "wf-spec TEXT", wf_spec},
    {"wf-list", "wf-list [--limit N] [--data-dir DIR]", wf_list},
    {"holdout", "holdout --id N [--data-dir DIR]", holdout},
    {"runs", "runs [--limit N] [--data-dir DIR]", runs},
    {"seed", "seed [--strategy] [--data-dir DIR]", seed},
    {"shadows", "shadows [--data-dir DIR]", shadows},
    {"gate", "gate --key K [--data-dir DIR]", gate},
    {"criteria", "criteria --key K [--data-dir DIR]", criteria},
    {"evidence", "evidence --versions IDS [--data-dir DIR]", evidence},
    {"changes", "changes OLD NEW", changes},
    {"deployments", "deployments --rule N [--data-dir DIR]", deployments},
    {"attribution", "attribution --kind K --source S [--data-dir DIR]", attribution},
    {"rule-page", "rule-page --id N [--data-dir DIR]", rule_page_cmd},
};

}  // namespace

int area_lab(Dev& dev, Args args) { return run_commands(dev, "lab", kCommands, args); }

}  // namespace corvane::dev
