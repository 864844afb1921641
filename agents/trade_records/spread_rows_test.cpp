#include "agents/trade_records/spread_rows.hpp"

#include <vector>

#include "agents/records/test_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::trade_records {
namespace {

class SpreadRows : public records::testing::HistoryDbTest {
protected:
    // Reads every row; `failure` receives the failed step that ended them, if one did.
    std::vector<SpreadHourRow> read_all(std::string_view sql, std::string_view symbol = "",
                                        std::optional<Error>* failure = nullptr) {
        auto g = shared().lock();
        auto st = g->prepare(sql);
        EXPECT_TRUE(st.has_value()) << st.error().message;
        if (!st) return {};
        if (st->parameter_count() == 1) st->bind(1, symbol);
        std::vector<SpreadHourRow> out;
        SpreadHourRows rows(*st);
        while (auto r = rows.next()) out.push_back(*r);
        // The end stays the end.
        EXPECT_FALSE(rows.next().has_value());
        if (failure)
            *failure = rows.failure();
        else
            EXPECT_FALSE(rows.failure().has_value()) << rows.failure()->message;
        return out;
    }
};

TEST_F(SpreadRows, ReadsTheStoredRowsOfOneSymbol) {
    EXPECT_TRUE(read_all(kSpreadHourRowsSql, "EURUSD").empty());
    run("INSERT INTO spread_samples (symbol, how, n, sum, max, updated_at) VALUES "
        "('EURUSD', 30, 4, 6.0, 2.5, 1),"
        "('EURUSD', 2, 0, 0, 1.5, 1),"          // no samples: mean 0, max as stored
        "('EURUSD', 5, -3, 9, 4, 1),"           // a negative count likewise
        "('EURUSD', 7, 2, 3, 2, 1),"            // integers in sum and max read as doubles
        "('EURUSD', 8, 2, 3.0, 'wide', 1),"     // a text max: left out
        "('EURUSD', 11, 3, 3.0, x'00', 1),"     // a blob max: left out
        "('EURUSD', 12, 5, 'x', 1.0, 1),"       // a text sum: left out
        "('EURUSD', 9, 5000000000, 1e10, 9.5, 1),"  // a count beyond 32 bits
        "('EURUSD', 10, 2, 3.0, 2.0, 1),"
        "('EURUSD', 13, 4294967297, 4294967297.0, 2.0, 1),"  // low 32 bits 1, mean over the full count
        "('GBPUSD', 1, 1, 1.0, 1.0, 1)");
    // how 3.5 cannot become an integer, so it stays a real and the row is left out.
    run("INSERT INTO spread_samples (symbol, how, n, sum, max, updated_at) VALUES ('EURUSD', 3.5, 1, 1, 1, 1)");
    auto rows = read_all(kSpreadHourRowsSql, "EURUSD");
    const std::vector<SpreadHourRow> want{
        {2, 0, 0.0, 1.5},
        {5, static_cast<std::uint32_t>(-3), 0.0, 4.0},
        {7, 2, 1.5, 2.0},
        {9, static_cast<std::uint32_t>(5000000000ULL), 2.0, 9.5},
        {10, 2, 1.5, 2.0},
        {13, 1, 1.0, 2.0},
        {30, 4, 1.5, 2.5},
    };
    EXPECT_EQ(rows, want);
}

TEST_F(SpreadRows, PassesOverNullsAndRealHours) {
    // The reader takes any cursor of (how, n, sum, max): rows the table's constraints would refuse.
    auto rows = read_all(
        "SELECT * FROM (VALUES (1, 2, 4.0, 3.0), (2, 2, 4.0, NULL), (3.0, 1, 1.0, 1.0), (4, 2.0, 1.0, 1.0), "
        "(5, 1, 2.0, 2.0))");
    const std::vector<SpreadHourRow> want{{1, 2, 2.0, 3.0}, {5, 1, 2.0, 2.0}};
    EXPECT_EQ(rows, want);
}

TEST_F(SpreadRows, AFailedStepEndsTheRowsWithoutStartingOver) {
    // abs() of the smallest integer fails with "integer overflow" when the third row is computed.
    std::optional<Error> failure;
    auto rows = read_all(
        "SELECT how, 1, CASE WHEN how = 3 THEN abs(-9223372036854775807 - 1) ELSE 1.0 END, 1.0 "
        "FROM (SELECT value AS how FROM json_each('[1,2,3,4]'))",
        "", &failure);
    const std::vector<SpreadHourRow> want{{1, 1, 1.0, 1.0}, {2, 1, 1.0, 1.0}};
    EXPECT_EQ(rows, want);
    // The failure is kept, so a caller can tell it from an empty history.
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->message.find("integer overflow"), std::string::npos) << failure->message;
}

TEST_F(SpreadRows, TheFreeFormKeepsItsSpentMarkAndReportsAFailureWhenAsked) {
    auto g = shared().lock();
    auto st = g->prepare("SELECT 1, 1, abs(-9223372036854775807 - 1), 1.0");
    ASSERT_TRUE(st.has_value()) << st.error().message;
    bool spent = false;
    EXPECT_FALSE(next_spread_hour_row(*st, spent).has_value());  // no failure slot: just the end
    EXPECT_TRUE(spent);
    st->reset();
    spent = false;
    std::optional<Error> failure;
    EXPECT_FALSE(next_spread_hour_row(*st, spent, &failure).has_value());
    EXPECT_TRUE(spent);
    EXPECT_TRUE(failure.has_value());
    EXPECT_FALSE(next_spread_hour_row(*st, spent, &failure).has_value());
}

}  // namespace
}  // namespace corvane::trade_records
