// Every comparable indicator line against the committed reference values (testdata/reference.py,
// an independent implementation run by hand), in the mode testdata/modes.txt gives for its id.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

TEST(IndicatorReference, ComparableIdsMatchTheIndependentValues) {
    const auto bar_rows = read_csv(kDir / "bars.csv");
    ASSERT_GT(bar_rows.size(), 2000u);
    std::vector<market::Bar> bars;
    for (std::size_t i = 1; i < bar_rows.size(); ++i) {
        const auto& r = bar_rows[i];
        bars.push_back({r[0], std::stod(r[1]), std::stod(r[2]), std::stod(r[3]), std::stod(r[4]), std::stod(r[5])});
    }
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
    const auto ref = read_csv(kDir / "reference.csv");
    const auto& header = ref[0];
    std::size_t compared = 0;
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string id = header[c].substr(0, header[c].find(':'));
        const std::string line = header[c].substr(header[c].find(':') + 1);
        ASSERT_TRUE(modes.count(id)) << id << " has no mode";
        if (modes[id] == "none") continue;
        const IndicatorDef* def = find_indicator(id);
        ASSERT_TRUE(def) << id;
        std::size_t k = 0;
        while (k < def->outputs.size() && def->outputs[k] != line) ++k;
        ASSERT_LT(k, def->outputs.size()) << header[c];
        const IndicatorOutput out = *compute_indicator(id, bars);
        std::size_t from = 0;
        if (modes[id] == "warmup") {
            double longest = 0;
            for (const ParamSpec& p : def->params) longest = std::max(longest, p.default_value);
            from = static_cast<std::size_t>(10 * longest);
        }
        for (std::size_t i = from; i < bars.size(); ++i) {
            const std::string& cell = ref[i + 1][c];
            const double got = out.lines[k][i];
            if (cell == "nan") {
                ASSERT_TRUE(std::isnan(got)) << header[c] << " bar " << i << " got " << got;
                continue;
            }
            const double want = std::stod(cell);
            ASSERT_NEAR(got, want, 1e-9 * std::max({1.0, std::fabs(want), std::fabs(got)}))
                << header[c] << " bar " << i;
        }
        ++compared;
    }
    EXPECT_GE(compared, 50u);
}

}  // namespace
}  // namespace corvane::indicators
