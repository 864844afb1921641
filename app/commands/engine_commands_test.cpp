#include "app/commands/engine_commands.hpp"

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

TEST(EngineCommands, EaBaseUrlLeavesOutPort80) {
    EXPECT_EQ(ea_base_url("corvane.localhost", 80), "http://corvane.localhost");
    EXPECT_EQ(ea_base_url("corvane.localhost", 8080), "http://corvane.localhost:8080");
    EXPECT_EQ(ea_base_url("127.0.0.1", 0), "http://127.0.0.1:0");
}

TEST(EngineCommands, ApproachKinds) {
    const char* choose = "choose one approach: a saved one, a quick plan, no planned strategy, or skip";
    struct Case {
        Json payload;
        int kind;  // -1: refused with `choose`
        std::optional<std::int64_t> id;
    };
    const Case cases[] = {
        {Json::object(), 0, std::nullopt},
        {Json{{"approach", nullptr}}, 0, std::nullopt},
        {Json{{"approach", Json::object()}}, 0, std::nullopt},
        {Json{{"approach", {{"none_planned", false}}}}, 0, std::nullopt},
        {Json{{"approach", {{"ref_id", 5}, {"none_planned", false}}}}, 1, 5},
        {Json{{"approach", {{"plan_id", 7}, {"ref_id", nullptr}}}}, 2, 7},
        {Json{{"approach", {{"none_planned", true}}}}, 3, std::nullopt},
        {Json{{"approach", {{"ref_id", 5}, {"plan_id", 7}}}}, -1, std::nullopt},
        {Json{{"approach", {{"plan_id", 7}, {"none_planned", true}}}}, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        dispatch::Args args("place_order", c.payload, false);
        auto r = read_approach(args);
        if (c.kind < 0) {
            ASSERT_FALSE(r) << to_json(c.payload);
            EXPECT_EQ(r.error().message, choose);
            continue;
        }
        ASSERT_TRUE(r) << to_json(c.payload) << " " << r.error().message;
        EXPECT_EQ(r->kind, c.kind) << to_json(c.payload);
        EXPECT_EQ(r->id, c.id) << to_json(c.payload);
    }
    const Json skip_text = {{"approach", "skip"}};
    dispatch::Args text("place_order", skip_text, false);
    auto bad = read_approach(text);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("invalid args `approach` for command `place_order`"), std::string::npos);
}

}  // namespace
}  // namespace corvane::commands
