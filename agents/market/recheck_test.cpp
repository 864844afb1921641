#include "agents/market/recheck.hpp"

#include <gtest/gtest.h>

#include "agents/backtest/package/lab_fixture.hpp"
#include "agents/backtest/runs/runs_list.hpp"
#include "agents/market/download.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::market {
namespace {

constexpr std::int64_t kPackageMs = 1'700'000'000'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

// A terminal that answers with the bars it holds (oldest first), all in one chunk.
struct Terminal {
    std::vector<Bar> bars;
    MetaTraderLink link() {
        MetaTraderLink l;
        l.connected = [] { return true; };
        l.request_bars = [this](const std::string&, const std::string&, std::uint32_t, std::uint32_t) {
            BarsReply r;
            r.fields["TOTAL"] = std::to_string(bars.size());
            r.fields["SHIFT"] = "0";
            for (const auto& b : bars) {
                r.records.push_back(BarRecord{{"TIME", b.time},
                                              {"OPEN", fmt::format("{:.5f}", b.open)},
                                              {"HIGH", fmt::format("{:.5f}", b.high)},
                                              {"LOW", fmt::format("{:.5f}", b.low)},
                                              {"CLOSE", fmt::format("{:.5f}", b.close)},
                                              {"VOLUME", fmt::format("{}", b.volume)}});
            }
            return Result<BarsReply>(std::move(r));
        };
        return l;
    }
};

class Recheck : public records::testing::HistoryDbTest {
protected:
    backtest::PriceSet prices = backtest::testing::generated_prices(120);
    Terminal term{prices.bars};

    void SetUp() override {
        HistoryDbTest::SetUp();
        ASSERT_TRUE(sync().has_value());
    }
    Result<BarSyncSummary> sync() {
        return sync_bars_from_metatrader(term.link(), shared(), "EURUSD", "H1", {}, 120, [] { return kNow; });
    }
    void log_revision(std::string_view symbol, std::int64_t at_ms) {
        auto g = shared().lock();
        auto r = g->run("INSERT INTO bar_ingest_log (at_ms, symbol, tf, source, received, duplicates, out_of_order, "
                        "impossible, revised, deleted) VALUES (?1, ?2, 'H1', 'csv', 1, 0, 0, 0, 1, 0)",
                        at_ms, symbol);
        ASSERT_TRUE(r.has_value()) << r.error().message;
    }
    std::int64_t add_run(std::string_view symbol = "EURUSD") {
        auto g = shared().lock();
        auto r = g->run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result) "
                        "VALUES (1000, 'run', ?1, 'H1', '{}', '{}', '{}')",
                        symbol);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return g->last_insert_rowid();
    }
    void add_package(std::string_view kind, std::int64_t owner, std::vector<std::uint8_t> payload = {}) {
        const auto h = backtest::testing::header_for(prices, "H1", kind, kPackageMs);
        if (payload.empty())
            payload = backtest::testing::payload_of(backtest::write_package_header(h),
                                                    backtest::write_package_prices(prices, "H1"));
        auto g = shared().lock();
        auto r = backtest::testing::insert_stored_package(g.db(), kind, owner, h, payload);
        ASSERT_TRUE(r.has_value()) << r.error().message;
    }
    std::string row(std::string_view kind, std::int64_t owner) {
        auto g = shared().lock();
        auto v = g->query_text(
            "SELECT state || '|' || changed || '|' || missing || '|' || added || '|' || series || '|' || log_id || "
            "'|' || checked_ms || '|' || detail FROM package_data_checks WHERE kind = ?1 AND owner_id = ?2",
            kind, owner);
        return v && *v ? **v : "none";
    }
};

