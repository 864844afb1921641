#pragma once
// Handler tests over a real history.db: the records fixture with a dispatcher on inline executors,
// and one call through the frame answered as text ("!" before an error sentence). Test-only.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::test_support {

class CommandDbTest : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        db = std::shared_ptr<records::SharedDb>(shared_.get(), [](records::SharedDb*) {});
    }

    std::string call(const std::string& command, Json args = Json::object()) {
        std::vector<std::string> got;
        dispatch::command_handler(dispatcher)(shell::Invocation{"main", command, std::move(args), std::nullopt},
                                              [&](Result<Json> r) {
                                                  got.push_back(r ? shell::answer_text(*r) : "!" + r.error().message);
                                              });
        EXPECT_EQ(got.size(), 1u) << command;
        return got.empty() ? "" : got.front();
    }
    Json call_json(const std::string& command, Json args = Json::object()) {
        const std::string answer = call(command, std::move(args));
        auto parsed = parse_json(answer);
        EXPECT_TRUE(parsed.has_value()) << command << ": " << answer;
        return parsed ? *parsed : Json();
    }

    std::shared_ptr<records::SharedDb> db;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

}  // namespace corvane::test_support
