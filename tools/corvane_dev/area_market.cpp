// corvane-dev market: price history as the application stores and reads it.
//   market ingest DATA_DIR SYMBOL TIMEFRAME [FILE]   BARS rows (a JSON array of field-to-text objects)
//                                                    stored into DATA_DIR/history.db
//   market series DATA_DIR                           the stored series, as `history_series` answers
//   market audit DATA_DIR [--broker-now S]           the series audit
//   market technicals --digits N [--timeframe TF] [FILE]   the market state of BARS rows
//   market flows DATA_DIR --symbol S                 the flows read of a symbol from the stored
//                                                    positioning reports, yields and D1 bars
//   market gen-bars DATA_DIR SYMBOL TIMEFRAME --bars N [--seed S] [--digits D] [--start YYYY.MM.DD]
//                   [--gaps] [--sunday-bars] [--zero-volume] [--higher TF,TF] [--higher-later-days N]
//                   [--cot WEEKS] [--yields DAYS]
//                                                    seeded synthetic bars (weekends skipped) stored
//                                                    through the bar store, with optional stored
//                                                    longer timeframes, positioning reports and yields
//   market strength [FILE]                           the currency strength meter of
//                                                    {"lag": N, "pairs": [{"symbol", "base", "quote",
//                                                    "atr", "closes": [...]}]} and its line
//   market health DATA_DIR --inputs FILE             the nine data-health rows of DATA_DIR/history.db for
//                                                    the snapshot in FILE: {"now_ms", "metatrader_online",
//                                                    "metatrader_last_seen_ms_ago", "news_enabled",
//                                                    "news_poll_minutes", "calendar_enabled", "market_flows",
//                                                    "finnhub_key_saved", "myfxbook_login_saved",
//                                                    "tiingo_key_saved", "sentiment_last_read": {"at_ms",
//                                                    "symbols"}, "sentiment_last_failure": {"at_ms", "message"},
//                                                    "memory_model_loaded", "memory_model_loading",
//                                                    "memory_model_error"}; absent keys are false, 0 or none
#include <charconv>
#include <iostream>

#include "agents/market/audit.hpp"
#include "agents/market/bars.hpp"
#include "agents/market/flows.hpp"
#include "agents/market/health_rows.hpp"
#include "agents/market/strength.hpp"
#include "agents/market/store.hpp"
#include "agents/market/technicals.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/fixtures/bar_fixture.hpp"

