// Every comparable indicator line against the committed reference values (testdata/reference.py,
// an independent implementation run by hand), in the mode testdata/modes.txt gives for its id. A
// column named "id:@vote" holds the vote of the compute function itself (before the evaluation
// turns context votes into 0). The notes of every id are compared with notes*.tsv (id, bar and
// text, tab-separated; an id without lines there writes no notes). Two fixtures: daily bars and
// hourly bars that start mid-day.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "agents/indicators/reading.hpp"

namespace corvane::indicators {
namespace {

const std::filesystem::path kDir = std::filesystem::path(CORVANE_TESTDATA_DIR) / "agents/indicators/testdata";

std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(f, line);) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, ',');) cells.push_back(c);
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::vector<market::Bar> read_bars(const std::filesystem::path& p) {
    const auto rows = read_csv(p);
    std::vector<market::Bar> bars;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& r = rows[i];
        bars.push_back({r[0], std::stod(r[1]), std::stod(r[2]), std::stod(r[3]), std::stod(r[4]), std::stod(r[5])});
    }
    return bars;
}

std::map<std::string, std::string> read_modes() {
    std::map<std::string, std::string> modes;
    {
        std::ifstream f(kDir / "modes.txt");
        for (std::string line; std::getline(f, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::stringstream ss(line);
            std::string id, mode;
            ss >> id >> mode;
            modes[id] = mode;
        }
    }
    return modes;
}

// Compares every column of one fixture; returns the ids seen.
std::map<std::string, std::vector<IndicatorNote>> read_notes(const std::filesystem::path& p) {
    std::map<std::string, std::vector<IndicatorNote>> notes;
    std::ifstream f(p);
    for (std::string line; std::getline(f, line);) {
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        notes[line.substr(0, a)].push_back({std::stoul(line.substr(a + 1, b - a - 1)), line.substr(b + 1)});
    }
    return notes;
}

std::set<std::string, std::less<>> compare_fixture(const std::string& bars_file, const std::string& ref_file,
                                                   const std::string& notes_file) {
    SCOPED_TRACE(ref_file);
    const auto bars = read_bars(kDir / bars_file);
    auto modes = read_modes();
    const auto ref = read_csv(kDir / ref_file);
    EXPECT_EQ(ref.size(), bars.size() + 1);
    const auto& header = ref[0];
    std::set<std::string, std::less<>> seen;
    std::map<std::string, IndicatorOutput> outputs;
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string id = header[c].substr(0, header[c].find(':'));
        const std::string line = header[c].substr(header[c].find(':') + 1);
        EXPECT_TRUE(modes.count(id)) << id << " has no mode";
        if (!modes.count(id) || modes[id] == "none") continue;
        const IndicatorDef* def = find_indicator(id);
        EXPECT_TRUE(def) << id;
        if (!def) continue;
        const bool vote = line == "@vote";
        std::size_t k = 0;
        while (k < def->outputs.size() && def->outputs[k] != line) ++k;
        EXPECT_TRUE(vote || k < def->outputs.size()) << header[c];
        if (!vote && k >= def->outputs.size()) continue;
        if (!outputs.count(id)) {
            IndicatorInput in = make_input(bars, *def);
            outputs[id] = def->compute(in);
        }
        const IndicatorOutput& out = outputs[id];
        const Series& got_series = vote ? out.vote : out.lines[k];
        std::size_t from = 0;
        if (modes[id] == "warmup") {
            double longest = 0;
            for (const ParamSpec& p : def->params) longest = std::max(longest, p.default_value);
            from = static_cast<std::size_t>(10 * longest);
        }
        std::size_t bad = 0;
        for (std::size_t i = from; i < bars.size() && bad < 3; ++i) {
            const std::string& cell = ref[i + 1][c];
            const double got = got_series[i];
            if (cell == "nan") {
                if (!std::isnan(got)) {
                    ++bad;
                    ADD_FAILURE() << header[c] << " bar " << i << " got " << got << " want nan";
                }
                continue;
            }
            const double want = std::stod(cell);
            if (!(std::fabs(got - want) <= 1e-9 * std::max({1.0, std::fabs(want), std::fabs(got)}))) {
                ++bad;
                ADD_FAILURE() << header[c] << " bar " << i << " got " << got << " want " << want;
            }
        }
        seen.insert(id);
    }
    auto notes = read_notes(kDir / notes_file);
    for (const auto& [id, out] : outputs) {
        const auto& want = notes[id];
        EXPECT_EQ(out.notes.size(), want.size()) << id << " notes";
        for (std::size_t k = 0; k < std::min(out.notes.size(), want.size()); ++k) {
            EXPECT_EQ(out.notes[k], want[k]) << id << " note " << k << ": " << out.notes[k].bar << " "
                                             << out.notes[k].text << " want " << want[k].bar << " " << want[k].text;
            if (!(out.notes[k] == want[k])) break;
        }
    }
    return seen;
}

TEST(IndicatorReference, ComparableIdsMatchTheIndependentValues) {
    const auto daily = compare_fixture("bars.csv", "reference.csv", "notes.tsv");
    const auto hourly = compare_fixture("bars_h1.csv", "reference_h1.csv", "notes_h1.tsv");
    // Every catalogue entry has independent values in both fixtures.
    for (const IndicatorDef* def : indicator_list()) {
        EXPECT_TRUE(daily.count(def->id)) << def->id;
        EXPECT_TRUE(hourly.count(def->id)) << def->id;
    }
}

}  // namespace
}  // namespace corvane::indicators
