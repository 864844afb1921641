#include "core/json/record_io.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct Leg {
    std::string id;
    double weight = 1.0;
    std::uint32_t bars = 0;
    std::optional<std::uint8_t> day;
    bool operator==(const Leg&) const = default;
};

struct Plan {
    std::string name = "plain";
    std::vector<Leg> legs;
    std::map<std::string, double> params;
    bool operator==(const Plan&) const = default;
};

}  // namespace
}  // namespace corvane

namespace corvane::json_io {
using corvane::Leg;
using corvane::Plan;

template <>
struct RecordDef<Leg> {
    static constexpr std::string_view name = "Leg";
    static Leg defaults() { return Leg{}; }
    static std::span<const FieldDef<Leg>> fields() {
        static const FieldDef<Leg> f[] = {CORVANE_FIELD_REQUIRED(Leg, id), CORVANE_FIELD(Leg, weight),
                                          CORVANE_FIELD(Leg, bars), CORVANE_FIELD_OMIT_NULL(Leg, day)};
        return f;
    }
};
template <>
struct RecordDef<Plan> {
    static constexpr std::string_view name = "Plan";
    static Plan defaults() { return Plan{}; }
    static std::span<const FieldDef<Plan>> fields() {
        static const FieldDef<Plan> f[] = {CORVANE_FIELD(Plan, name), CORVANE_FIELD(Plan, legs),
                                           CORVANE_FIELD(Plan, params)};
        return f;
    }
};
}  // namespace corvane::json_io

namespace corvane {
namespace {

namespace io = json_io;

// Reads the text along both paths: the same record or the same message (the value path has no
// position and, as a parsed value keeps the later of two keys, sees no duplicate).
TEST(RecordIo, ReadsAlongBothPaths) {
    struct Case {
        std::string text;
        std::string error;        // empty: reads
        std::string value_error = {};  // the value path's, when it words it otherwise
    };
    const Case cases[] = {
        {R"({})", ""},
        {R"([])", ""},
        {R"({"Name":"x","colour":[1,{"a":null}]})", ""},
        {R"({"legs":[{"id":"a"},["b",2,3,null],["c",0.5]]})", ""},
        {R"({"legs":[{"weight":2}]})", "missing field `id` at line 1 column 21"},
        {R"({"legs":[[]]})", "invalid length 0, expected struct Leg with 4 elements at line 1 column 11"},
        {R"({"legs":[["a",1,2,3,4]]})", "trailing characters at line 1 column 21",
         "invalid length 5, expected fewer elements in array"},
        {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"legs":[{"id":"a","bars":7.0}]})", "invalid type: floating point `7.0`, expected u32 at line 1 column 29"},
        {R"({"legs":[{"id":"a","bars":-1}]})", "invalid value: integer `-1`, expected u32 at line 1 column 28"},
        {R"({"legs":[{"id":"a","bars":4294967296}]})", "invalid value: integer `4294967296`, expected u32 at line 1 column 36"},
        {R"({"legs":[{"id":"a","day":256}]})", "invalid value: integer `256`, expected u8 at line 1 column 28"},
        {R"({"legs":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
        {R"("x")", "invalid type: string \"x\", expected struct Plan at line 1 column 3"},
        {R"({"params":{"a":"1"}})", "invalid type: string \"1\", expected f64 at line 1 column 18"},
        {"{\n  \"name\": \"a\",\n  \"name\": \"b\"\n}", "duplicate field `name` at line 3 column 8"},
        {R"({} x)", "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto text = io::read_text<Plan>(c.text);
        auto parsed = parse_json(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(text) << c.text << ": " << text.error().message;
            ASSERT_TRUE(parsed);
            auto value = io::read_value<Plan>(*parsed);
            ASSERT_TRUE(value) << c.text;
            EXPECT_EQ(*text, *value) << c.text;
        } else {
            ASSERT_FALSE(text) << c.text;
            EXPECT_EQ(text.error().message, c.error);
            if (!parsed || c.error.starts_with("duplicate")) continue;
            auto value = io::read_value<Plan>(*parsed);
            ASSERT_FALSE(value) << c.text;
            EXPECT_EQ(value.error().message,
                      c.value_error.empty() ? c.error.substr(0, c.error.find(" at line")) : c.value_error)
                << c.text;
        }
    }
    auto legs = io::read_text<Plan>(R"({"legs":[{"id":"a"},["b",2,3,null],["c",0.5,1,6]]})");
    ASSERT_TRUE(legs);
    EXPECT_EQ(legs->legs[0], (Leg{"a", 1.0, 0, std::nullopt}));
    EXPECT_EQ(legs->legs[1], (Leg{"b", 2.0, 3, std::nullopt}));
    EXPECT_EQ(legs->legs[2], (Leg{"c", 0.5, 1, 6}));
    // A parsed value keeps the later of two keys.
    EXPECT_EQ(io::read_value<Plan>(*parse_json(R"({"name":"a","name":"b"})"))->name, "b");
}

TEST(RecordIo, WritesInDeclaredOrderAndAsValue) {
    Plan p;
    p.name = "n";
    p.legs = {Leg{"a", 2.0, 3, std::nullopt}, Leg{"b", 1e16, 0, 2}};
    p.params = {{"fast", 1}, {"Period", 14}, {"atr", 0.5}};
    EXPECT_EQ(io::write_text(p, false, NumberForm::Stored),
              R"({"name":"n","legs":[{"id":"a","weight":2.0,"bars":3},{"id":"b","weight":1e+16,"bars":0,"day":2}],)"
              R"("params":{"Period":14.0,"atr":0.5,"fast":1.0}})");
    Json v = io::write_value(p);
    EXPECT_EQ(to_json(v),
              R"({"legs":[{"bars":3,"id":"a","weight":2.0},{"bars":0,"day":2,"id":"b","weight":1e+16}],"name":"n",)"
              R"("params":{"Period":14.0,"atr":0.5,"fast":1.0}})");
    EXPECT_EQ(*io::read_value<Plan>(v), p);
    EXPECT_EQ(*io::read_text<Plan>(io::write_text(p, true)), p);
}

}  // namespace
}  // namespace corvane
