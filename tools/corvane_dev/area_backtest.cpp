// corvane-dev backtest: the backtest engine on a data folder's cached bars.
//   backtest run --data-dir D --config C.json [--no-robustness]   the full run's result record
//   backtest run ... --keep-open                                   a forward run's state: closed trades, the
//                                                                  open trade, the queued entry, realised equity
//   backtest compile --data-dir D --config C.json                 per test bar: time, aligned signal and
//                                                                  filter values, ATR, direction; load warnings
//   backtest presets                                               the built-in strategies
//   backtest track-records --data-dir D [--since MS]               news direction calls tallied
//   backtest calendar-lines --data-dir D --from MS --to MS [--impact I]   stored releases as prompt lines
//   backtest coverage --data-dir D --now MS [--max-age-hours H]    the stored calendar coverage and its problem
//   backtest deep-dives --data-dir D [--symbol S] [--limit N]      stored deep dives, newest first
//   backtest deep-dive-prompt SYMBOL [--data-dir D --now MS]       the research request (with the morning
//                                                                  brief's recent research as known notes)
#include <charconv>
#include <iostream>
#include <map>

#include "agents/backtest/calendar.hpp"
#include "agents/backtest/data.hpp"
#include "agents/backtest/deep_dives.hpp"
#include "agents/backtest/track_record.hpp"
#include "agents/calendar/calendar.hpp"
#include "agents/research/known_notes.hpp"
#include "agents/backtest/keep_open_io.hpp"
#include "agents/backtest_model/model_io.hpp"
#include "agents/backtest/presets.hpp"
#include "agents/backtest/run.hpp"
#include "agents/backtest/signals.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

struct Inputs {
    std::shared_ptr<records::SharedDb> db;
    backtest_model::StrategyConfig config;
    bool keep_open = false;
    bool robustness = true;
};

Result<Inputs> read_inputs(Dev& dev, Args args, std::string_view usage) {
    std::string dir, config;
    bool keep_open = false, robustness = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--keep-open" && usage.starts_with("run")) {
            keep_open = true;
            continue;
        }
        if (args[i] == "--no-robustness" && usage.starts_with("run")) {
            robustness = false;
            continue;
        }
        if (args[i] == "--data-dir" && i + 1 < args.size()) {
            dir = args[++i];
        } else if (args[i] == "--config" && i + 1 < args.size()) {
            config = args[++i];
        } else {
            return fail(std::string("usage: corvane-dev backtest ") + std::string(usage));
        }
    }
    if (dir.empty() || config.empty()) return fail(std::string("usage: corvane-dev backtest ") + std::string(usage));
    CORVANE_TRY(text, read_input(dev, config));
    CORVANE_TRY(parsed, backtest_model::read_strategy_config(*text));
    CORVANE_TRY(db, records::open_history_db(std::filesystem::path(dir) / "history.db"));
    return Inputs{std::make_shared<records::SharedDb>(std::move(*db)), std::move(*parsed), keep_open, robustness};
}

int run(Dev& dev, Args args) {
    auto in = read_inputs(dev, args, "run --data-dir D --config C.json [--no-robustness] [--keep-open]");
    if (!in) return refuse(dev, in.error().message);
    auto data = backtest::load_backtest_data(*in->db, in->config);
    if (!data) return refuse(dev, data.error().message);
    if (in->keep_open) {
        auto compiled = backtest::compile_strategy_signals(*data, in->config);
        if (!compiled) return refuse(dev, compiled.error().message);
        const auto dirs = backtest::combined_directions(*compiled, in->config);
        const auto state = backtest::simulate_bars(*data, in->config, *compiled, dirs, true);
        JsonTextWriter w(false, NumberForm::Stored);
        w.begin_object();
        w.key("trades");
        json_io::TypeIo<std::vector<backtest_model::Trade>>::write(w, state.trades);
        w.key("open");
        json_io::TypeIo<std::optional<backtest::OpenTrade>>::write(w, state.open);
        w.key("queued");
        json_io::TypeIo<std::optional<backtest::QueuedEntry>>::write(w, state.queued);
        w.key("realised_equity");
        w.real(state.realised_equity);
        w.key("bars_tested");
        w.uinteger(state.bars_tested);
        w.end_object();
        dev.out << w.take() << '\n';
        return kOk;
    }
    auto result = backtest::run_backtest(*data, in->config, in->robustness);
    if (!result) return refuse(dev, result.error().message);
    dev.out << backtest_model::backtest_result_to_json(*result) << '\n';
    return kOk;
}

