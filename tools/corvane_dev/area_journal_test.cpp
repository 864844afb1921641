#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

struct Run {
    int status;
    std::string out, err;
};

Run run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    Dev dev{in, out, err};
    int status = dev_main(dev, args);
    return {status, out.str(), err.str()};
}

TEST(DevJournal, FilterNormalFormValidationAndPeriod) {
    auto normal = run({"journal", "filter", "normalize"}, R"({"symbol":" xauusd","symbols":["XAUUSD"],"side":" sell"})");
    ASSERT_EQ(normal.status, 0) << normal.err;
    auto v = nlohmann::ordered_json::parse(normal.out);
    ASSERT_EQ(v.size(), 33u);
    EXPECT_EQ(v.begin().key(), "period");
    EXPECT_EQ(v["period"], "all");
    EXPECT_EQ(v["symbols"], nlohmann::ordered_json::array({"XAUUSD"}));
    EXPECT_EQ(v["side"], "SELL");

    auto bad = run({"journal", "filter", "validate"}, R"({"period":"soon","side":"LONG"})");
    EXPECT_EQ(bad.status, kRefused);
    EXPECT_EQ(bad.err, "unknown period soon\n");
    EXPECT_EQ(run({"journal", "filter", "validate"}, "{}").out, "ok\n");

    auto window = run({"journal", "filter", "period", "--ref", "1000000000000"}, R"({"period":"1d"})");
    ASSERT_EQ(window.status, 0) << window.err;
    EXPECT_EQ(window.out, "{\"start_ms\":999913600000,\"end_ms\":null}\n");
    EXPECT_EQ(run({"journal", "filter", "period"}, "{}").out, "null\n");

    auto unreadable = run({"journal", "filter", "read"}, R"({"plan_min":2.5})");
    EXPECT_EQ(unreadable.status, kRefused);
    EXPECT_EQ(unreadable.err, "invalid type: floating point `2.5`, expected u8 at line 1 column 15\n");
}

}  // namespace
}  // namespace corvane::dev
