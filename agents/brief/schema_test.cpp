#include "agents/brief/schema.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace corvane::brief {
namespace {

std::string golden(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TESTDATA_DIR) + "/agents/brief/testdata/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Every object schema forbids extra properties and requires each of its properties.
void expect_strict(const Json& node, const std::string& where) {
    if (node.is_object()) {
        if (node.contains("type") && node["type"] == "object") {
            EXPECT_EQ(node["additionalProperties"], false) << where;
            ASSERT_TRUE(node.contains("required")) << where;
            EXPECT_EQ(node["required"].size(), node["properties"].size()) << where;
            for (const auto& name : node["required"]) EXPECT_TRUE(node["properties"].contains(name)) << where;
        }
        for (auto it = node.begin(); it != node.end(); ++it) expect_strict(it.value(), where + "/" + it.key());
    } else if (node.is_array()) {
        for (const auto& e : node) expect_strict(e, where);
    }
}

TEST(Schemas, EqualTheHandWrittenGoldenFiles) {
    EXPECT_EQ(to_json_pretty(brief_schema()), golden("brief_schema.json"));
    EXPECT_EQ(to_json_pretty(hybrid_brief_schema(true)), golden("hybrid_brief_schema_key_events.json"));
    EXPECT_EQ(to_json_pretty(hybrid_brief_schema(false)), golden("hybrid_brief_schema.json"));
    EXPECT_EQ(to_json_pretty(news_analysis_schema()), golden("news_analysis_schema.json"));
    for (const Json* s : {&brief_schema(), &news_analysis_schema()}) expect_strict(*s, "");
    expect_strict(hybrid_brief_schema(true), "");
    EXPECT_EQ(hybrid_brief_schema(false)["required"].size(), 7u);
    EXPECT_EQ(hybrid_brief_schema(true)["required"].size(), 8u);
}

TEST(Schemas, Builders) {
    Json props = Json::object();
    props["b"] = schema_string_prop("say \"hi\"\nthere");
    props["a"] = schema_enum_prop({"hawkish", "neutral", "dovish"});
    EXPECT_EQ(to_json(schema_object(props)),
              R"({"additionalProperties":false,"properties":{"a":{"enum":["hawkish","neutral","dovish"],"type":"string"},)"
              R"("b":{"description":"say \"hi\"\nthere","type":"string"}},"required":["a","b"],"type":"object"})");
    EXPECT_EQ(to_json(schema_object(Json::object())),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
    EXPECT_EQ(to_json(json_text_array({"x", "y"})), R"(["x","y"])");
    EXPECT_DEATH(schema_object(Json::array()), "");
}

}  // namespace
}  // namespace corvane::brief
