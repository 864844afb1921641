#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "agents/records_db/open.hpp"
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
    ASSERT_TRUE(r.at("robustness").is_object());
    EXPECT_EQ(r["robustness"].at("parts").size(), 7u);
    auto bare = run({"backtest", "run", "--data-dir", dir.string(), "--config", "-", "--no-robustness"}, config);
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_TRUE(nlohmann::json::parse(bare.out).at("robustness").is_null());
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

// The engine's helpers over a data folder's stored news, calendar, briefs and deep dives.
TEST(DevBacktest, HelpersOverADataFolder) {
    const fs::path dir = fs::temp_directory_path() / ("dev_backtest_helpers_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        auto db = records::open_history_db(dir / "history.db");
        ASSERT_TRUE(db.has_value()) << db.error().message;
        for (const char* sql : {
                 "INSERT INTO news_items (id, feed_id, guid, title, fetched_ms, status) VALUES (1, NULL, 'g', 't', 1, "
                 "'done')",
                 "INSERT INTO news_analysis VALUES (1, 1, 'p', 1, 'high', 's', 'days', "
                 "'[{\"symbol\":\"EURUSD\",\"direction\":\"bearish\"}]')",
                 "INSERT INTO news_reactions VALUES (1, 'EURUSD', '0', 100, 1.2)",
                 "INSERT INTO news_reactions VALUES (1, 'EURUSD', '4h', 200, 1.188)",
                 "INSERT INTO calendar_events VALUES (1736515800000, 'USD', 'Nonfarm Payrolls', 'High', '180K', '227K', "
                 "1)",
                 "INSERT INTO app_kv (k, v) VALUES ('calendar_coverage', '{\"fetched_ms\":0,\"covers_to_ms\":1}')",
                 "INSERT INTO deep_dives (created_at, symbol, provider, status) VALUES (5, 'EURUSD', 'p', 'running')",
                 "INSERT INTO briefs (created_at, day, status, trigger, provider, symbols, research, research_ms, "
                 "research_src) VALUES (1, 'd', 'ok', 'manual', 'p', '[]', 'EUR: ECB on hold.', 1000, 'web')",
             })
            ASSERT_TRUE(db->exec(sql).has_value()) << sql;
    }
    const std::string d = dir.string();

    auto tr = run({"backtest", "track-records", "--data-dir", d});
    ASSERT_EQ(tr.status, 0) << tr.err;
    auto t = nlohmann::json::parse(tr.out);
    EXPECT_EQ(t["by_source"]["Pasted"]["hits"], 1);
    EXPECT_NEAR(t["by_horizon"]["4h"]["avg_move_pct"].get<double>(), 1.0, 1e-9);
    EXPECT_EQ(nlohmann::json::parse(run({"backtest", "track-records", "--data-dir", d, "--since", "101"}).out),
              nlohmann::json::parse(R"({"by_horizon":{},"by_importance":{},"by_source":{}})"));

    auto lines = run({"backtest", "calendar-lines", "--data-dir", d, "--from", "0", "--to", "1736600000000"});
    ASSERT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(lines.out, "Fri 2025-01-10 13:30 UTC USD Nonfarm Payrolls (High; forecast 180K; previous 227K)\n");

    auto cov = run({"backtest", "coverage", "--data-dir", d, "--now", "28740000", "--max-age-hours", "6"});
    ASSERT_EQ(cov.status, 0) << cov.err;
    auto c = nlohmann::json::parse(cov.out);
    EXPECT_EQ(c["coverage"]["covers_to_ms"], 1);
    EXPECT_EQ(c["problem"], "the economic calendar was last updated 7 hours ago (auto mode needs it under 6 hours), so "
                            "upcoming releases can't be checked");

    auto dives = run({"backtest", "deep-dives", "--data-dir", d, "--symbol", "EURUSD"});
    ASSERT_EQ(dives.status, 0) << dives.err;
    auto l = nlohmann::json::parse(dives.out);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["status"], "running");
    EXPECT_TRUE(l[0]["result"].is_null());

    auto bare = run({"backtest", "deep-dive-prompt", "XAUUSD"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_TRUE(bare.out.starts_with("Instrument: XAUUSD\n\nResearch it in depth")) << bare.out;
    EXPECT_EQ(bare.out.find("known_notes"), std::string::npos);
    auto known = run({"backtest", "deep-dive-prompt", "XAUUSD", "--data-dir", d, "--now", "3600000"});
    ASSERT_EQ(known.status, 0) << known.err;
    EXPECT_NE(known.out.find("\nEUR: ECB on hold.\n</known_notes>\n"), std::string::npos) << known.out;
    EXPECT_NE(known.out.find("specific to XAUUSD."), std::string::npos);

    EXPECT_EQ(run({"backtest", "deep-dives", "--data-dir", d, "--limit", "x"}).status, 2);
    EXPECT_EQ(run({"backtest", "coverage", "--data-dir", d}).status, 2);
    auto missing = run({"backtest", "track-records"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("--data-dir"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::dev
