#include "app/scorecard/scorecard_commands.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::scorecard_app {
namespace {

class ScorecardCommands : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        ScorecardContext c;
        c.history_db = std::shared_ptr<records::SharedDb>(shared_.get(), [](records::SharedDb*) {});
        c.now_ms = [this] { return now; };
        register_scorecard_commands(dispatcher, std::move(c));
    }

    std::string call(const std::string& command, const std::string& args = "{}") {
        std::vector<std::string> got;
        dispatch::command_handler(dispatcher)(shell::Invocation{"main", command, *parse_json(args), std::nullopt},
                                              [&](Result<Json> r) {
                                                  got.push_back(r ? shell::answer_text(*r) : "!" + r.error().message);
                                              });
        EXPECT_EQ(got.size(), 1u) << command;
        return got.empty() ? "" : got.front();
    }

    std::int64_t now = 5000LL * 86'400'000;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

TEST_F(ScorecardCommands, AnswersAndArguments) {
    EXPECT_EQ(call("search_history", R"({"query":"  "})"), "[]");
    EXPECT_EQ(call("search_history"),
              "!invalid args `query` for command `search_history`: command search_history missing required key query");
    EXPECT_EQ(call("list_reviews"), "[]");

    run("INSERT INTO paper_signals (created_at, symbol, side, sl_points, tp_points, entry_price, entry_bt, outcome, r) "
        "VALUES (" + std::to_string(now - 2 * 86'400'000LL) + ", 'EURUSD', 'BUY', 1, 1, 1.0, 1, 'win', 1)");
    // 0 days reads as 1: the signal two days back is outside.
    EXPECT_EQ(call("paper_book", R"({"days":0})").substr(0, 36), R"({"days":1,"signals":0,"scored":0,"ru)");
    EXPECT_EQ(call("paper_book", R"({"days":99999})").substr(0, 36), R"({"days":3650,"signals":1,"scored":1,)");
    EXPECT_EQ(call("paper_book").substr(0, 10), R"({"days":60)");
    EXPECT_EQ(call("paper_book", R"({"days":-1})").substr(0, 39), "!invalid args `days` for command `paper");
    EXPECT_EQ(call("proposal_scorecard", R"({"days":5000})").substr(0, 45), R"({"days":3650,"proposals":0,"scored":0,"runnin)");
    EXPECT_EQ(call("idea_scorecard", R"({"minSample":0})").substr(0, 10), R"({"days":90)");
    EXPECT_NE(call("idea_scorecard", R"({"minSample":0})").find(R"("min_sample":1,)"), std::string::npos);
    EXPECT_EQ(call("ai_usage", R"({"days":400})").substr(0, 12), R"({"days":365,)");
    EXPECT_EQ(call("track_records", R"({"days":0})").substr(0, 8), R"({"news":)");
    EXPECT_EQ(call("track_records", R"({"days":1.5})").substr(0, 40), "!invalid args `days` for command `track_");
    // Without MetaTrader links the scoring run is not served.
    EXPECT_EQ(call("proposal_scorecard_refresh"), "!Command proposal_scorecard_refresh not found");
}

}  // namespace
}  // namespace corvane::scorecard_app
