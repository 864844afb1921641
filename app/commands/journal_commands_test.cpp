// The two journal category commands through the dispatcher's frame on a real history.db.
#include "app/commands/journal_commands.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

class JournalCommands : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        db = std::shared_ptr<records::SharedDb>(shared_.get(), [](records::SharedDb*) {});
        JournalContext c;
        c.history_db = db;
        c.trading_account = [] { return std::string("MT5 70"); };
        c.now_ms = [] { return std::int64_t{5000}; };
        register_journal_commands(dispatcher, std::move(c));
        run(R"sql(
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit,
  swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 1, 'mt5_close', 11, 'EURUSD', 'BUY', 1, 1.1, 1.2, 0, 10, 0, 0, 1, 2, '', 5, 'active'),
  (2, 1, 'mt5_close', 12, 'EURUSD', 'SELL', 1, 1.1, 1.2, 0, -10, 0, 0, 1, 2, '', 5, 'withdrawn');
INSERT INTO journal_categories (id, scope, name, multi, position, archived, created_ms, updated_ms) VALUES
  (1, 'trade', 'Grade', 0, 0, 0, 100, 100), (2, 'trade', 'Context', 1, 1, 0, 100, 100);
INSERT INTO journal_category_values (id, category_id, name, position, archived, created_ms, updated_ms) VALUES
  (10, 1, 'A', 0, 0, 100, 100), (11, 1, 'B', 1, 1, 100, 100), (20, 2, 'News', 0, 0, 100, 100), (21, 2, 'Trend', 1, 0, 100, 100);
INSERT INTO trade_category_values (trade_id, account, value_id, state, assigned_ms) VALUES (1, 'first', 11, 'confirmed', 7);
)sql");
    }

    std::string call(const std::string& command, Json args) {
        std::vector<std::string> got;
        dispatch::command_handler(dispatcher)(shell::Invocation{"main", command, std::move(args), std::nullopt},
                                              [&](Result<Json> r) {
                                                  got.push_back(r ? shell::answer_text(*r) : "!" + r.error().message);
                                              });
        EXPECT_EQ(got.size(), 1u) << command;
        return got.empty() ? "" : got.front();
    }
    std::string stored() {
        return text("SELECT group_concat(trade_id || ':' || value_id || ':' || account || ':' || assigned_ms, ',') FROM "
                    "(SELECT * FROM trade_category_values ORDER BY trade_id, value_id)") +
               "|" + text("SELECT group_concat(id || ':' || name || ':' || updated_ms, ',') FROM journal_category_values");
    }

    std::shared_ptr<records::SharedDb> db;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

TEST_F(JournalCommands, SetTradeCategoriesAnswersSelectionsAndRefusesWithoutChange) {
    EXPECT_EQ(call("journal_trade_categories_set", {{"ticket", 1}, {"categories", {{"2", {21, 20}}, {"1", {11}}}}}),
              R"([{"category_id":1,"name":"Grade","scope":"trade","archived":false,"multi":false,)"
              R"("values":[{"id":11,"name":"B","archived":true}]},{"category_id":2,"name":"Context","scope":"trade",)"
              R"("archived":false,"multi":true,"values":[{"id":20,"name":"News","archived":false},)"
              R"({"id":21,"name":"Trend","archived":false}]}])");
    EXPECT_EQ(text("SELECT account || ':' || assigned_ms FROM trade_category_values WHERE trade_id = 1 AND value_id = 11"),
              "first:7");
    EXPECT_EQ(text("SELECT account FROM trade_category_values WHERE trade_id = 1 AND value_id = 20"), "MT5 70");
    // An empty object changes nothing and answers the current selections; a withdrawn trade is found.
    EXPECT_EQ(call("journal_trade_categories_set", {{"ticket", 1}, {"categories", Json::object()}}).substr(0, 20),
              R"([{"category_id":1,"n)");
    EXPECT_EQ(call("journal_trade_categories_set", {{"ticket", 2}, {"categories", {{"2", {20}}}}}).substr(0, 20),
              R"([{"category_id":2,"n)");

    const std::string before = stored();
    const std::string pre = "!invalid args `categories` for command `journal_trade_categories_set`: ";
    struct Case {
        Json args;
        std::string answer;
    };
    const Case cases[] = {
        {{{"ticket", 99}, {"categories", Json::object()}},
         "!This trade can't be found in the journal; refresh the list and try again"},
        {{{"ticket", 99}, {"categories", {{"abc", Json::array()}}}}, pre + "invalid type: string \"abc\", expected i64"},
        {{{"ticket", 1}, {"categories", {{"1", {1.5}}}}}, pre + "invalid type: floating point `1.5`, expected i64"},
        {{{"ticket", 1}, {"categories", {{"1", 3}}}}, pre + "invalid type: integer `3`, expected a sequence"},
        {{{"ticket", 1}, {"categories", Json::array()}}, pre + "invalid type: sequence, expected a map"},
        {{{"ticket", 1}}, pre + "command journal_trade_categories_set missing required key categories"},
        {{{"ticket", 1}, {"categories", {{"1", {10, 11}}}}}, "!\"Grade\" takes one value"},
        {{{"ticket", 2}, {"categories", {{"1", {11}}}}},
         "!\"B\" is archived: it stays where it is used, but can't be newly assigned (restore it first)"},
        {{{"ticket", 1}, {"categories", {{"2", Json::array()}, {"9", {1}}}}}, "!that category no longer exists"},
    };
    for (const auto& c : cases) EXPECT_EQ(call("journal_trade_categories_set", c.args), c.answer) << c.args.dump();
    EXPECT_EQ(stored(), before);
}

