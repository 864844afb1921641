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

int seed(Dev& dev, Args args) {
    Options o;
    if (!parse_options(args, {"--data-dir"}, {}, o) || !o.words.empty()) {
        dev.err << "usage: corvane-dev lab seed [--data-dir DIR]\n";
        return kUsage;
    }
    auto db = open_data(o, true);
    if (!db) return refuse(dev, db.error().message);
    auto done = seed_folder(**db);
    if (!done) return refuse(dev, done.error().message);
    dev.out << *done << '\n';
    return kOk;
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
    {"seed", "seed [--data-dir DIR]", seed},
};

}  // namespace

int area_lab(Dev& dev, Args args) { return run_commands(dev, "lab", kCommands, args); }

}  // namespace corvane::dev
