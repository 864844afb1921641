#include "agents/news/reactions.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::news {
namespace {

class ReactionsTest : public records::testing::HistoryDbTest {
protected:
    void anchor(std::int64_t item, const char* symbol, std::int64_t at) {
        run(fmt::format("INSERT INTO news_reactions (item_id, symbol, horizon, at_ms, price) VALUES ({}, '{}', '0', {}, 1)",
                        item, symbol, at));
    }
    std::vector<std::string> due_at(std::int64_t now) {
        std::vector<std::string> out;
        for (const auto& d : due_reactions(shared(), now)) out.push_back(fmt::format("{}/{}/{}", d.item_id, d.symbol, d.horizon));
        return out;
    }
};

TEST_F(ReactionsTest, WindowsAndTheLookBack) {
    const std::int64_t a = 1'800'000'000'000;
    anchor(1, "EURUSD", a);
    using V = std::vector<std::string>;
    EXPECT_EQ(due_at(a + 3'599'999), V{});
    EXPECT_EQ(due_at(a + 3'600'000), V{"1/EURUSD/1h"});
    EXPECT_EQ(due_at(a + 5'400'000), V{"1/EURUSD/1h"});
    EXPECT_EQ(due_at(a + 5'400'001), V{});
    EXPECT_EQ(due_at(a + 14'400'000 + 3'600'000), V{"1/EURUSD/4h"});
    EXPECT_EQ(due_at(a + 86'400'000 + 10'800'000), V{"1/EURUSD/24h"});
    // An anchor exactly 48 hours old is not read.
    anchor(2, "USDJPY", a - 172'800'000 + 86'400'000);
    EXPECT_EQ(due_at(a + 86'400'000), V{"1/EURUSD/24h"});
    run("DELETE FROM news_reactions WHERE item_id = 2");

    // A pass stores the price at the time it was taken, once; no price, or a price taken after
    // the window closed, stores nothing.
    std::int64_t now = a + 3'600'000;
    std::vector<std::string> asked;
    auto price = [&](const std::string& s) -> std::optional<double> {
        asked.push_back(s);
        return 1.5;
    };
    EXPECT_EQ(reaction_pass(shared(), [&] { return now; }, price), 1u);
    EXPECT_EQ(num("SELECT at_ms FROM news_reactions WHERE horizon = '1h'"), a + 3'600'000);
    EXPECT_EQ(reaction_pass(shared(), [&] { return now; }, price), 0u);
    EXPECT_EQ(asked.size(), 1u);
    now = a + 14'400'000;
    auto slow = [&](const std::string&) -> std::optional<double> {
        now += 3'600'001;
        return 1.6;
    };
    EXPECT_EQ(reaction_pass(shared(), [&] { return now; }, slow), 0u);
    EXPECT_EQ(num("SELECT COUNT(*) FROM news_reactions WHERE horizon = '4h'"), 0);
}

}  // namespace
}  // namespace corvane::news
