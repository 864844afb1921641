#include "core/json/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

TEST(Json, WritesCompactInByteOrder) {
    auto v = parse_json(R"({"b":1,"a":[true,null,"x"]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(to_json(*v), R"({"a":[true,null,"x"],"b":1})");
}

}  // namespace
}  // namespace corvane

namespace corvane {
TEST(Json, NumberBeyondTheFloatRangeIsAnErrorNotAThrow) {
    auto r = parse_json(R"({"x":1e400})");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "number out of range");
    EXPECT_FALSE(parse_json_strict("[-1e999]").has_value());
}
}  // namespace corvane
