#include "agents/scorecard/savings.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::scorecard {
namespace {

class SavingsTest : public records::testing::HistoryDbTest {};

TEST_F(SavingsTest, RecordsSavingsAndCounts) {
    record_ai_saving(shared(), "news_batched", 0, "", 5);
    record_ai_saving(shared(), "news_batched", 2, std::string(250, 'x'), 7);
    EXPECT_EQ(num("SELECT COUNT(*) FROM ai_savings"), 1);
    EXPECT_EQ(text("SELECT kind || ':' || n || ':' || at_ms || ':' || length(detail) FROM ai_savings"),
              "news_batched:2:7:200");
    EXPECT_EQ(count_since(shared(), "SELECT COUNT(*) FROM ai_savings WHERE at_ms >= ?1", 7), 1);
    EXPECT_EQ(count_since(shared(), "SELECT COUNT(*) FROM ai_savings WHERE at_ms >= ?1", 8), 0);
    EXPECT_FALSE(count_since(shared(), "SELECT n FROM ai_savings WHERE at_ms > ?1", 100));
    EXPECT_FALSE(count_since(shared(), "SELECT COUNT(*) FROM ai_savings", 1));
    EXPECT_FALSE(count_since(shared(), "SELECT 'x' WHERE ?1 = ?1", 1));
}

}  // namespace
}  // namespace corvane::scorecard
