// `spread_profile` through the dispatcher's frame on a real history.db.
#include "app/commands/spread_commands.hpp"

#include <gtest/gtest.h>

#include "agents/exec_quality/spread_samples.hpp"
#include "agents/records/test_db.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

constexpr std::int64_t kMondayNine = 1'704'067'200'000 + 9 * 3'600'000;

class SpreadCommands : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        db = std::shared_ptr<records::SharedDb>(shared_.get(), [](records::SharedDb*) {});
        register_spread_commands(dispatcher, db, [] { return kMondayNine; });
    }
    std::string call(Json args) {
        std::vector<std::string> got;
        dispatch::command_handler(dispatcher)(shell::Invocation{"main", "spread_profile", std::move(args), std::nullopt},
                                              [&](Result<Json> r) {
                                                  got.push_back(r ? shell::answer_text(*r) : "!" + r.error().message);
                                              });
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? "" : got.front();
    }
    std::shared_ptr<records::SharedDb> db;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

TEST_F(SpreadCommands, ProfileNullAndDatabaseError) {
    exec_quality::record_spread_sample(shared(), "eurusd", kMondayNine, 1.0);
    exec_quality::record_spread_sample(shared(), "EURUSD", kMondayNine + 60'000, 2.5);
    EXPECT_EQ(call({{"symbol", "  eurusd "}}),
              R"({"symbol":"EURUSD","samples":2,"typical":1.8,"worst_routine":1.8,"now":1.8,"by_hour":[)"
              R"({"hour_of_week":9,"n":2,"mean":1.75,"max":2.5}]})");
    EXPECT_EQ(call({{"symbol", "GBPUSD"}}), "null");
    EXPECT_EQ(call(Json::object()).substr(0, 1), "!");
    run("ALTER TABLE spread_samples RENAME TO spread_samples_gone");
    EXPECT_EQ(call({{"symbol", "EURUSD"}}), "!no such table: spread_samples");
}

}  // namespace
}  // namespace corvane::commands
