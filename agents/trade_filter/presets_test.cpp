#include "agents/trade_filter/presets.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::trade_filter {
namespace {

class FilterPresets : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run(R"sql(
INSERT INTO journal_tags (id, kind, name) VALUES (901, 'setup', 's1'), (903, 'mistake', 'm1');
INSERT INTO playbooks (id, created_ms, updated_ms) VALUES (1, 1, 1);
INSERT INTO playbook_versions (id, playbook_id, version, name, created_ms) VALUES (10, 1, 1, 'a', 1);
INSERT INTO journal_categories (id, scope, name, multi, position, archived, created_ms, updated_ms) VALUES
  (1, 'trade', 'Grade', 0, 0, 0, 1, 1), (2, 'trade', 'Old', 1, 1, 1, 1, 1);
INSERT INTO journal_category_values (id, category_id, name, position, archived, created_ms, updated_ms) VALUES
  (10, 1, 'A', 0, 0, 1, 1), (11, 1, 'B', 1, 1, 1, 1), (20, 2, 'x', 0, 0, 1, 1);
)sql");
    }
    LoadedFilter load(std::int64_t schema, std::string_view text) { return load_filter_preset(shared(), schema, text); }
    std::string stored() { return text("SELECT group_concat(id || '|' || name || '|' || schema || '|' || conditions, '#') FROM filter_presets"); }
};

TEST_F(FilterPresets, LoaderKeepsWhatItCanAndSaysWhatItDropped) {
    using P = std::vector<std::string>;
    const std::string version0 =
        "This preset was saved in another filter format (version 0, this app reads version 1): the conditions it "
        "understands were kept and the rest left out.";
    const std::string unreadable = "This preset's conditions could not be read: it was cleared.";
    struct Case {
        std::int64_t schema;
        std::string text;
        P problems;
    };
    const Case cases[] = {
        {1, R"({"period":"30d","symbols":["EURUSD"]})", {}},
        {0, "{}", {version0}},
        {2, "{}",
         {"This preset was saved in another filter format (version 2, this app reads version 1): the conditions it "
          "understands were kept and the rest left out."}},
        {1, "", {unreadable}},
        {1, "[]", {unreadable}},
        {0, "null", {version0, unreadable}},
        {1, R"({"period":"all"} x)", {unreadable}},
        {1, R"({"zeta":1,"alpha":2,"period":"all"})",
         {"This preset has a condition this version doesn't know (\"alpha\"): it was left out of the filter.",
          "This preset has a condition this version doesn't know (\"zeta\"): it was left out of the filter."}},
        {1, R"({"outcomes":["win","draw","tie"]})",
         {"This preset had a outcome this version doesn't accept: it was left out of the filter."}},
        {1, R"({"outcomes":"win","side":"BUY","plan_min":300})",
         {"This preset's \"outcomes\" condition could not be read: it was left out of the filter.",
          "This preset's \"plan_min\" condition could not be read: it was left out of the filter."}},
        {1, R"({"plan_min":0})", {"This preset had a plan score range this version doesn't accept: it was left out of the filter."}},
        {1, R"({"period":"soon","side":"long","journal":"x","net_min":5,"net_max":1})",
         {"This preset had a date range this version doesn't accept: it was left out of the filter.",
          "This preset had a side this version doesn't accept: it was left out of the filter.",
          "This preset had a journal status this version doesn't accept: it was left out of the filter.",
          "This preset had a net result range this version doesn't accept: it was left out of the filter."}},
        {1, R"({"symbol":"eurusd"})", {}},
        {1, R"({"setups":{"ids":[901,903,5]},"mistakes":{"ids":[903]},"playbooks":[1,2],"versions":[10,11],"strategy_versions":[4],"strategies":["rule:r1","nope"]})",
         {"This preset had a strategy this version doesn't accept: it was left out of the filter.",
          "This preset refers to a setup tag that no longer exists: it was removed from the filter.",
          "This preset refers to a playbook that no longer exists: it was removed from the filter.",
          "This preset refers to a playbook version that no longer exists: it was removed from the filter.",
          "This preset refers to a strategy version this computer has no record of: it was removed from the filter.",
          "This preset refers to a strategy this computer has no record of: it was removed from the filter."}},
        {1, R"({"categories":[{"category_id":1,"values":[10,11],"mode":"all"}]})",
         {"This preset asks for all of several \"Grade\" values, which now takes one value per record: that condition "
          "matches no trades until you edit it.",
          "A category condition in this preset has no values left: this preset matches no trades until you edit it."}},
        {1, R"({"categories":[{"category_id":1,"values":[11,99]},{"category_id":2,"values":[20]},{"category_id":7,"missing":true}]})",
         {"This preset refers to a value of \"Grade\" that no longer exists: it was removed from the filter.",
          "This preset uses an archived category or value (\"Grade\"): it still applies.",
          "This preset uses an archived category or value (\"Old\"): it still applies.",
          "This preset refers to a custom category that no longer exists: that condition now matches no trades until you "
          "edit it.",
          "A category condition in this preset has no values left: this preset matches no trades until you edit it."}},
    };
    for (const auto& c : cases) {
        auto r = load(c.schema, c.text);
        EXPECT_EQ(r.problems, c.problems) << c.text;
        EXPECT_FALSE(validate_trade_filter(r.filter)) << c.text;
    }
    auto older = load(1, R"({"symbol":" eurusd","symbols":["EURUSD"],"outcomes":["win","draw"]})");
    EXPECT_EQ(older.filter.symbols, std::vector<std::string>{"EURUSD"});
    EXPECT_EQ(older.filter.outcomes, std::vector<std::string>{"win"});
    auto partial = load(1, R"({"outcomes":"win","side":"BUY"})");
    EXPECT_EQ(partial.filter.side, "BUY");
    auto tags = load(1, R"({"setups":{"ids":[901,903]},"mistakes":{"ids":[903]}})");
    EXPECT_EQ(tags.filter.setups.ids, std::vector<std::int64_t>{901});
    EXPECT_EQ(tags.filter.mistakes.ids, std::vector<std::int64_t>{903});
}

