#include "agents/portfolio/spec.hpp"

#include <gtest/gtest.h>

namespace corvane::portfolio {
namespace {

TEST(PortfolioSpec, DefaultsKeyByKey) {
    auto empty = read_portfolio_spec("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, default_portfolio_spec());
    EXPECT_EQ(empty->name, "Trend portfolio");
    EXPECT_EQ(empty->timeframe, "D1");
    EXPECT_EQ(empty->start_equity, 10000.0);

    auto spec = read_portfolio_spec(R"({"rule":{"vol_span":30},"default_costs":{"spread_points":3},
                                        "costs":{"EURUSD":{"swap_known":true,"triple_swap_day":null},"GBPUSD":{"triple_swap_day":0}},"other":1})");
    ASSERT_TRUE(spec.has_value()) << spec.error().message;
    EXPECT_EQ(spec->rule.vol_span, 30u);
    EXPECT_EQ(spec->rule.speeds, (PortfolioRule{}.speeds));
    EXPECT_TRUE(spec->rule.use_12m);
    EXPECT_EQ(spec->default_costs.spread_points, 3.0);
    EXPECT_EQ(spec->costs.at("EURUSD").spread_points, 15.0);  // the SymbolCosts default, not default_costs
    EXPECT_EQ(spec->costs.at("EURUSD").slippage_points, 2.0);
    EXPECT_FALSE(spec->costs.at("EURUSD").triple_swap_day.has_value());
    EXPECT_EQ(spec->costs.at("GBPUSD").triple_swap_day, 0);
    EXPECT_EQ(effective_triple_night(std::nullopt), 2);
    EXPECT_EQ(effective_triple_night(4), 4);
    EXPECT_EQ(effective_triple_night(5), 2);
    EXPECT_EQ(costs_for_symbol(*spec, "eurusd"), spec->costs.at("EURUSD"));
    EXPECT_EQ(costs_for_symbol(*spec, "XAUUSD"), spec->default_costs);

    auto costs = read_symbol_costs("{}");
    ASSERT_TRUE(costs.has_value());
    EXPECT_EQ(portfolio_spec_json(PortfolioSpec{}).find("\"source\""), std::string::npos);
}

TEST(PortfolioSpec, Refusals) {
    for (const char* bad : {R"({"name":"a","name":"b"})", R"({"costs":{"A":{},"A":{}}})", R"({"rule":{"speeds":[[1]]}})",
                            R"({"rule":{"vol_span":-1}})", R"({"symbols":"EURUSD"})", R"({"default_costs":{"swap_known":null}})",
                            R"({"default_costs":{"triple_swap_day":256}})", R"(["n",[],"D1","","",1,{},{},{},5])"})
        EXPECT_FALSE(read_portfolio_spec(bad).has_value()) << bad;
    auto positional = read_portfolio_spec(R"(["Mine",["EURUSD"]])");
    ASSERT_TRUE(positional.has_value());
    EXPECT_EQ(positional->name, "Mine");
    EXPECT_EQ(positional->timeframe, "D1");
    auto wrapped = portfolio_spec_from_json(Json::parse(R"({"symbols":1})"));
    ASSERT_FALSE(wrapped.has_value());
    EXPECT_TRUE(wrapped.error().message.starts_with("this shadow's portfolio settings can't be read (")) << wrapped.error().message;
}

}  // namespace
}  // namespace corvane::portfolio
