#include "core/json/json.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

TEST(Json, WritesCompactInByteOrder) {
    auto v = parse_json(R"({"b":1,"a":[true,null,"x"],"B":{"y":2,"x":-3}})");
    ASSERT_TRUE(v);
    EXPECT_EQ(to_json(*v), R"({"B":{"x":-3,"y":2},"a":[true,null,"x"],"b":1})");
}

TEST(Json, StoredFloatLayout) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {5000.0, "5000.0"},
        {12.34, "12.34"},
        {0.001234, "0.001234"},
        {1.5e-7, "1.5e-7"},
        {1.234e33, "1.234e+33"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0825, "1.0825"},
        {123456789012345.6, "123456789012345.6"},
        {1234567890123456.7, "1234567890123456.8"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {-1e-300, "-1e-300"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_number_text(c.value), c.text) << c.text;
        EXPECT_EQ(to_json(Json(c.value)), c.text) << c.text;
    }
}

TEST(Json, OtherFloatLayouts) {
    struct Case {
        double value;
        FloatForm form;
        const char* text;
    };
    const Case cases[] = {
        {1e16, kBareExponentFloat, "1e16"},
        {1.5e-7, kBareExponentFloat, "1.5e-7"},
        {2.0, kBareExponentFloat, "2.0"},
        {1e21, kSettingsFloat, "1e21"},
        {1e-7, kSettingsFloat, "1e-7"},
        {0.5, kSettingsFloat, "0.5"},
        {3.0, kSettingsFloat, "3.0"},
        {1e21, kPlainFloat, "1000000000000000000000"},
        {1e-7, kPlainFloat, "0.0000001"},
        {1.0, kPlainFloat, "1"},
        {-0.0, kPlainFloat, "-0"},
        {0.5, kPlainFloat, "0.5"},
        {1e16, kPositionalFloat, "10000000000000000.0"},
        {1e21, FloatForm{-7, 20, false, true}, "1e21"},
        {1e20, FloatForm{-7, 20, false, true}, "100000000000000000000.0"},
        {1e-7, FloatForm{-6, 20, false, true}, "1e-7"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_float_text(c.value, c.form), c.text) << c.text;
}

TEST(Json, FloatsReadBackExactly) {
    const double values[] = {0.1, 1.0 / 3, 2.0 / 3 * 1e20, 1e-310, 6.02214076e23, 1.7976931348623157e308, 1.0825};
    for (double d : values) {
        auto v = parse_json(json_number_text(d));
        ASSERT_TRUE(v) << json_number_text(d);
        EXPECT_EQ(v->get<double>(), d);
    }
}

TEST(Json, StringEscapes) {
    Json v = std::string("a\"b\\c\t\x01/\xc3\xa9\x7f\n\r\b\f");
    EXPECT_EQ(to_json(v), "\"a\\\"b\\\\c\\t\\u0001/\xc3\xa9\x7f\\n\\r\\b\\f\"");
    auto back = parse_json(to_json(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    std::string out;
    json_write_strings({"x", "y\"z"}, out);
    EXPECT_EQ(out, R"(["x","y\"z"])");
}

TEST(Json, ReadsNumbersByKind) {
    auto v = parse_json("[1, -1, 18446744073709551615, -9223372036854775808, 18446744073709551616, 1e2, 2.0, -0,"
                        " 1e-400, 0.5E+1]");
    ASSERT_TRUE(v) << v.error().message;
    const auto& a = *v;
    EXPECT_TRUE(a[0].is_number_unsigned());
    EXPECT_TRUE(a[1].is_number_integer() && !a[1].is_number_unsigned());
    EXPECT_EQ(a[2].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(a[3].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(a[4].is_number_float());
    EXPECT_TRUE(a[5].is_number_float());
    EXPECT_EQ(to_json(a[5]), "100.0");
    EXPECT_TRUE(a[6].is_number_float());
    EXPECT_EQ(to_json(a[7]), "-0.0");
    EXPECT_EQ(a[8].get<double>(), 0.0);
    EXPECT_EQ(a[9].get<double>(), 5.0);
}

TEST(Json, ReaderErrors) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"[1] x", "trailing characters at line 1 column 5"},
        {std::string(129, '['), "recursion limit exceeded at line 1 column 129"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\n  \"a\": 1\n  \"b\": 2\n}", "expected `,` or `}` at line 3 column 3"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"x", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"\"ab", "EOF while parsing a string at line 1 column 3"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\q\"", "invalid escape at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto r = parse_json(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.error) << c.text;
    }
}

TEST(Json, NestingLimitIs128) {
    auto ok = parse_json(std::string(128, '[') + std::string(128, ']'));
    EXPECT_TRUE(ok);
    auto obj = std::string();
    for (int i = 0; i < 129; ++i) obj += "{\"a\":";
    auto deep = parse_json(obj);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message.rfind("recursion limit exceeded", 0), 0u);
    EXPECT_TRUE(parse_json(" \t\r\n[1]\n "));
}

TEST(Json, RepeatedKeys) {
    auto generic = parse_json(R"({"x":1,"y":0,"x":2})");
    ASSERT_TRUE(generic);
    EXPECT_EQ(to_json(*generic), R"({"x":2,"y":0})");

    auto strict = parse_json_strict(R"({"x":1,"x":2})");
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message, "duplicate field `x` at line 1 column 10");
    auto nested = parse_json_strict("{\"a\": {\n \"c\": 1,\n \"c\": 2}}");
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().message, "duplicate field `c` at line 3 column 4");
    EXPECT_TRUE(parse_json_strict(R"({"a":{"x":1},"b":{"x":1}})"));
}

