// corvane-dev lab: the strategy lab's data layer as the application reads it. Commands that read the
// records database open DATA_DIR/history.db as `corvane` does (--data-dir, else $CORVANE_DATA_DIR,
// else the default folder) and only read it, except `seed`.
//   lab price-text FILE --tf TF          the price text of a prices file (JSON, see below)
//   lab data-hash FILE --tf TF           its data fingerprint
//   lab package --kind K --id N [--text] a stored package: header and counts, or its price text
//   lab resample --period S FILE         bars aggregated into buckets of S seconds
//
// A prices file is a JSON object {"digits":5,"bars":[[time,o,h,l,c,v],...],"extra":{"H4":[...]},
// "funds":[[t,a,b],...],"rates":[[t,v],...]} (every key optional), or a bare array of bars.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "agents/backtest/package/package.hpp"
#include "agents/backtest/package/price_text.hpp"
#include "agents/market/resample.hpp"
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

constexpr Command kCommands[] = {
    {"price-text", "price-text FILE --tf TF", price_text},
    {"data-hash", "data-hash FILE --tf TF", data_hash},
    {"package", "package --kind K --id N [--text] [--data-dir DIR] [--cap BYTES]", package},
    {"resample", "resample --period S FILE", resample},
};

}  // namespace

int area_lab(Dev& dev, Args args) { return run_commands(dev, "lab", kCommands, args); }

}  // namespace corvane::dev
