// corvane-dev backtest: the backtest engine on a data folder's cached bars.
//   backtest run --data-dir D --config C.json [--no-robustness]   the full run's result record
//   backtest run ... --keep-open                                   a forward run's state: closed trades, the
//                                                                  open trade, the queued entry, realised equity
//   backtest compile --data-dir D --config C.json                 per test bar: time, aligned signal and
//                                                                  filter values, ATR, direction; load warnings
//   backtest presets                                               the built-in strategies
#include <iostream>

#include "agents/backtest/data.hpp"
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
};

Result<Inputs> read_inputs(Dev& dev, Args args, std::string_view usage) {
    std::string dir, config;
    bool keep_open = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--keep-open" && usage.starts_with("run")) {
            keep_open = true;
            continue;
        }
        if (args[i] == "--data-dir" && i + 1 < args.size()) {
            dir = args[++i];
        } else if (args[i] == "--config" && i + 1 < args.size()) {
            config = args[++i];
        } else if (args[i] != "--no-robustness") {
            return fail(std::string("usage: corvane-dev backtest ") + std::string(usage));
        }
    }
    if (dir.empty() || config.empty()) return fail(std::string("usage: corvane-dev backtest ") + std::string(usage));
    CORVANE_TRY(text, read_input(dev, config));
    CORVANE_TRY(parsed, backtest_model::read_strategy_config(*text));
    CORVANE_TRY(db, records::open_history_db(std::filesystem::path(dir) / "history.db"));
    return Inputs{std::make_shared<records::SharedDb>(std::move(*db)), std::move(*parsed), keep_open};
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
    auto result = backtest::run_backtest(*data, in->config);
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

constexpr Command kCommands[] = {
    {"run", "run --data-dir D --config C.json [--no-robustness] [--keep-open]", run},
    {"compile", "compile --data-dir D --config C.json", compile},
    {"presets", "presets", presets},
};

}  // namespace

int area_backtest(Dev& dev, Args args) { return run_commands(dev, "backtest", kCommands, args); }

}  // namespace corvane::dev
