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
    EXPECT_EQ(call("search_history"), "!command search_history missing required key query");
    EXPECT_EQ(call("list_reviews"), "[]");

    run("INSERT INTO paper_signals (created_at, symbol, side, sl_points, tp_points, entry_price, entry_bt, outcome, r) "
        "VALUES (" + std::to_string(now - 2 * 86'400'000LL) + ", 'EURUSD', 'BUY', 1, 1, 1.0, 1, 'win', 1)");
    // 0 days reads as 1: the signal two days back is outside.
    EXPECT_EQ(call("paper_book", R"({"days":0})").substr(0, 36), R"({"days":1,"signals":0,"scored":0,"ru)");
    EXPECT_EQ(call("paper_book", R"({"days":99999})").substr(0, 36), R"({"days":3650,"signals":1,"scored":1,)");
    EXPECT_EQ(call("paper_book").substr(0, 10), R"({"days":60)");
    EXPECT_EQ(call("paper_book", R"({"days":-1})").substr(0, 39), "!invalid args `days` for command `paper");
}

}  // namespace
}  // namespace corvane::scorecard_app
