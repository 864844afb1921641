#include "agents/market/download.hpp"

#include <gtest/gtest.h>

#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::market {
namespace {

// A terminal holding `depth` H1 bars ending at 2025.03.07 14:00.
struct FakeTerminal {
    std::int64_t depth = 1200;
    bool paging = true;
    std::optional<std::string> total;  // TOTAL text; default the depth
    bool connected = true;
    std::vector<std::string> lines;

    MetaTraderLink link() {
        MetaTraderLink l;
        l.connected = [this] { return connected; };
        l.request_bars = [this](const std::string& symbol, const std::string& tf, std::uint32_t count,
                                std::uint32_t shift) -> Result<BarsReply> {
            lines.push_back(shift ? fmt::format("BARS|{}|{}|{}|{}", symbol, tf, count, shift)
                                  : fmt::format("BARS|{}|{}|{}", symbol, tf, count));
            if (tf == "M5") return BarsReply{false, "BAD_TIMEFRAME", "unknown timeframe M5", {}, {}};
            const std::int64_t s = paging ? shift : 0;
            const std::int64_t n = std::clamp<std::int64_t>(depth - s, 0, count);
            BarsReply r;
            r.fields["TOTAL"] = total.value_or(std::to_string(depth));
            if (paging) r.fields["SHIFT"] = std::to_string(shift);
            const std::int64_t newest = 1741356000;
            for (std::int64_t i = n - 1; i >= 0; --i) {
                const std::int64_t t = newest - (s + i) * 3600;
                r.records.push_back(BarRecord{{"TIME", format_mt_time(t)}, {"OPEN", "1.10000"}, {"HIGH", "1.10100"},
                                              {"LOW", "1.09900"}, {"CLOSE", "1.10050"}, {"VOLUME", "7"}});
            }
            return r;
        };
        return l;
    }
};

class BarDownload : public records::testing::HistoryDbTest {
protected:
    FakeTerminal term;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    Result<BarSyncSummary> sync(std::string_view symbol, std::string_view tf, std::uint64_t want) {
        return sync_bars_from_metatrader(
            term.link(), shared(), symbol, tf, [this](std::uint64_t d, std::uint64_t t) { progress.emplace_back(d, t); },
            want, [] { return std::int64_t{1000}; });
    }
};

TEST_F(BarDownload, PagesBackInChunks) {
    auto s = sync(" eurusd ", "h1", 1100);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->symbol, "EURUSD");
    EXPECT_EQ(s->timeframe, "H1");
    EXPECT_EQ(s->fetched, 1100u);
    EXPECT_EQ(s->cached, 1100u);
    EXPECT_EQ(s->available, 1200u);
    EXPECT_EQ(s->last, "2025.03.07 14:00");
    EXPECT_FALSE(s->note);
    EXPECT_EQ(term.lines, (std::vector<std::string>{"BARS|EURUSD|H1|500", "BARS|EURUSD|H1|500|500",
                                                    "BARS|EURUSD|H1|100|1000"}));
    EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{1100}, std::uint64_t{1100}));

    // Again: the first chunk reaches the newest cached bar and the cache holds enough.
    term.lines.clear();
    auto again = sync("EURUSD", "H1", 500);
    EXPECT_EQ(term.lines.size(), 1u);
    EXPECT_EQ(again->cached, 1100u);
    EXPECT_EQ(num("SELECT count(*) FROM bar_ingest_log"), 0);
}

TEST_F(BarDownload, LimitsAndNotes) {
    term.depth = 700;
    auto s = sync("EURUSD", "H1", 5000);
    EXPECT_EQ(s->fetched, 700u);  // the second chunk held fewer bars than asked
    EXPECT_EQ(*s->note,
              "MetaTrader only has 700 H1 bars for EURUSD. For more, raise Tools → Options → Charts → 'Max bars in "
              "history' in MetaTrader and scroll the chart back, or import a CSV.");

    term.paging = false;
    term.depth = 100000;
    auto old = sync("GBPUSD", "H1", 2000);
    EXPECT_EQ(old->fetched, 500u);
    EXPECT_EQ(old->cached, 500u);
    EXPECT_EQ(*old->note,
              "The Gantrel EA is older than v2.22, so only the latest 500 bars can be downloaded. Update the EA "
              "(Settings → Connect MetaTrader) for longer history, or import a CSV.");

    term.paging = true;
    term.total = "-5";
    auto t = sync("USDJPY", "H1", 0);  // 0 asks for one bar
    EXPECT_EQ(t->fetched, 1u);
    EXPECT_FALSE(t->available);
    term.total = "+40";
    EXPECT_EQ(sync("USDJPY", "H1", 1)->available, 40u);

    EXPECT_EQ(sync("EURUSD", "H2", 10).error().message, "unknown timeframe H2");
    EXPECT_EQ(sync("EURUSD", "M5", 10).error().message, "BAD_TIMEFRAME unknown timeframe M5");
    term.connected = false;
    EXPECT_EQ(sync("EURUSD", "H1", 10).error().message, "MetaTrader is not connected");
}

TEST_F(BarDownload, CapAndPagedTerminalThatRepeats) {
    term.depth = 1'000'000;
    auto big = sync("EURUSD", "M1", 70000);
    EXPECT_EQ(big->fetched, 50000u);
    EXPECT_EQ(term.lines.size(), 100u);
}

}  // namespace
}  // namespace corvane::market
