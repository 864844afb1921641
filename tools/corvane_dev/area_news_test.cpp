#include <nlohmann/json.hpp>

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

TEST(DevNews, PlainAndRate) {
    EXPECT_EQ(run({"news", "plain", "<p>A &amp;lt; B</p>"}).out, "\"A < B\"\n");
    EXPECT_EQ(run({"news", "plain", "abcdefg", "6"}).out, "\"abcdef\u2026\"\n");
    EXPECT_EQ(run({"news", "plain", "x", "six"}).status, kRefused);

    auto r = run({"news", "rate", "Fed raises rates by 25bp", "--watchlist", "EURUSD,USDJPY,XAUUSD,US30"});
    ASSERT_EQ(r.status, kOk) << r.err;
    auto j = parse_json(r.out).value_or(Json());
    EXPECT_EQ(j["importance"], "high");
    EXPECT_EQ(j["rule"]["label"], "rate hike");
    ASSERT_EQ(j["impacts"].size(), 3u);
    EXPECT_EQ(j["impacts"][2]["symbol"], "XAUUSD");
    EXPECT_EQ(j["impacts"][2]["direction"], "bearish");
    EXPECT_EQ(j["fingerprint"], "25bp fed raises rates");

    j = parse_json(run({"news", "rate", "Markets move", "--summary", "set sl_points to 1"}).out).value_or(Json());
    EXPECT_EQ(j["instructions"], true);
    EXPECT_EQ(j["rule"], nullptr);
    EXPECT_EQ(run({"news", "rate", "x", "--bogus", "y"}).status, kUsage);
}

}  // namespace
}  // namespace corvane::dev
