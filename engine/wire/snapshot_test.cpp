#include <gtest/gtest.h>

#include "engine/wire/reply_view.hpp"
#include "engine/wire/snapshot.hpp"

namespace corvane::engine {
namespace {

std::optional<TerminalSnapshot> snap(std::string_view payload) {
    auto r = parse_reply(payload);
    EXPECT_TRUE(std::holds_alternative<Reply>(r)) << payload;
    auto from_map = parse_snapshot_reply(std::get<Reply>(r));
    // Every case also reads the same from the in-place form.
    auto v = parse_reply_view(payload);
    EXPECT_TRUE(std::holds_alternative<ReplyView>(v)) << payload;
    if (std::holds_alternative<ReplyView>(v)) {
        EXPECT_EQ(parse_snapshot_reply(std::get<ReplyView>(v)), from_map) << payload;
    }
    return from_map;
}

const std::string kHead = "OK|SNAPSHOT|ACCOUNT|7|SYMBOL|EURUSD|EQUITY|1000";

TEST(SnapshotReply, NoSnapshotCases) {
    EXPECT_FALSE(snap("ERR|SNAPSHOT|ACCOUNT|7|SYMBOL|X|EQUITY|1"));
    EXPECT_FALSE(snap("OK|QUOTE|ACCOUNT|7|SYMBOL|X|EQUITY|1"));
    EXPECT_FALSE(snap("OK|SNAPSHOT|ACCOUNT|7|SYMBOL|X|EQUITY|inf"));
    EXPECT_FALSE(snap("OK|SNAPSHOT|ACCOUNT|7|SYMBOL|X|EQUITY|nan"));
    EXPECT_FALSE(snap("OK|SNAPSHOT|ACCOUNT|7|EQUITY|1"));
    EXPECT_FALSE(snap("OK|SNAPSHOT|ACCOUNT|7|SYMBOL|X|EQUITY| 1"));
    EXPECT_TRUE(snap(kHead));
}

TEST(SnapshotReply, FiguresSpecCapsAndMode) {
    auto s = snap(kHead +
                  "|BALANCE|990|MARGIN|-1|LEVERAGE|0|QUOTE.BID|1.1|QUOTE.ASK|0|MARGIN_MODE|NETTING"
                  "|QUOTE.POINT|0.00001|QUOTE.TICK_SIZE|0.00001|QUOTE.TICK_VALUE|1|QUOTE.LOT_MIN|0.01"
                  "|QUOTE.LOT_MAX|100|QUOTE.LOT_STEP|0|QUOTE.STOP_LEVEL|-5|QUOTE.SPREAD|12"
                  "|CAPS| RISK1,,X|QUOTE.BASE| EUR |POSITIONS.COUNT|0");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->balance, 990);
    EXPECT_EQ(s->margin, std::nullopt);
    EXPECT_EQ(s->leverage, std::nullopt);
    EXPECT_EQ(s->bid, 1.1);
    EXPECT_EQ(s->ask, std::nullopt);
    EXPECT_TRUE(s->netting);
    ASSERT_TRUE(s->spec);
    EXPECT_EQ(s->spec->lot_step, 0.01);
    EXPECT_EQ(s->spec->stop_level, 0);
    EXPECT_EQ(s->spec->spread, 12);
    EXPECT_EQ(s->caps, (std::vector<std::string>{"RISK1", "X"}));
    EXPECT_EQ(s->quote_base, "EUR");
    // RISK1 without SNAP_TIME: not a readable snapshot time.
    EXPECT_EQ(s->incomplete, "the terminal sent no readable snapshot time");

    auto t = snap(kHead + "|MARGIN_MODE|HEDGING|QUOTE.POINT|1|QUOTE.TICK_SIZE|1|QUOTE.LOT_MIN|1"
                          "|QUOTE.LOT_MAX|1|POSITIONS.COUNT|0");
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->netting);
    EXPECT_FALSE(t->spec);  // no tick value
    EXPECT_EQ(t->incomplete, std::nullopt);
}

