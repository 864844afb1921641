#include "agents/backtest_model/trade_fingerprint.hpp"

#include <gtest/gtest.h>

namespace corvane::backtest_model {
namespace {

Trade trade(double entry, double r) {
    Trade t;
    t.side = "long";
    t.entry_time = "2024.01.02 10:00";
    t.exit_time = "2024.01.02 14:00";
    t.entry = entry;
    t.exit = 1.25;
    t.r = r;
    t.reason = "stop, then";
    return t;
}

TEST(TradeFingerprint, TextAndDigest) {
    EXPECT_EQ(trade_list_fingerprint({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::vector<Trade> one{trade(1.1, -1.0000000005)};
    // -1.0000000005 is stored as -1.00000000050000004...: just past the half, so it rounds away.
    EXPECT_EQ(trade_list_text(one),
              "long,2024.01.02 10:00,2024.01.02 14:00,1.1000000000,1.2500000000,-1.000000001,stop, then");
    std::vector<Trade> two{trade(1.1, 2), trade(0.00000000005, -0.5)};
    const std::string text = trade_list_text(two);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_NE(text.find(",0.0000000001,1.2500000000,-0.500000000,"), std::string::npos) << text;  // 5.00000000000000018e-11

    auto changed = two;
    changed[0].stop = 9;
    changed[0].bars = 4;
    changed[1].mfe_r = 3;
    EXPECT_EQ(trade_list_fingerprint(changed), trade_list_fingerprint(two));
    changed[0].entry = 1.1 + 1e-12;  // below the tenth decimal
    EXPECT_EQ(trade_list_fingerprint(changed), trade_list_fingerprint(two));
    changed[0].entry = 1.1000000001;
    EXPECT_NE(trade_list_fingerprint(changed), trade_list_fingerprint(two));
    std::vector<Trade> swapped{two[1], two[0]};
    EXPECT_NE(trade_list_fingerprint(swapped), trade_list_fingerprint(two));
}

}  // namespace
}  // namespace corvane::backtest_model