namespace corvane::dev {
namespace {

Result<std::vector<market::BarRecord>> read_rows(const std::string& text) {
    CORVANE_TRY(doc, parse_json(text));
    if (!doc->is_array()) return fail("the rows must be a JSON array of objects");
    std::vector<market::BarRecord> rows;
    for (const auto& r : *doc) {
        if (!r.is_object()) return fail("the rows must be a JSON array of objects");
        market::BarRecord rec;
        for (auto it = r.begin(); it != r.end(); ++it) {
            if (!it->is_string()) return fail("field `" + it.key() + "` must be a text");
            rec[it.key()] = it->get<std::string>();
        }
        rows.push_back(std::move(rec));
    }
    return rows;
}

Result<std::shared_ptr<records::SharedDb>> open_data(const std::string& dir) {
    CORVANE_TRY(db, records::open_history_db(std::filesystem::path(dir) / "history.db"));
    return std::make_shared<records::SharedDb>(std::move(*db));
}

int ingest(Dev& dev, Args args) {
    if (args.size() < 3 || args.size() > 4) {
        dev.err << "usage: corvane-dev market ingest DATA_DIR SYMBOL TIMEFRAME [FILE]\n";
        return kUsage;
    }
    auto text = read_input(dev, args.size() == 4 ? args[3] : "-");
    if (!text) return refuse(dev, text.error().message);
    auto rows = read_rows(*text);
    if (!rows) return refuse(dev, rows.error().message);
    auto db = open_data(args[0]);
    if (!db) return refuse(dev, db.error().message);
    auto parsed = market::parse_bar_rows(*rows);
    auto written = market::store_bars(**db, args[1], args[2], parsed.digits, market::kSourceMetaTrader, parsed.bars,
                                      records::now_ms());
    if (!written) return refuse(dev, written.error().message);
    JsonWriter w;
    w.begin_object()
        .field("rows", static_cast<unsigned long long>(rows->size()))
        .field("bars", static_cast<unsigned long long>(parsed.bars.size()))
        .field("digits", parsed.digits)
        .field("written", static_cast<long long>(*written))
        .end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int series(Dev& dev, Args args) {
    if (args.size() != 1) {
        dev.err << "usage: corvane-dev market series DATA_DIR\n";
        return kUsage;
    }
    auto db = open_data(args[0]);
    if (!db) return refuse(dev, db.error().message);
    auto list = market::list_bar_series(**db);
    if (!list) return refuse(dev, list.error().message);
    dev.out << market::bar_series_list_json(*list) << '\n';
    return kOk;
}

int audit(Dev& dev, Args args) {
    std::optional<std::int64_t> now;
    std::string dir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--broker-now" && i + 1 < args.size()) {
            auto v = text::read_decimal(args[++i]);
            if (!v || *v != static_cast<double>(static_cast<std::int64_t>(*v)))
                return refuse(dev, "--broker-now takes broker seconds");
            now = static_cast<std::int64_t>(*v);
        } else if (dir.empty()) {
            dir = args[i];
        } else {
            dir.clear();
            break;
        }
    }
    if (dir.empty()) {
        dev.err << "usage: corvane-dev market audit DATA_DIR [--broker-now S]\n";
        return kUsage;
    }
    auto db = open_data(dir);
    if (!db) return refuse(dev, db.error().message);
    auto result = market::audit_bar_series(**db, now.has_value(), now.value_or(0));
    dev.out << market::series_audit_result_json(result) << '\n';
    return kOk;
}

int technicals(Dev& dev, Args args) {
    std::optional<std::uint32_t> digits;
    std::string timeframe = "H1", file = "-";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--digits" && i + 1 < args.size()) {
            auto v = text::read_decimal(args[++i]);
            if (!v || *v < 0 || *v > 20 || *v != static_cast<double>(static_cast<std::uint32_t>(*v)))
                return refuse(dev, "--digits takes a whole number from 0 to 20");
            digits = static_cast<std::uint32_t>(*v);
        } else if (args[i] == "--timeframe" && i + 1 < args.size()) {
            timeframe = args[++i];
        } else {
            file = args[i];
        }
    }
    if (!digits) {
        dev.err << "usage: corvane-dev market technicals --digits N [--timeframe TF] [FILE]\n";
        return kUsage;
    }
    auto text = read_input(dev, file);
    if (!text) return refuse(dev, text.error().message);
    auto rows = read_rows(*text);
    if (!rows) return refuse(dev, rows.error().message);
    auto parsed = market::parse_bar_rows(*rows);
    auto t = market::timeframe_technicals(timeframe, parsed.bars, *digits);
    dev.out << (t ? market::timeframe_json(*t) : std::string("null")) << '\n';
    return kOk;
}

int flows(Dev& dev, Args args) {
    std::string dir, symbol;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--symbol" && i + 1 < args.size()) symbol = args[++i];
        else if (dir.empty()) dir = args[i];
        else symbol.clear();
    }
    if (dir.empty() || text::trim(symbol).empty()) {
        dev.err << "usage: corvane-dev market flows DATA_DIR --symbol S\n";
        return kUsage;
    }
    auto db = open_data(dir);
    if (!db) return refuse(dev, db.error().message);
    JsonWriter w;
    market::write_flow_read(w, market::flows_read(**db, symbol));
    dev.out << w.str() << '\n';
    return kOk;
}

std::optional<std::uint64_t> whole_number(std::string_view s) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

