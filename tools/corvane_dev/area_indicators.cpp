// corvane-dev indicators: one indicator's output, or a panel's consensus, over a bar file.
//   indicators compute ID FILE     the lines, vote and notes of ID at its default parameters
//   indicators consensus FILE      the readings of every indicator at the last bar and their consensus
// FILE is a CSV with the header time,open,high,low,close,volume ("-" reads standard input).
#include <sstream>

#include <nlohmann/json.hpp>

#include "agents/indicators/consensus.hpp"
#include "agents/indicators/reading.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

constexpr std::string_view kComputeUsage = "compute ID FILE";
constexpr std::string_view kConsensusUsage = "consensus FILE";

Result<std::vector<market::Bar>> read_bars(Dev& dev, const std::string& path) {
    auto text = read_input(dev, path);
    if (!text) return std::unexpected(text.error());
    std::vector<market::Bar> bars;
    std::istringstream in(*text);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, ',');) cells.push_back(c);
        if (cells.size() < 6) return fail(fmt::format("line {}: six fields expected", bars.size() + 2));
        try {
            bars.push_back({cells[0], std::stod(cells[1]), std::stod(cells[2]), std::stod(cells[3]),
                            std::stod(cells[4]), std::stod(cells[5])});
        } catch (const std::exception&) {
            return fail(fmt::format("line {}: not a number", bars.size() + 2));
        }
    }
    return bars;
}

Json series_json(const indicators::Series& s) {
    Json a = Json::array();
    for (double v : s) a.push_back(std::isfinite(v) ? Json(v) : Json(nullptr));
    return a;
}

int compute(Dev& dev, Args args) {
    if (args.size() != 2) return usage(dev, "indicators", Command{"compute", kComputeUsage, nullptr});
    auto bars = read_bars(dev, args[1]);
    if (!bars) return refuse(dev, bars.error().message);
    const indicators::IndicatorDef* def = indicators::find_indicator(args[0]);
    if (!def) return refuse(dev, "unknown indicator " + args[0]);
    const indicators::IndicatorOutput out = *indicators::compute_indicator(def->id, *bars);
    Json lines = Json::object();
    for (std::size_t k = 0; k < out.lines.size(); ++k) lines[std::string(def->outputs[k])] = series_json(out.lines[k]);
    Json notes = Json::array();
    for (const auto& n : out.notes) notes.push_back({{"bar", n.bar}, {"text", n.text}});
    dev.out << to_json_pretty(Json{{"id", def->id}, {"lines", lines}, {"vote", series_json(out.vote)}, {"notes", notes}})
            << '\n';
    return kOk;
}

int consensus(Dev& dev, Args args) {
    if (args.size() != 1) return usage(dev, "indicators", Command{"consensus", kConsensusUsage, nullptr});
    auto bars = read_bars(dev, args[0]);
    if (!bars) return refuse(dev, bars.error().message);
    const auto readings = indicators::evaluate_indicators(*bars, "", {});
    for (const auto& r : readings) dev.out << indicators::reading_json_text(r) << '\n';
    dev.out << indicators::consensus_json_text(indicators::indicator_consensus(readings)) << '\n';
    return kOk;
}

}  // namespace

int area_indicators(Dev& dev, Args args) {
    static const Command commands[] = {{"compute", kComputeUsage, &compute}, {"consensus", kConsensusUsage, &consensus}};
    return run_commands(dev, "indicators", commands, args);
}

}  // namespace corvane::dev