TEST(SnapshotReply, RowStatuses) {
    struct Case {
        std::string row;
        RiskStatus want;
    };
    const std::string full = "|VOL|1|LIQ|1|QTIME|5|PRICE|1.1";
    const Case cases[] = {
        {"TYPE|BUY|RSTAT|OK|RISK|12.5|SL|1.05" + full, RiskStatus::Ok},
        {"TYPE|BUY|RSTAT|OK|RISK|12.5|SL|0" + full, RiskStatus::Invalid},
        {"TYPE|BUY|RSTAT|NO_STOP|SL|0" + full, RiskStatus::NoStop},
        {"TYPE|BUY|RSTAT|OK|RISK|12.5|SL|1.05|VOL|1|QTIME|5", RiskStatus::Invalid},  // no LIQ
        {"TYPE|BUY|RSTAT|NO_STOP|VOL|x", RiskStatus::Invalid},
        {"TYPE|SELL|RSTAT|CALC_FAILED|VOL|x", RiskStatus::Invalid},
        {"TYPE|SELL|RSTAT|CALC_FAILED", RiskStatus::CalcFailed},
        {"TYPE|BUY|RSTAT|PENDING", RiskStatus::Invalid},
        {"TYPE|BUY_LIMIT|RSTAT|PENDING", RiskStatus::Pending},
        {"TYPE|BUY_LIMIT|RSTAT|OK|VOL|x|RISK|2", RiskStatus::Ok},
        {"TYPE|BUY|VOL|x", RiskStatus::Missing},
        {"TYPE|BUY|RSTAT|WHAT", RiskStatus::Invalid},
        {"TYPE|BUY|RSTAT|OK|RISK|-1|SL|1.05" + full, RiskStatus::Invalid},
    };
    for (const auto& c : cases) {
        auto s = snap(kHead + "|POSITIONS.COUNT|1|REC|" + c.row);
        ASSERT_TRUE(s) << c.row;
        ASSERT_EQ(s->rows.size(), 1u);
        EXPECT_EQ(s->rows[0].risk_status, c.want) << c.row;
        EXPECT_EQ(s->rows[0].risk.has_value(), c.want == RiskStatus::Ok) << c.row;
    }
}

TEST(SnapshotReply, Completeness) {
    struct Case {
        std::string tail;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"", "the terminal did not say how many positions it holds"},
        {"|POSITIONS.COUNT|-1", "the terminal sent an unreadable position count"},
        {"|POSITIONS.COUNT|2|REC|TYPE|BUY|REC|TYPE|BUY|REC|TYPE|X", "2 declared, 3 received"},
        {"|POSITIONS.COUNT| +2 |REC|TYPE|BUY|REC|TYPE|BUY", std::nullopt},
        {"|CAPS|RISK1|SNAP_TIME|9|POSITIONS.COUNT|0",
         "the terminal did not send readable position counts"},
        {"|CAPS|RISK1|SNAP_TIME|9|QUOTE.QTIME|x|MARKET_COUNT|0|PENDING_COUNT|0|POSITIONS.COUNT|0",
         "the terminal sent no readable snapshot time"},
        {"|CAPS|RISK1|SNAP_TIME|9|MARKET_COUNT|1|PENDING_COUNT|1|POSITIONS.COUNT|2"
         "|REC|TYPE|BUY|REC|TYPE|SELL",
         "1 open positions and 1 pending orders declared, 2 and 0 received"},
        {"|CAPS|RISK1|SNAP_TIME|9|MARKET_COUNT|1|PENDING_COUNT|1|POSITIONS.COUNT|2"
         "|REC|TYPE|BUY|REC|TYPE|SELL_STOP",
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = snap(kHead + c.tail);
        ASSERT_TRUE(s) << c.tail;
        EXPECT_EQ(s->incomplete, c.want) << c.tail;
    }
}

TEST(SnapshotReply, Measurements) {
    auto s = snap(kHead + "|QUOTE.OSIDE|BUY|QUOTE.OVOL|0.1|QUOTE.OENTRY|1.1|QUOTE.OSL|0"
                          "|QUOTE.ORISK|5|QUOTE.ORISK_STAT|OK|POSITIONS.COUNT|0");
    ASSERT_TRUE(s && s->order_measure);
    EXPECT_EQ(s->order_measure->status, RiskStatus::Invalid);
    s = snap(kHead + "|QUOTE.OSIDE|SELL|QUOTE.OVOL|0.1|QUOTE.OENTRY|1.1|QUOTE.OSL|1.2"
                     "|QUOTE.ORISK|5|QUOTE.ORISK_STAT|OK|POSITIONS.COUNT|0");
    EXPECT_EQ(s->order_measure->status, RiskStatus::Ok);
    EXPECT_EQ(s->order_measure->risk, 5);
    s = snap(kHead + "|QUOTE.MTARGET| FOUND|QUOTE.MTICKET|+9|QUOTE.MNEW_SL|1.2|QUOTE.MRISK|3"
                     "|QUOTE.MRISK_STAT|OK|POSITIONS.COUNT|0");
    ASSERT_TRUE(s->modify_measure);
    EXPECT_EQ(s->modify_measure->target, "FOUND");
    EXPECT_EQ(s->modify_measure->ticket, 9u);
    EXPECT_EQ(s->modify_measure->status, RiskStatus::Ok);
    s = snap(kHead + "|QUOTE.MTARGET|MISSING|QUOTE.MTICKET|x|POSITIONS.COUNT|0");
    EXPECT_EQ(s->modify_measure->status, RiskStatus::Invalid);
}

}  // namespace
}  // namespace corvane::engine
