// list_briefs and get_brief through the dispatcher's frame on a real history.db.
#include "app/commands/brief_commands.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

class BriefCommands : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        // The fixture's connection is shared with the handlers for the test's length.
        db = std::shared_ptr<records::SharedDb>(shared_.get(), [](records::SharedDb*) {});
        register_brief_commands(dispatcher, db);
    }

    // The answer as JSON text, or the refusal prefixed "!".
    std::string call(const std::string& command, Json args = Json::object()) {
        std::vector<std::string> got;
        dispatch::command_handler(dispatcher)(shell::Invocation{"main", command, std::move(args), std::nullopt},
                                              [&](Result<Json> r) {
                                                  got.push_back(r ? shell::answer_text(*r) : "!" + r.error().message);
                                              });
        EXPECT_EQ(got.size(), 1u) << command;
        return got.empty() ? "" : got.front();
    }

    std::shared_ptr<records::SharedDb> db;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

TEST_F(BriefCommands, ListAndGetOnEmptyAndSeededDatabase) {
    EXPECT_EQ(call("list_briefs"), "[]");
    EXPECT_EQ(call("get_brief"), "null");
    EXPECT_EQ(call("get_brief", {{"id", 3}}), "null");

    std::string values;
    for (int i = 1; i <= 65; ++i)
        values += fmt::format("{}({}, {}, 'd', '{}', 'schedule', 'p', '[]', '{{\"headline\":\"h{}\"}}')",
                              i == 1 ? "" : ",", i, 1000 + i, i == 64 ? "failed" : "ok", i);
    run("INSERT INTO briefs (id, created_at, day, status, trigger, provider, symbols, brief) VALUES " + values);

    auto list = parse_json(call("list_briefs", {{"limit", nullptr}}));
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 60u);
    EXPECT_EQ((*list)[0]["id"], 65);
    EXPECT_EQ(call("list_briefs", {{"limit", 0}}), "[]");
    EXPECT_EQ(call("list_briefs", {{"limit", 1}}),
              R"([{"id":65,"created_at":1065,"day":"d","status":"ok","provider":"p","headline":"h65"}])");
    EXPECT_EQ(call("list_briefs", {{"limit", -1}}),
              "!invalid args `limit` for command `list_briefs`: invalid value: integer `-1`, expected u32");

    // Without an id: the newest successful brief; with one: that brief whatever its status.
    std::string latest = call("get_brief");
    EXPECT_TRUE(latest.starts_with(R"({"id":65,"created_at":1065,"finished_at":null,"day":"d","status":"ok",)")) << latest;
    EXPECT_TRUE(latest.ends_with(R"("mode":null,"research_ms":null,"research_src":null})")) << latest;
    run("UPDATE briefs SET status = 'failed' WHERE id = 65");
    EXPECT_TRUE(call("get_brief").starts_with(R"({"id":63,)"));
    EXPECT_TRUE(call("get_brief", {{"id", 64}}).starts_with(R"({"id":64,)"));
    EXPECT_EQ(call("get_brief", {{"id", "64"}}),
              "!invalid args `id` for command `get_brief`: invalid type: string \"64\", expected i64");
}

TEST_F(BriefCommands, DatabaseFailureAnswersTheDatabaseMessage) {
    run("DROP TABLE briefs");
    EXPECT_TRUE(call("list_briefs").starts_with("!no such table: briefs")) << call("list_briefs");
    EXPECT_TRUE(call("get_brief").starts_with("!no such table: briefs"));
}

}  // namespace
}  // namespace corvane::commands
