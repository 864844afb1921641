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