int gen_bars(Dev& dev, Args args) {
    auto usage_error = [&] {
        dev.err << "usage: corvane-dev market gen-bars DATA_DIR SYMBOL TIMEFRAME --bars N [--seed S] [--digits D] "
                   "[--start YYYY.MM.DD] [--gaps] [--sunday-bars] [--zero-volume] [--higher TF,TF] "
                   "[--higher-later-days N] [--cot WEEKS] [--yields DAYS]\n";
        return kUsage;
    };
    std::vector<std::string> words;
    fixtures::GenBarsOptions o;
    bool have_bars = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--gaps") o.gaps = true;
        else if (a == "--sunday-bars") o.sunday_bars = true;
        else if (a == "--zero-volume") o.zero_volume = true;
        else if (a.starts_with("--")) {
            if (i + 1 >= args.size()) return usage_error();
            const std::string& v = args[++i];
            if (a == "--start") {
                const auto t = market::parse_mt_time(v);
                if (!t) return refuse(dev, "--start takes a date like 2024.01.01");
                o.start = *t;
            } else if (a == "--higher") {
                std::string_view rest = v;
                while (!rest.empty()) {
                    const auto comma = rest.find(',');
                    const auto part = text::trim(rest.substr(0, comma));
                    if (!part.empty()) o.higher.emplace_back(part);
                    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
                }
            } else {
                const auto n = whole_number(v);
                if (!n) return refuse(dev, a + " takes a whole number");
                if (a == "--bars") o.bars = *n, have_bars = true;
                else if (a == "--seed") o.seed = *n;
                else if (a == "--digits" && *n <= 10) o.digits = static_cast<std::uint32_t>(*n);
                else if (a == "--higher-later-days" && *n <= 100000) o.higher_later_days = static_cast<std::int64_t>(*n);
                else if (a == "--cot") o.cot_weeks = *n;
                else if (a == "--yields") o.yield_days = *n;
                else return usage_error();
            }
        } else {
            words.push_back(a);
        }
    }
    if (words.size() != 3 || !have_bars) return usage_error();
    o.symbol = words[1];
    o.timeframe = words[2];
    auto db = open_data(words[0]);
    if (!db) return refuse(dev, db.error().message);
    auto written = fixtures::write_gen_bars(**db, o, records::now_ms());
    if (!written) return refuse(dev, written.error().message);
    Json out = Json::object();
    out["bars"] = written->bars;
    out["first"] = written->first;
    out["last"] = written->last;
    Json higher = Json::object();
    for (const auto& [tf, n] : written->higher) higher[tf] = n;
    out["higher"] = std::move(higher);
    out["cot_reports"] = written->cot_reports;
    out["yields"] = written->yields;
    dev.out << to_json(out) << '\n';
    return kOk;
}