TEST_F(Recheck, RevisedDownloadMarksTheSavedRunChanged) {
    const auto id = add_run();
    add_package("backtest", id);

    // The same bars again: nothing is revised, so no check row appears.
    ASSERT_TRUE(sync().has_value());
    EXPECT_EQ(num("SELECT count(*) FROM package_data_checks"), 0);

    // The terminal now has other prices for two bars inside the package.
    term.bars[10].close += 0.0002;
    term.bars[11].high += 0.0003;
    ASSERT_TRUE(sync().has_value());
    const auto mark = num("SELECT max(id) FROM bar_ingest_log WHERE revised > 0");
    ASSERT_GT(mark, 0);
    EXPECT_EQ(row("backtest", id), fmt::format("changed|2|0|0|EURUSD H1|{}|{}|", mark, kNow));

    auto runs = backtest::list_backtest_runs(shared(), 100);
    ASSERT_TRUE(runs.has_value()) << runs.error().message;
    ASSERT_EQ(runs->size(), 1u);
    ASSERT_TRUE(runs->front().data.change_note.has_value());
    EXPECT_NE(runs->front().data.change_note->find("EURUSD H1"), std::string::npos) << *runs->front().data.change_note;

    // Identical bars once more: no new check, the verdict stays.
    ASSERT_TRUE(sync().has_value());
    EXPECT_EQ(num("SELECT count(*) FROM package_data_checks"), 1);
    EXPECT_EQ(row("backtest", id), fmt::format("changed|2|0|0|EURUSD H1|{}|{}|", mark, kNow));

    // The old prices written back: compared again and found the same.
    term.bars = prices.bars;
    ASSERT_TRUE(sync().has_value());
    const auto mark2 = num("SELECT max(id) FROM bar_ingest_log WHERE revised > 0");
    EXPECT_EQ(row("backtest", id), fmt::format("same|0|0|0||{}|{}|", mark2, kNow));
}

TEST_F(Recheck, CandidatesAndHighWaterMark) {
    const auto id = add_run();
    add_package("backtest", id);
    // No revision ever logged: nothing read, nothing written.
    EXPECT_EQ(recheck_package_data(shared(), kNow + 5), 0u);
    EXPECT_EQ(num("SELECT count(*) FROM package_data_checks"), 0);

    // A revision before the package was stored never counts: a fresh 'same' row, not read.
    log_revision("EURUSD", kPackageMs - 1);
    EXPECT_EQ(recheck_package_data(shared(), kNow + 7), 0u);
    EXPECT_EQ(row("backtest", id), fmt::format("same|0|0|0||1|{}|", kNow + 7));
    // Next run with nothing new: not a candidate.
    EXPECT_EQ(recheck_package_data(shared(), kNow + 8), 0u);
    EXPECT_EQ(row("backtest", id), fmt::format("same|0|0|0||1|{}|", kNow + 7));
    // A revision of another symbol only moves the mark.
    log_revision("GBPUSD", kNow);
    EXPECT_EQ(recheck_package_data(shared(), kNow + 9), 0u);
    EXPECT_EQ(row("backtest", id), fmt::format("same|0|0|0||2|{}|", kNow + 7));
    // One of its own symbol compares the prices (unchanged bars: 'same', counted).
    log_revision("EURUSD", kNow);
    EXPECT_EQ(recheck_package_data(shared(), kNow + 10), 1u);
    EXPECT_EQ(row("backtest", id), fmt::format("same|0|0|0||3|{}|", kNow + 10));

    // A check older than the package (stored again since) is re-examined from the start.
    {
        auto g = shared().lock();
        ASSERT_TRUE(g->run("UPDATE package_data_checks SET checked_ms = ?1", kPackageMs - 1).has_value());
    }
    EXPECT_EQ(recheck_package_data(shared(), kNow + 11), 1u);
    EXPECT_EQ(row("backtest", id), fmt::format("same|0|0|0||3|{}|", kNow + 11));
}

TEST_F(Recheck, KindsSymbolsAndUnreadable) {
    EXPECT_EQ(portfolio_kind_symbol("portfolio:EURUSD"), "EURUSD");
    EXPECT_EQ(portfolio_kind_symbol("portfolio:"), "");
    EXPECT_EQ(portfolio_kind_symbol("portfolioX"), std::nullopt);
    EXPECT_EQ(portfolio_kind_symbol("backtest"), std::nullopt);

    add_package("portfolio:GBPUSD", 1);
    add_package("backtest", 99);  // its run row is gone: any symbol's revision counts
    add_package("walk_forward", 5, std::vector<std::uint8_t>{1, 2, 3});
    log_revision("EURUSD", kNow);
    EXPECT_EQ(recheck_package_data(shared(), 20), 2u);
    EXPECT_EQ(row("portfolio:GBPUSD", 1), "same|0|0|0||1|20|");
    EXPECT_EQ(row("backtest", 99), "same|0|0|0||1|20|");  // compared against the package's own EURUSD
    EXPECT_EQ(row("walk_forward", 5), "unreadable|0|0|0||1|20|the stored package can't be read (damaged)");

    // Deleting a package removes its check row.
    {
        auto g = shared().lock();
        ASSERT_TRUE(g->run("DELETE FROM experiment_packages WHERE kind = 'backtest'").has_value());
    }
    EXPECT_EQ(row("backtest", 99), "none");
}

}  // namespace
}  // namespace corvane::market
