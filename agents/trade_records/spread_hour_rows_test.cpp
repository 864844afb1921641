#include "agents/trade_records/spread_hour_rows.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::trade_records {
namespace {

class SpreadHourRowsDb : public records::testing::HistoryDbTest {
protected:
    std::vector<SpreadHourRow> rows(std::string_view symbol) {
        auto g = shared().lock();
        auto st = g->prepare("SELECT how, n, sum, max FROM spread_samples WHERE symbol = ?1 ORDER BY how");
        EXPECT_TRUE(st.has_value());
        st->bind(1, symbol);
        SpreadHourCursor cursor(*st);
        std::vector<SpreadHourRow> out;
        while (auto r = next_spread_hour_row(cursor)) out.push_back(*r);
        EXPECT_FALSE(cursor.failure.has_value());
        EXPECT_FALSE(next_spread_hour_row(cursor).has_value());  // spent
        return out;
    }
};

TEST_F(SpreadHourRowsDb, ReadsMeansAndPassesOverRowsThatDoNotRead) {
    EXPECT_TRUE(rows("EURUSD").empty());
    run("INSERT INTO spread_samples (symbol, how, n, sum, max, updated_at) VALUES "
        "('EURUSD', 1, 4, 10.0, 4.5, 0), "           // plain
        "('EURUSD', 2, 0, 0.0, 1.5, 0), "            // no samples: mean 0, max as stored
        "('EURUSD', 3, -2, 8.0, 2.0, 0), "           // negative count: mean 0
        "('EURUSD', 4, 2, 7, 5, 0), "                // integers read as doubles
        "('EURUSD', 5, 3, 3.0, x'00', 0), "          // a blob max: left out
        "('EURUSD', 6, 5, 'x', 1.0, 0), "            // text sum: left out
        "('EURUSD', 8, 4294967297, 4294967297.0, 2.0, 0), "  // count beyond 32 bits
        "('GBPUSD', 1, 1, 9.0, 9.0, 0)");
    // A how the column could not turn into an integer stays REAL: left out.
    run("INSERT INTO spread_samples (symbol, how, n, sum, max, updated_at) VALUES ('EURUSD', 7.5, 1, 1.0, 1.0, 0)");
    const auto got = rows("EURUSD");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], (SpreadHourRow{1, 4, 2.5, 4.5}));
    EXPECT_EQ(got[1], (SpreadHourRow{2, 0, 0.0, 1.5}));
    EXPECT_EQ(got[2], (SpreadHourRow{3, static_cast<std::uint32_t>(-2), 0.0, 2.0}));
    EXPECT_EQ(got[3], (SpreadHourRow{4, 2, 3.5, 5.0}));
    EXPECT_EQ(got[4], (SpreadHourRow{8, 1, 1.0, 2.0}));
}

}  // namespace
}  // namespace corvane::trade_records
