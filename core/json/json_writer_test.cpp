#include "core/json/json_writer.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SettingsNumberText, PlainBetweenTheThresholdsExponentOutside) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {10.0, "10.0"},
        {-3.25, "-3.25"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {1e20, "100000000000000000000.0"},   // below 1e21: plain
        {1e21, "1e21"},                      // from 1e21: exponent
        {1.5e22, "1.5e22"},
        {1e-6, "0.000001"},                  // from 1e-6: plain
        {1e-7, "1e-7"},                      // below 1e-6: exponent
        {-2.5e-7, "-2.5e-7"},
        {123456789.125, "123456789.125"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (auto [v, want] : cases) EXPECT_EQ(settings_number_text(v), want) << v;
}

TEST(JsonTextWriter, PrettyAndCompactKeepWriteOrder) {
    auto write = [](JsonSink& w) {
        w.begin_object();
        w.key("z");
        w.integer(-1);
        w.key("a");
        w.begin_array();
        w.real(2.0);
        w.string("q\"\\\n\x01\x7f");
        w.end_array();
        w.key("e");
        w.begin_object();
        w.end_object();
        w.key("f");
        w.begin_array();
        w.end_array();
        w.end_object();
    };
    JsonTextWriter pretty(true);
    write(pretty);
    EXPECT_EQ(pretty.text(), "{\n  \"z\": -1,\n  \"a\": [\n    2.0,\n    \"q\\\"\\\\\\n\\u0001\x7f\"\n  ],\n  \"e\": {},\n  \"f\": []\n}");
    JsonTextWriter compact(false);
    write(compact);
    EXPECT_EQ(compact.text(), "{\"z\":-1,\"a\":[2.0,\"q\\\"\\\\\\n\\u0001\x7f\"],\"e\":{},\"f\":[]}");
    JsonValueBuilder b;
    write(b);
    EXPECT_EQ(to_json(b.take()), "{\"a\":[2.0,\"q\\\"\\\\\\n\\u0001\x7f\"],\"e\":{},\"f\":[],\"z\":-1}");
}

}  // namespace
}  // namespace corvane