TEST_F(FilterPresets, SaveRenameDeleteAndTheirSentences) {
    TradeFilter f;
    f.symbols = {"eurusd"};
    auto saved = save_filter_preset(shared(), std::nullopt, "  Breakouts  ", f, 100);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->name, "Breakouts");
    EXPECT_EQ(saved->filter.symbols, std::vector<std::string>{"EURUSD"});
    EXPECT_EQ(filter_preset_json(*saved).substr(0, 51), R"({"id":1,"name":"Breakouts","filter":{"period":"all")");
    EXPECT_NE(filter_preset_json(*saved).find(R"(},"problems":[],"created_ms":100,"updated_ms":100})"), std::string::npos);
    EXPECT_EQ(save_filter_preset(shared(), std::nullopt, "breakouts", f, 1).error().message,
              "there is already a preset called \"breakouts\"");
    auto other = save_filter_preset(shared(), std::nullopt, "Other", f, 200);
    ASSERT_TRUE(other);
    EXPECT_EQ(rename_filter_preset(shared(), other->id, "BREAKOUTS", 1).error().message,
              "there is already a preset called \"BREAKOUTS\"");
    EXPECT_EQ(save_filter_preset(shared(), std::nullopt, std::string(61, 'n'), f, 1).error().message,
              "a preset name is 1-60 characters");
    EXPECT_EQ(save_filter_preset(shared(), std::nullopt, " \xe3\x80\x80 ", f, 1).error().message,
              "a preset name is 1-60 characters");
    EXPECT_TRUE(save_filter_preset(shared(), std::nullopt, std::string(60, 'n'), f, 1));
    TradeFilter bad;
    bad.period = "soon";
    EXPECT_EQ(save_filter_preset(shared(), std::nullopt, "x", bad, 1).error().message, "unknown period soon");
    TradeFilter all_of;
    all_of.categories = {{1, {10, 11}, ConditionMode::All, false, false}};
    EXPECT_EQ(save_filter_preset(shared(), std::nullopt, "x", all_of, 1).error().message,
              "\"Grade\" takes one value per record, so \"all of\" several values can't match: use \"any of\"");
    EXPECT_EQ(rename_filter_preset(shared(), 99, "x", 1).error().message, "preset not found");
    EXPECT_EQ(save_filter_preset(shared(), 99, "x", f, 1).error().message, "preset not found");
    EXPECT_EQ(delete_filter_preset(shared(), 99).error().message, "preset not found");
    auto renamed = rename_filter_preset(shared(), other->id, "  a first ", 300);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->updated_ms, 300);
    EXPECT_EQ(renamed->created_ms, 200);
    std::vector<std::string> names;
    for (const auto& p : list_filter_presets(shared())) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a first", "Breakouts", std::string(60, 'n')}));
    EXPECT_TRUE(delete_filter_preset(shared(), other->id));
    EXPECT_EQ(list_filter_presets(shared()).size(), 2u);
}

TEST_F(FilterPresets, HundredPresetsAndAStaleIdAtTheLimit) {
    std::string values;
    for (int i = 1; i <= 100; ++i) values += fmt::format("{}({}, 'p{}', 1, '{{}}', 1, 1)", i == 1 ? "" : ",", i, i);
    run("INSERT INTO filter_presets (id, name, schema, conditions, created_ms, updated_ms) VALUES " + values);
    TradeFilter f;
    EXPECT_EQ(save_filter_preset(shared(), std::nullopt, "new", f, 1).error().message, "up to 100 presets: delete one first");
    EXPECT_TRUE(save_filter_preset(shared(), 5, "renewed", f, 1));
    EXPECT_TRUE(rename_filter_preset(shared(), 6, "renamed", 1));
    EXPECT_EQ(save_filter_preset(shared(), 999, "x", f, 1).error().message, "preset not found");
}

TEST_F(FilterPresets, ReadingNeverRewritesTheStoredText) {
    run(R"sql(INSERT INTO filter_presets (id, name, schema, conditions, created_ms, updated_ms) VALUES
      (1, 'Old one', 0, '{"zzz":1,"outcomes":["win","draw"],"playbooks":[1,77],"symbol":"eurusd"}', 1, 2))sql");
    const std::string before = stored();
    auto list = list_filter_presets(shared());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].problems.size(), 4u);
    auto one = get_filter_preset(shared(), 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->problems, list[0].problems);
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(get_filter_preset(shared(), 2));
}

}  // namespace
}  // namespace corvane::trade_filter
