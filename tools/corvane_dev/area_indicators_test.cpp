#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

// Hourly bars from 2024.01.01 00:00 that rise four bars and fall three.
std::string bar_file(int n) {
    std::string csv = "time,open,high,low,close,volume\n";
    double c = 100;
    for (int i = 0; i < n; ++i) {
        const double o = c;
        c += (i % 7 < 4 ? 0.6 : -0.5);
        char row[160];
        std::snprintf(row, sizeof row, "2024.01.%02d %02d:00,%.2f,%.2f,%.2f,%.2f,100\n", 1 + i / 24, i % 24, o,
                      std::max(o, c) + 0.3, std::min(o, c) - 0.3, c);
        csv += row;
    }
    return csv;
}

TEST(DevIndicators, ComputeAndConsensusOverABarFile) {
    const std::string bars = bar_file(60);
    auto rsi = run({"indicators", "compute", "rsi", "-"}, bars);
    ASSERT_EQ(rsi.status, 0) << rsi.err;
    const auto j = nlohmann::json::parse(rsi.out);
    EXPECT_EQ(j.at("id"), "rsi");
    ASSERT_EQ(j.at("lines").at("rsi").size(), 60u);
    EXPECT_TRUE(j.at("lines").at("rsi")[13].is_null());  // warm-up
    EXPECT_TRUE(j.at("lines").at("rsi")[14].is_number());
    EXPECT_EQ(j.at("vote").size(), 60u);

    auto zz = run({"indicators", "compute", "zigzag", "-"}, bars);
    ASSERT_EQ(zz.status, 0) << zz.err;
    EXPECT_FALSE(nlohmann::json::parse(zz.out).at("notes").empty());

    EXPECT_NE(run({"indicators", "compute", "RSI", "-"}, bars).status, 0);
    EXPECT_NE(run({"indicators", "compute", "rsi", "-"}, "time,open,high,low,close,volume\nx,1,2\n").status, 0);
    EXPECT_NE(run({"indicators", "compute", "rsi"}, bars).status, 0);

    // One reading per catalogue entry, then the consensus.
    auto panel = run({"indicators", "consensus", "-"}, bars);
    ASSERT_EQ(panel.status, 0) << panel.err;
    std::istringstream lines(panel.out);
    std::vector<nlohmann::json> docs;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) docs.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(docs.size(), 83u);
    EXPECT_EQ(docs.front().at("id"), "ewmac");
    EXPECT_TRUE(docs.back().contains("score"));
}

}  // namespace
}  // namespace corvane::dev