TEST(Json, Unicode) {
    auto v = parse_json(R"("\u00e9\ud83d\ude00\u0041")");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80" "A");
    EXPECT_FALSE(parse_json(R"("\ud83d")"));
    EXPECT_FALSE(parse_json(R"("\ude00")"));
    EXPECT_FALSE(parse_json("\"\xc3\""));        // cut sequence
    EXPECT_FALSE(parse_json("\"\xed\xa0\x80\""));  // encoded surrogate
}

TEST(Json, Lists) {
    auto s = json_parse_string_list(R"(["a","b"])");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(json_parse_string_list("[1]"));
    auto i = json_parse_i64_list("[]");
    ASSERT_TRUE(i);
    EXPECT_TRUE(i->empty());
    EXPECT_TRUE(json_parse_i64_list("[-1, 2]"));
    EXPECT_FALSE(json_parse_i64_list("[1, 2.5]"));
    EXPECT_FALSE(json_parse_i64_list("[9223372036854775808]"));
}

TEST(Json, TypedReadSentences) {
    struct Case {
        const char* text;
        std::string (*read)(const Json&);
        const char* error;
    };
    auto i64 = [](const Json& v) { return json_as_i64(v).error().message; };
    auto u32 = [](const Json& v) { return json_as_u32(v).error().message; };
    auto str = [](const Json& v) { return json_as_string(v).error().message; };
    auto boolean = [](const Json& v) { return json_as_bool(v).error().message; };
    const Case cases[] = {
        {"true", i64, "invalid type: boolean `true`, expected i64"},
        {"9223372036854775808", i64, "invalid value: integer `9223372036854775808`, expected i64"},
        {"2.0", i64, "invalid type: floating point `2.0`, expected i64"},
        {"null", i64, "invalid type: null, expected i64"},
        {"\"5\"", i64, "invalid type: string \"5\", expected i64"},
        {"-1", u32, "invalid value: integer `-1`, expected u32"},
        {"4294967296", u32, "invalid value: integer `4294967296`, expected u32"},
        {"[1]", str, "invalid type: sequence, expected a string"},
        {"{}", boolean, "invalid type: map, expected a boolean"},
    };
    for (const auto& c : cases) {
        auto v = parse_json(c.text);
        ASSERT_TRUE(v);
        EXPECT_EQ(c.read(*v), c.error) << c.text;
    }
    EXPECT_EQ(*json_as_i64(*parse_json("-9223372036854775808")), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(*json_as_f64(*parse_json("3")), 3.0);
    EXPECT_EQ(*json_as_u16(*parse_json("65535")), 65535);
}

TEST(Json, PrettyForm) {
    auto v = parse_json(R"({"b":[],"a":{"x":[1,2.5],"y":{}},"c":"s"})");
    ASSERT_TRUE(v);
    EXPECT_EQ(to_json_pretty(*v),
              "{\n  \"a\": {\n    \"x\": [\n      1,\n      2.5\n    ],\n    \"y\": {}\n  },\n  \"b\": [],\n  \"c\": \"s\"\n}");
}

TEST(Json, WriterKeepsDeclaredOrder) {
    JsonWriter w;
    w.begin_object()
        .field("id", 7)
        .field("name", "x")
        .field("missing", std::optional<std::int64_t>{})
        .field("price", 1e16)
        .key("tags")
        .strings({"b", "a"})
        .field("map", *parse_json(R"({"z":1,"a":2})"))
        .key("raw")
        .raw("[1]")
        .end_object();
    EXPECT_EQ(w.str(), R"({"id":7,"name":"x","missing":null,"price":1e+16,"tags":["b","a"],"map":{"a":2,"z":1},"raw":[1]})");

    JsonWriter p(2, kBareExponentFloat);
    p.begin_object().field("z", 1.0).key("list").begin_array().value(-3).end_array().key("empty").begin_array().end_array();
    p.key("obj").value(*parse_json(R"({"k":[true]})")).key("big").value(1e21).end_object();
    EXPECT_EQ(p.str(),
              "{\n  \"z\": 1.0,\n  \"list\": [\n    -3\n  ],\n  \"empty\": [],\n  \"obj\": {\n    \"k\": [\n      true\n    ]\n"
              "  },\n  \"big\": 1e21\n}");
    // The pretty writer and to_json_pretty agree on a value in byte order.
    auto v = parse_json(R"({"a":[1,{"b":null}],"c":{}})");
    JsonWriter q(2);
    q.value(*v);
    EXPECT_EQ(q.str(), to_json_pretty(*v));
}

}  // namespace
}  // namespace corvane
