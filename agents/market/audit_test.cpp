#include "agents/market/audit.hpp"

#include <gtest/gtest.h>

#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"
#include "core/json/json.hpp"

namespace corvane::market {
namespace {

constexpr std::int64_t kMonday = 1740960000;  // 2025.03.03 00:00
constexpr std::int64_t H = 3600;

class SeriesAuditTest : public records::testing::HistoryDbTest {
protected:
    // Hourly bars Monday 00:00 to Friday 23:00 for `weeks` weeks, then Monday..until the last time.
    void hourly(const std::string& symbol, std::int64_t last, std::vector<std::int64_t> skip = {}) {
        std::vector<Bar> bars;
        for (std::int64_t t = kMonday; t <= last; t += H) {
            if (weekday_of(t) >= 5) continue;
            if (std::find(skip.begin(), skip.end(), t) != skip.end()) continue;
            bars.push_back(Bar{format_mt_time(t), 1.1, 1.2, 1.0, 1.15, 1});
        }
        ASSERT_TRUE(store_bars(shared(), symbol, "H1", 5, kSourceMetaTrader, bars, 5));
    }
};

TEST_F(SeriesAuditTest, ProblemsInTheirOrder) {
    const std::int64_t last = kMonday + 4 * 604800 + 2 * 86400 + 10 * H;  // Wednesday of week 5, 10:00
    const std::int64_t hole = kMonday + 604800 + 86400 + 10 * H;        // Tuesday of week 2, 10:00
    hourly("EURUSD", last, {hole, hole + H, hole + 2 * H});
    hourly("GBPUSD", last);
    // A bar off the grid and one with a zero close.
    run(fmt::format("INSERT INTO bars VALUES ('EURUSD', 'H1', {}, 1.1, 1.2, 1.0, 1.1, 1)", kMonday + 1800));
    run(fmt::format("UPDATE bars SET close = 0 WHERE symbol = 'EURUSD' AND t = {}", kMonday + 2 * H));
    run("INSERT INTO bar_ingest_log (at_ms, symbol, tf, source, received, duplicates, revised) "
        "VALUES (77, 'EURUSD', 'H1', 'MetaTrader', 10, 1, 2)");
    run("INSERT INTO bar_ingest_log (at_ms, symbol, tf, source, deleted) VALUES (99, 'EURUSD', 'H1', '', 5)");
    // A backtest on eurusd h1 starting before the history, a walk-forward over the hole, a portfolio
    // run inside the clean series.
    run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result) VALUES (1, 'Early', 'eurusd', "
        "'h1', '{}', '', '{\"first\":\"2025.03.01 00:00\",\"last\":\"2025.03.20 00:00\"}')");
    run("INSERT INTO walk_forwards (created_ms, name, symbol, tf, spec, result, sim_version, data_hash) VALUES (1, "
        "'Walk', 'EURUSD', 'H1', '{}', '{\"windows\":[{\"train_from\":\"2025.03.10 00:00\"},{\"test_to\":\"2025.03.12 "
        "00:00\"}]}', 1, '')");
    run("INSERT INTO portfolio_runs (created_ms, kind, name, symbols, tf, spec, result, sim_version, data_hash) VALUES "
        "(1, 'backtest', 'Book', 'EURUSD, GBPUSD,', 'H1', '{}', '{\"from\":\"2025.03.10 00:00\",\"to\":\"2025.03.11 "
        "00:00\"}', 1, '')");

    auto result = audit_bar_series(shared(), true, last + 3 * H + 300);  // 13:05
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.series.size(), 2u);
    const SeriesAudit& e = result.series[0];
    EXPECT_EQ(e.symbol, "EURUSD");
    EXPECT_EQ(e.schedule, "market hours learned from 5 weeks of its own bars");
    EXPECT_EQ(e.gaps, 1u);
    EXPECT_EQ(e.missing, 3u);
    EXPECT_EQ(e.off_grid, 1u);
    EXPECT_EQ(e.impossible, 1u);
    EXPECT_EQ(e.examples, (std::vector<std::string>{"2025.03.03 00:30", "2025.03.03 02:00"}));
    EXPECT_EQ(*e.behind, 2u);
    EXPECT_EQ(e.arrivals.batches, 1);
    EXPECT_EQ(e.arrivals.last_ms, 77);
    ASSERT_EQ(e.experiments.size(), 3u);
    EXPECT_EQ(e.experiments[0].coverage, "outside");
    EXPECT_EQ(e.experiments[0].note,
              "Part of its period is no longer in the history (the history now starts at 2025.03.03 00:00)");
    EXPECT_EQ(e.experiments[1].coverage, "holes");
    EXPECT_EQ(e.experiments[1].note, "3 bars missing in its period");
    EXPECT_EQ(e.experiments[2].coverage, "covered");
    EXPECT_EQ(e.problems,
              (std::vector<std::string>{
                  "1 bar with impossible prices (high under low, or open/close outside the range, or zero)",
                  "1 bar at times that don't fit H1 (often a file in another time zone mixed with MetaTrader's bars)",
                  "1 gap with 3 bars missing while the market was open",
                  "2 saved experiments on it no longer have its whole period in the history",
                  "Arrived with 1 duplicate bar and 0 bars out of order (kept once, in time order)",
                  "2 bars stored earlier came again with different prices (revised by the source)",
                  "Behind: 2 bars should have closed since the last one (2025.04.02 10:00)",
              }));
    EXPECT_EQ(e.quality, SourceQuality::Partial);
    EXPECT_EQ(e.summary, e.problems[0]);

    const SeriesAudit& g = result.series[1];
    EXPECT_EQ(g.quality, SourceQuality::Stale);
    ASSERT_EQ(g.experiments.size(), 1u);
    EXPECT_EQ(g.experiments[0].kind, "portfolio");
    EXPECT_EQ(g.arrivals.batches, 0);
    EXPECT_FALSE(g.arrivals.last_ms);

    // With the broker clock unknown, or an hour after the last bar.
    auto unknown = audit_bar_series(shared(), false, 0);
    EXPECT_FALSE(unknown.series[1].behind);
    auto fresh = audit_bar_series(shared(), true, last + H + 300);
    EXPECT_EQ(*fresh.series[1].behind, 0u);
    EXPECT_EQ(fresh.series[1].quality, SourceQuality::Ok);
    EXPECT_EQ(fresh.series[1].summary, "Complete and up to date for the market's hours");
    EXPECT_EQ(unknown.series[1].summary, "Complete; how current it is can't be told until MetaTrader has reported its clock");

    auto json = parse_json(series_audit_result_json(result));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["series"][0]["largest_gaps"][0]["missing"], 3);
}

TEST_F(SeriesAuditTest, HolidaysFewWeeksAndNoSource) {
    std::vector<Bar> daily;
    for (const char* d : {"2025.12.22", "2025.12.23", "2025.12.24", "2025.12.29"})
        daily.push_back(Bar{d, 2000, 2010, 1990, 2005, 0});
    ASSERT_TRUE(store_bars(shared(), "XAUUSD", "D1", 2, "", daily, 5));
    auto r = audit_bar_series(shared(), false, 0);
    ASSERT_EQ(r.series.size(), 1u);
    EXPECT_EQ(r.series[0].source, "source not recorded");
    EXPECT_EQ(r.series[0].holiday_missing, 2u);  // 25 and 26 December
    EXPECT_EQ(r.series[0].gaps, 0u);
    EXPECT_EQ(r.series[0].schedule, "market hours estimated as an FX week (only 2 weeks of bars to learn from)");
}

}  // namespace
}  // namespace corvane::market