int compile(Dev& dev, Args args) {
    auto in = read_inputs(dev, args, "compile --data-dir D --config C.json");
    if (!in) return refuse(dev, in.error().message);
    auto data = backtest::load_backtest_data(*in->db, in->config);
    if (!data) return refuse(dev, data.error().message);
    auto compiled = backtest::compile_strategy_signals(*data, in->config);
    if (!compiled) return refuse(dev, compiled.error().message);
    const auto dirs = backtest::combined_directions(*compiled, in->config);
    JsonWriter w;
    w.begin_object().key("warnings").begin_array();
    for (const auto& t : data->warnings) w.value(t);
    w.end_array().key("bars").begin_array();
    for (std::size_t i = 0; i < data->test.size(); ++i) {
        w.begin_object().key("t").value(data->test.bars[i].time).key("signals").begin_array();
        for (const auto& s : compiled->signals) w.value(s.values[i]);
        w.end_array().key("filters").begin_array();
        for (std::size_t k = 0; k < compiled->filters.size(); ++k)
            w.value(compiled->filters[k].values[i]).value(backtest::filters_pass({&compiled->filters[k], 1}, i));
        w.end_array().key("atr").value(compiled->atr[i]).key("direction").value(static_cast<int>(dirs[i]));
        w.end_object();
    }
    w.end_array().end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int presets(Dev& dev, Args args) {
    if (!args.empty()) {
        dev.err << "usage: corvane-dev backtest presets\n";
        return kUsage;
    }
    dev.out << backtest::strategy_presets_json(backtest::builtin_strategy_presets()) << '\n';
    return kOk;
}

// "--name value" pairs of the names allowed, plus the plain words, in order.
struct Options {
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> words;
};

std::optional<Options> options(Args args, std::initializer_list<std::string_view> names) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!a.starts_with("--")) {
            o.words.push_back(a);
            continue;
        }
        const std::string_view name = std::string_view(a).substr(2);
        if (std::find(names.begin(), names.end(), name) == names.end() || i + 1 >= args.size()) return std::nullopt;
        o.values[std::string(name)] = args[++i];
    }
    return o;
}

std::optional<std::int64_t> integer(std::string_view s) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The integer option `name`, `fallback` when absent; nothing when given but not a whole number.
std::optional<std::int64_t> integer_option(const Options& o, std::string_view name, std::int64_t fallback) {
    auto it = o.values.find(name);
    if (it == o.values.end()) return fallback;
    return integer(it->second);
}

Result<std::shared_ptr<records::SharedDb>> data_folder(const Options& o) {
    auto it = o.values.find("data-dir");
    if (it == o.values.end()) return fail("give the data folder with --data-dir");
    CORVANE_TRY(db, records::open_history_db(std::filesystem::path(it->second) / "history.db"));
    return std::make_shared<records::SharedDb>(std::move(*db));
}

int track_records(Dev& dev, Args args) {
    auto o = options(args, {"data-dir", "since"});
    const auto since = o ? integer_option(*o, "since", 0) : std::nullopt;
    if (!o || !o->words.empty() || !since) return usage(dev, "backtest", {"track-records", "track-records --data-dir D [--since MS]", nullptr});
    auto db = data_folder(*o);
    if (!db) return refuse(dev, db.error().message);
    auto record = backtest::news_call_track_record(**db, *since);
    if (!record) return refuse(dev, record.error().message);
    dev.out << to_json(backtest::news_track_record_value(*record)) << '\n';
    return kOk;
}

int calendar_lines(Dev& dev, Args args) {
    constexpr Command self{"calendar-lines", "calendar-lines --data-dir D --from MS --to MS [--impact I]", nullptr};
    auto o = options(args, {"data-dir", "from", "to", "impact"});
    if (!o || !o->words.empty() || !o->values.contains("from") || !o->values.contains("to")) return usage(dev, "backtest", self);
    const auto from = integer_option(*o, "from", 0), to = integer_option(*o, "to", 0);
    if (!from || !to) return usage(dev, "backtest", self);
    auto db = data_folder(*o);
    if (!db) return refuse(dev, db.error().message);
    const auto impact = o->values.contains("impact") ? o->values.at("impact") : std::string();
    auto events = calendar::calendar_events_between_checked(**db, *from, *to, impact);
    if (!events) return refuse(dev, events.error().message);
    const std::string lines = backtest::calendar_event_lines(*events);
    if (!lines.empty()) dev.out << lines << '\n';
    return kOk;
}

