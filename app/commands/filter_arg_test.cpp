#include "app/commands/filter_arg.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::commands {
namespace {

std::string refusal(const Json& payload, bool optional = false) {
    dispatch::Args a("journal_trades_filtered", payload, false);
    if (optional) {
        auto r = optional_filter_arg(a);
        return r ? "" : r.error().message;
    }
    auto r = filter_arg(a);
    return r ? "" : r.error().message;
}

TEST(FilterArg, RefusesInTheFrameWords) {
    const std::string pre = "invalid args `filter` for command `journal_trades_filtered`: ";
    struct Case {
        const char* payload;
        std::string error;
    };
    const Case cases[] = {
        {R"({})", pre + "command journal_trades_filtered missing required key filter"},
        {R"({"filter":{}})", ""},
        {R"({"filter":{"unknown_ui_key":1}})", ""},
        {R"({"filter":null})", pre + "invalid type: null, expected struct TradeFilter"},
        {R"({"filter":"all"})", pre + "invalid type: string \"all\", expected struct TradeFilter"},
        {R"({"filter":{"plan_min":256}})", pre + "invalid value: integer `256`, expected u8"},
        {R"({"filter":{"r_unknown":null}})", pre + "invalid type: null, expected a boolean"},
        {R"({"filter":{"date_field":{}}})", pre + "invalid value: map, expected map with a single key"},
        {R"({"filter":{"date_field":1}})", pre + "invalid type: integer `1`, expected string or map"},
        {R"({"filter":{"setups":{"mode":"most"}}})", pre + "unknown variant `most`, expected `any` or `all`"},
        {R"({"filter":{"categories":[{"category_id":1.5}]}})", pre + "invalid type: floating point `1.5`, expected i64"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(Json::parse(c.payload)), c.error) << c.payload;

    const Json payload = Json::parse(R"({"filter":{"date_field":{"open":null},"symbol":" eurusd"}})");
    dispatch::Args a("journal_trades_filtered", payload, false);
    auto f = filter_arg(a);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->date_field, trade_filter::DateField::Open);
    EXPECT_EQ(f->symbol, " eurusd");

    // Optional: absent and null are "no filter"; a bad value is still refused.
    const Json null_filter = Json::parse(R"({"filter":null})");
    dispatch::Args none("journal_export_csv", null_filter, false);
    auto n = optional_filter_arg(none);
    ASSERT_TRUE(n);
    EXPECT_FALSE(*n);
    EXPECT_EQ(refusal(Json::parse(R"({"filter":[1]})"), true),
              pre + "invalid type: integer `1`, expected a string");
    // A byte payload carries no filter.
    const Json nothing;
    dispatch::Args raw("journal_trades_filtered", nothing, true);
    EXPECT_FALSE(filter_arg(raw));
}

}  // namespace
}  // namespace corvane::commands
