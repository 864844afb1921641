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
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;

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

// Hand-worked trade lists (agents/backtest/testdata/golden): the bars go in through the market
// area, the run comes out of the backtest area.
TEST(DevBacktest, GoldenTradeLists) {
    for (const char* name : {"fills", "exits"}) {
        SCOPED_TRACE(name);
        std::ifstream f(std::string(CORVANE_TESTDATA_DIR) + "/agents/backtest/testdata/golden/" + name + ".json");
        ASSERT_TRUE(f.good());
        const auto golden = nlohmann::json::parse(f);
        const fs::path dir = fs::temp_directory_path() / fmt::format("dev_golden_{}_{}", name, ::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto ingest = run({"market", "ingest", dir.string(), golden["symbol"], golden["timeframe"], "-"},
                          golden["bars"].dump());
        ASSERT_EQ(ingest.status, 0) << ingest.err;
        auto out = run({"backtest", "run", "--data-dir", dir.string(), "--config", "-", "--no-robustness"},
                       golden["config"].dump());
        ASSERT_EQ(out.status, 0) << out.err;
        const auto r = nlohmann::json::parse(out.out);
        const auto& want = golden["expect"];
        auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
        ASSERT_EQ(r["trades"].size(), want["trades"].size()) << r["trades"].dump();
        for (std::size_t k = 0; k < want["trades"].size(); ++k) {
            const auto &g = r["trades"][k], &w = want["trades"][k];
            for (const char* key : {"side", "entry_time", "exit_time", "reason"}) EXPECT_EQ(g[key], w[key]) << k << key;
            EXPECT_EQ(g["bars"], w["bars"]) << k;
            for (const char* key : {"entry", "exit", "stop", "target", "r", "pnl_pct", "mfe_r", "mae_r"})
                EXPECT_TRUE(near(g[key].get<double>(), w[key].get<double>()))
                    << k << " " << key << ": " << g[key] << " against " << w[key];
        }
        for (const auto& [key, value] : want["stats"].items()) EXPECT_EQ(r["stats"][key], value) << key;
        EXPECT_TRUE(near(r["stats"]["end_equity"].get<double>(), want["end_equity"].get<double>()))
            << r["stats"]["end_equity"];
        fs::remove_all(dir);
    }
}

// Seeded history through the bar store: the same options give the same prices; the switches show
// in what is stored and in the run's provenance.
TEST(DevBacktest, GeneratedHistory) {
    const fs::path base = fs::temp_directory_path() / ("dev_gen_bars_" + std::to_string(::getpid()));
    fs::remove_all(base);
    auto make = [&](const std::string& sub, std::vector<std::string> extra) {
        const fs::path dir = base / sub;
        fs::create_directories(dir);
        std::vector<std::string> args = {"market", "gen-bars", dir.string(), "EURUSD", "H1", "--bars", "1500"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return std::pair{dir.string(), r.out.empty() ? nlohmann::json() : nlohmann::json::parse(r.out)};
    };
    const std::vector<std::string> full = {"--gaps", "--higher", "D1,H4", "--higher-later-days", "30", "--cot", "60",
                                           "--yields", "80", "--start", "2024.01.01"};
    auto [a, wa] = make("a", full);
    auto [b, wb] = make("b", full);
    auto [c, wc] = make("c", {"--seed", "2", "--sunday-bars", "--zero-volume"});
    EXPECT_EQ(wa["bars"], 1500);
    EXPECT_EQ(wa["first"], "2024.01.01 00:00");
    EXPECT_GT(wa["higher"]["D1"].get<int>(), 30);
    EXPECT_EQ(wa["cot_reports"], 60);        // EUR only: USD has no positioning market
    EXPECT_EQ(wa["yields"], 5 * 80);         // EUR and USD 2Y and 5Y, USD.REAL10
    EXPECT_TRUE(wc["higher"].empty());

    const std::string config = R"({"symbol":"EURUSD","timeframe":"H1","signals":[{"id":"supertrend"}]})";
    auto run_on = [&](const std::string& dir) {
        auto r = run({"backtest", "run", "--data-dir", dir, "--config", "-", "--no-robustness"}, config);
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out);
    };
    const auto ra = run_on(a), rb = run_on(b), rc = run_on(c);
    EXPECT_EQ(ra["data_hash"], rb["data_hash"]);
    EXPECT_NE(ra["data_hash"], rc["data_hash"]);
    EXPECT_GT(ra["provenance"]["gap_count"].get<int>(), 0);
    EXPECT_EQ(ra["provenance"]["sunday_bars"], 0);
    EXPECT_GT(rc["provenance"]["sunday_bars"].get<int>(), 0);
    // The stored daily bars start 30 days late, so the daily signal is combined from the test bars.
    auto compiled = run({"backtest", "compile", "--data-dir", a, "--config", "-"},
                        R"({"symbol":"EURUSD","timeframe":"H1","signals":[{"id":"ema","timeframe":"D1"}]})");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_NE(compiled.out.find("D1 history is shorter than the H1 history"), std::string::npos) << compiled.out.substr(0, 400);

    EXPECT_EQ(run({"market", "gen-bars", a, "EURUSD", "H1"}).status, 2);
    EXPECT_EQ(run({"market", "gen-bars", a, "EURUSD", "H7", "--bars", "10"}).status, 1);
    fs::remove_all(base);
}

}  // namespace
}  // namespace corvane::dev