int coverage(Dev& dev, Args args) {
    constexpr Command self{"coverage", "coverage --data-dir D --now MS [--max-age-hours H]", nullptr};
    auto o = options(args, {"data-dir", "now", "max-age-hours"});
    if (!o || !o->words.empty() || !o->values.contains("now")) return usage(dev, "backtest", self);
    const auto now = integer_option(*o, "now", 0), hours = integer_option(*o, "max-age-hours", 6);
    if (!now || !hours || *hours < 0 || *hours > UINT32_MAX) return usage(dev, "backtest", self);
    auto db = data_folder(*o);
    if (!db) return refuse(dev, db.error().message);
    const auto cov = backtest::load_calendar_coverage(**db);
    Json out = Json::object();
    out["coverage"] = cov ? Json{{"fetched_ms", cov->fetched_ms}, {"covers_to_ms", cov->covers_to_ms}} : Json(nullptr);
    const auto problem = backtest::calendar_coverage_problem(cov, *now, static_cast<std::uint32_t>(*hours));
    out["problem"] = problem ? Json(*problem) : Json(nullptr);
    dev.out << to_json(out) << '\n';
    return kOk;
}

int deep_dives(Dev& dev, Args args) {
    constexpr Command self{"deep-dives", "deep-dives --data-dir D [--symbol S] [--limit N]", nullptr};
    auto o = options(args, {"data-dir", "symbol", "limit"});
    const auto limit = o ? integer_option(*o, "limit", 20) : std::nullopt;
    if (!o || !o->words.empty() || !limit) return usage(dev, "backtest", self);
    auto db = data_folder(*o);
    if (!db) return refuse(dev, db.error().message);
    std::optional<std::string> symbol;
    if (o->values.contains("symbol")) symbol = o->values.at("symbol");
    auto rows = backtest::list_deep_dives_rows(**db, symbol, *limit);
    if (!rows) return refuse(dev, rows.error().message);
    Json out = Json::array();
    for (const auto& row : *rows) out.push_back(backtest::listed_deep_dive_value(row));
    dev.out << to_json(out) << '\n';
    return kOk;
}

int deep_dive_prompt(Dev& dev, Args args) {
    constexpr Command self{"deep-dive-prompt", "deep-dive-prompt SYMBOL [--data-dir D --now MS]", nullptr};
    auto o = options(args, {"data-dir", "now"});
    if (!o || o->words.size() != 1 || o->values.contains("data-dir") != o->values.contains("now"))
        return usage(dev, "backtest", self);
    std::optional<records::BriefResearchRow> research;
    if (o->values.contains("data-dir")) {
        const auto now = integer_option(*o, "now", 0);
        if (!now) return usage(dev, "backtest", self);
        auto db = data_folder(*o);
        if (!db) return refuse(dev, db.error().message);
        research = research::recent_brief_research(**db, *now);
    }
    dev.out << backtest::deep_dive_prompt(o->words[0], research) << '\n';
    return kOk;
}

constexpr Command kCommands[] = {
    {"run", "run --data-dir D --config C.json [--no-robustness] [--keep-open]", run},
    {"compile", "compile --data-dir D --config C.json", compile},
    {"presets", "presets", presets},
    {"track-records", "track-records --data-dir D [--since MS]", track_records},
    {"calendar-lines", "calendar-lines --data-dir D --from MS --to MS [--impact I]", calendar_lines},
    {"coverage", "coverage --data-dir D --now MS [--max-age-hours H]", coverage},
    {"deep-dives", "deep-dives --data-dir D [--symbol S] [--limit N]", deep_dives},
    {"deep-dive-prompt", "deep-dive-prompt SYMBOL [--data-dir D --now MS]", deep_dive_prompt},
};

}  // namespace

int area_backtest(Dev& dev, Args args) { return run_commands(dev, "backtest", kCommands, args); }

}  // namespace corvane::dev
