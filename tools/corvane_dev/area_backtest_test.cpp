#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;

struct Run {
    int status;
    std::string out, err;
};

Run run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    Dev dev{in, out, err};
    int status = dev_main(dev, args);
    return {status, out.str(), err.str()};
}

// 30 days of H1 bars through the market area, then the backtest area on them.
TEST(DevBacktest, CompileRunAndPresets) {
    const fs::path dir = fs::temp_directory_path() / ("dev_backtest_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string rows = "[";
    for (int i = 0; i < 24 * 30; ++i) {
        const double c = 1.1 + 0.01 * std::sin(i / 9.0) + 0.0001 * i;
        const int day = 1 + i / 24, hour = i % 24;
        rows += fmt::format(R"({}{{"TIME":"2024.01.{:02} {:02}:00","OPEN":"{:.5f}","HIGH":"{:.5f}","LOW":"{:.5f}",)"
                            R"("CLOSE":"{:.5f}","VOLUME":"10"}})",
                            i ? "," : "", day, hour, c - 0.0002, c + 0.0006, c - 0.0007, c);
    }
    rows += "]";
    ASSERT_EQ(run({"market", "ingest", dir.string(), "EURUSD", "H1", "-"}, rows).status, 0);

    const std::string config =
        R"({"symbol":"EURUSD","timeframe":"H1","signals":[{"id":"ema","timeframe":"D1"},{"id":"supertrend"}]})";
    auto compiled = run({"backtest", "compile", "--data-dir", dir.string(), "--config", "-"}, config);
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto c = nlohmann::json::parse(compiled.out);
    ASSERT_EQ(c.at("bars").size(), 720u);
    EXPECT_TRUE(c.at("warnings").empty());
    EXPECT_TRUE(c["bars"][22]["signals"][0].is_null());  // no daily bar closed yet
    EXPECT_EQ(c["bars"][0]["t"], "2024.01.01 00:00");

    auto result = run({"backtest", "run", "--data-dir", dir.string(), "--config", "-"}, config);
    ASSERT_EQ(result.status, 0) << result.err;
    auto r = nlohmann::json::parse(result.out);
    EXPECT_EQ(r.at("sim_version"), 2);
    EXPECT_EQ(r.at("assumptions").size(), 8u);
    EXPECT_EQ(r.at("data_hash").get<std::string>().size(), 64u);

    auto forward = run({"backtest", "run", "--data-dir", dir.string(), "--config", "-", "--keep-open"}, config);
    ASSERT_EQ(forward.status, 0) << forward.err;
    auto f = nlohmann::json::parse(forward.out);
    EXPECT_EQ(f.at("bars_tested"), 720);
    EXPECT_TRUE(f.at("open").is_null() || f.at("open").at("side").is_string());
    EXPECT_LE(f.at("trades").size(), r.at("trades").size());

    auto short_of_bars = run({"backtest", "run", "--data-dir", dir.string(), "--config", "-"},
                             R"({"symbol":"GBPUSD","signals":[{"id":"ema"}]})");
    EXPECT_EQ(short_of_bars.status, 1);
    EXPECT_NE(short_of_bars.err.find("Only 0 H1 bars of GBPUSD are cached."), std::string::npos) << short_of_bars.err;
    auto m15 = run({"backtest", "compile", "--data-dir", dir.string(), "--config", "-"},
                   R"({"symbol":"EURUSD","signals":[{"id":"ema","timeframe":"M15"}]})");
    EXPECT_EQ(m15.status, 1);
    EXPECT_NE(m15.err.find("M15 is shorter than the test timeframe H1; signals can only come from the same or a "
                           "higher timeframe"),
              std::string::npos)
        << m15.err;

    auto presets = run({"backtest", "presets"});
    ASSERT_EQ(presets.status, 0);
    EXPECT_EQ(nlohmann::json::parse(presets.out).size(), 11u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::dev