TEST_F(JournalCommands, RenameValueAnswersTheCategory) {
    auto answer = call("journal_category_value_rename", {{"valueId", 20}, {"name", "  Big   news "}});
    EXPECT_EQ(answer.substr(0, 154),
              R"({"id":2,"scope":"trade","name":"Context","description":"","multi":true,"position":1,"archived":false,)"
              R"("created_ms":100,"updated_ms":100,"values":[{"id":20,)");
    EXPECT_NE(answer.find(R"("name":"Big news","position":0,"archived":false,"created_ms":100,"updated_ms":5000)"),
              std::string::npos);
    const std::string before = stored();
    EXPECT_EQ(call("journal_category_value_rename", {{"valueId", 20}, {"name", std::string(41, 'x')}}),
              "!a value name is 1-40 characters");
    EXPECT_EQ(call("journal_category_value_rename", {{"valueId", 21}, {"name", "big NEWS"}}),
              "!this category already has a value called \"big NEWS\"");
    EXPECT_EQ(call("journal_category_value_rename", {{"valueId", 77}, {"name", "x"}}), "!value not found");
    EXPECT_EQ(call("journal_category_value_rename", {{"name", "x"}}),
              "!invalid args `valueId` for command `journal_category_value_rename`: command "
              "journal_category_value_rename missing required key valueId");
    EXPECT_EQ(stored(), before);
}

}  // namespace
}  // namespace corvane::commands

namespace corvane::commands {
namespace {

TEST_F(JournalCommands, PresetCommandsAnswerFilterPresetsAndTheirSentences) {
    const std::string saved = call("filter_preset_save", {{"name", " Wins "}, {"filter", {{"outcomes", {"win"}}}}});
    ASSERT_TRUE(saved.starts_with(R"({"id":1,"name":"Wins","filter":{"period":"all",)")) << saved;
    EXPECT_NE(saved.find(R"("outcomes":["win"])"), std::string::npos);
    EXPECT_TRUE(saved.ends_with(R"(},"problems":[],"created_ms":5000,"updated_ms":5000})")) << saved;
    EXPECT_EQ(call("filter_preset_save", {{"name", "WINS"}, {"filter", Json::object()}}),
              "!there is already a preset called \"WINS\"");
    EXPECT_EQ(call("filter_preset_save", {{"name", "x"}}),
              "!invalid args `filter` for command `filter_preset_save`: command filter_preset_save missing required key "
              "filter");
    EXPECT_EQ(call("filter_preset_save", {{"name", "x"}, {"filter", {{"date_field", 1}}}}),
              "!invalid args `filter` for command `filter_preset_save`: invalid type: integer `1`, expected string or map");
    EXPECT_EQ(call("filter_preset_save", {{"id", 9}, {"name", "x"}, {"filter", Json::object()}}), "!preset not found");
    EXPECT_EQ(call("filter_preset_rename", {{"id", 1}, {"name", ""}}), "!a preset name is 1-60 characters");
    EXPECT_TRUE(call("filter_preset_rename", {{"id", 1}, {"name", "Winners"}}).starts_with(R"({"id":1,"name":"Winners",)"));
    // A row written by another version: listed with its problems, its stored text untouched.
    run(R"sql(INSERT INTO filter_presets (id, name, schema, conditions, created_ms, updated_ms) VALUES
      (5, 'Legacy', 2, '{"moods":["calm","grumpy"],"zz":true,"versions":[404]}', 1, 1))sql");
    const std::string before = text("SELECT conditions FROM filter_presets WHERE id = 5");
    const std::string list = call("filter_presets", Json::object());
    EXPECT_TRUE(list.starts_with(R"([{"id":5,"name":"Legacy",)")) << list;
    EXPECT_NE(list.find(R"("problems":["This preset was saved in another filter format (version 2, this app reads version 1): )"
                        R"(the conditions it understands were kept and the rest left out.","This preset has a condition this )"
                        R"(version doesn't know (\"zz\"): it was left out of the filter.","This preset had a mood this version )"
                        R"(doesn't accept: it was left out of the filter.","This preset refers to a playbook version that no )"
                        R"(longer exists: it was removed from the filter."])"),
              std::string::npos)
        << list;
    EXPECT_EQ(text("SELECT conditions FROM filter_presets WHERE id = 5"), before);
    EXPECT_EQ(call("filter_preset_delete", {{"id", 5}}), "null");
    EXPECT_EQ(call("filter_preset_delete", {{"id", 5}}), "!preset not found");
}

}  // namespace
}  // namespace corvane::commands