int strength(Dev& dev, Args args) {
    if (args.size() > 1) {
        dev.err << "usage: corvane-dev market strength [FILE]\n";
        return kUsage;
    }
    auto input = read_input(dev, args.empty() ? "-" : args[0]);
    if (!input) return refuse(dev, input.error().message);
    auto doc = parse_json(*input);
    if (!doc || !doc->is_object()) return refuse(dev, "the input must be a JSON object with lag and pairs");
    auto lag = doc->find("lag");
    auto list = doc->find("pairs");
    if (lag == doc->end() || !lag->is_number_unsigned() || list == doc->end() || !list->is_array())
        return refuse(dev, "the input needs a whole lag of bars and a pairs array");
    std::vector<market::StrengthPair> pairs;
    for (const auto& p : *list) {
        if (!p.is_object()) return refuse(dev, "each pair must be an object");
        market::StrengthPair sp;
        sp.symbol = p.value("symbol", std::string());
        sp.base = p.value("base", std::string());
        sp.quote = p.value("quote", std::string());
        if (sp.base.empty() && sp.quote.empty())
            if (auto pair = market::parse_currency_pair(sp.symbol)) std::tie(sp.base, sp.quote) = *pair;
        if (auto atr = p.find("atr"); atr != p.end() && atr->is_number()) sp.atr = atr->get<double>();
        if (auto closes = p.find("closes"); closes != p.end() && closes->is_array())
            for (const auto& c : *closes)
                if (c.is_number()) sp.closes.push_back(c.get<double>());
        pairs.push_back(std::move(sp));
    }
    auto meter = market::compute_meter(pairs, lag->get<std::size_t>());
    JsonWriter w;
    w.begin_object().key("meter");
    market::write_meter(w, meter);
    w.field("line", market::meter_line(meter, market::Window::Today, 0)).end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

Result<market::DataHealthInputs> read_health_inputs(const std::string& text) {
    CORVANE_TRY(doc, parse_json(text));
    if (!doc->is_object()) return fail("the inputs must be a JSON object");
    market::DataHealthInputs in;
    auto flag = [&](const char* key) { return doc->value(key, false); };
    auto opt_int = [](const Json& o, const char* key) -> std::optional<std::int64_t> {
        auto it = o.find(key);
        if (it == o.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    };
    in.now_ms = opt_int(*doc, "now_ms").value_or(0);
    in.metatrader_online = flag("metatrader_online");
    in.metatrader_last_seen_ms_ago = opt_int(*doc, "metatrader_last_seen_ms_ago");
    in.news_enabled = flag("news_enabled");
    in.news_poll_minutes = static_cast<std::uint32_t>(opt_int(*doc, "news_poll_minutes").value_or(0));
    in.calendar_enabled = flag("calendar_enabled");
    in.market_flows = flag("market_flows");
    in.finnhub_key_saved = flag("finnhub_key_saved");
    in.myfxbook_login_saved = flag("myfxbook_login_saved");
    in.tiingo_key_saved = flag("tiingo_key_saved");
    if (auto r = doc->find("sentiment_last_read"); r != doc->end() && r->is_object())
        in.sentiment_last_read = std::make_pair(opt_int(*r, "at_ms").value_or(0),
                                                static_cast<std::uint64_t>(opt_int(*r, "symbols").value_or(0)));
    if (auto f = doc->find("sentiment_last_failure"); f != doc->end() && f->is_object()) {
        std::optional<std::string> message;
        if (auto m = f->find("message"); m != f->end() && m->is_string()) message = m->get<std::string>();
        in.sentiment_last_failure = std::make_pair(opt_int(*f, "at_ms"), message);
    }
    in.memory_model_loaded = flag("memory_model_loaded");
    in.memory_model_loading = flag("memory_model_loading");
    if (auto e = doc->find("memory_model_error"); e != doc->end() && e->is_string())
        in.memory_model_error = e->get<std::string>();
    return in;
}

int health(Dev& dev, Args args) {
    std::string dir, file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--inputs" && i + 1 < args.size()) file = args[++i];
        else if (dir.empty()) dir = args[i];
        else dir.clear(), file.clear(), i = args.size();
    }
    if (dir.empty() || file.empty()) {
        dev.err << "usage: corvane-dev market health DATA_DIR --inputs FILE\n";
        return kUsage;
    }
    auto text = read_input(dev, file);
    if (!text) return refuse(dev, text.error().message);
    auto inputs = read_health_inputs(*text);
    if (!inputs) return refuse(dev, inputs.error().message);
    auto db = open_data(dir);
    if (!db) return refuse(dev, db.error().message);
    JsonWriter w;
    w.begin_array();
    for (const auto& row : market::data_health_overview(**db, *inputs)) market::write_source_health(w, row);
    w.end_array();
    dev.out << w.str() << '\n';
    return kOk;
}

constexpr Command kCommands[] = {
    {"ingest", "ingest DATA_DIR SYMBOL TIMEFRAME [FILE]", ingest},
    {"series", "series DATA_DIR", series},
    {"audit", "audit DATA_DIR [--broker-now S]", audit},
    {"technicals", "technicals --digits N [--timeframe TF] [FILE]", technicals},
    {"flows", "flows DATA_DIR --symbol S", flows},
    {"gen-bars",
     "gen-bars DATA_DIR SYMBOL TIMEFRAME --bars N [--seed S] [--digits D] [--start YYYY.MM.DD] [--gaps] "
     "[--sunday-bars] [--zero-volume] [--higher TF,TF] [--higher-later-days N] [--cot WEEKS] [--yields DAYS]",
     gen_bars},
    {"strength", "strength [FILE]", strength},
    {"health", "health DATA_DIR --inputs FILE", health},
};

}  // namespace

int area_market(Dev& dev, Args args) { return run_commands(dev, "market", kCommands, args); }

}  // namespace corvane::dev
