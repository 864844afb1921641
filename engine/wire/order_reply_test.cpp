#include "engine/wire/order_reply.hpp"

#include <gtest/gtest.h>

#include "engine/test_support/temp_dir.hpp"

namespace corvane::engine {
namespace {

TEST(OrderReply, FactsOfTheReply) {
    auto err = order_reply_of("ERR|136|Off quotes");
    ASSERT_TRUE(err.has_value());
    EXPECT_TRUE(err->error);
    EXPECT_EQ(err->code, "136");
    EXPECT_EQ(err->message, "Off quotes");
    auto bare = order_reply_of("ERR|4109");
    EXPECT_FALSE(bare->message.has_value());
    auto ok = order_reply_of("OK|ORDER|TICKET|5|ACCOUNT|12345");
    ASSERT_TRUE(ok.has_value());
    EXPECT_FALSE(ok->error);
    EXPECT_EQ(ok->account, "12345");
    EXPECT_FALSE(order_reply_of("Trading is halted").has_value());
}

TEST(OrderReply, CommandsOfAPeriodNewestFirst) {
    TempDir dir;
    auto db = open_trading_db(dir.path());
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->exec("INSERT INTO commands (id, source, wire, state, created_at) VALUES "
                         "('a', 'manual', 'BUY|EURUSD|0.1', 'done', 100), ('b', 'manual', 'SELL|X', 'done', 200), "
                         "('c', 'manual', 'CLOSEALL', 'queued', 200), ('d', 'manual', 'MODIFY', 'done', 300)"));
    auto rows = commands_in_period(*db, 100, 300, 10);
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].id, "c");
    EXPECT_EQ((*rows)[1].id, "b");
    EXPECT_EQ((*rows)[2].id, "a");
    EXPECT_EQ(commands_in_period(*db, std::nullopt, std::nullopt, 2)->size(), 2u);
    auto c = engine_command_of((*rows)[2]);
    EXPECT_EQ(c.wire, "BUY|EURUSD|0.1");
    EXPECT_EQ(c.created_at, 100);
}

}  // namespace
}  // namespace corvane::engine
