#include "app/commands/price_alert_commands.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/records/test_db.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

class PriceAlertCommands : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        auto c = std::make_shared<PriceAlertContext>();
        c->history_db = std::shared_ptr<records::SharedDb>(shared_.get(), [](records::SharedDb*) {});
        c->now_ms = [this] { return now; };
        c->emit = [this](std::string_view name, const Json& payload) { events.push_back(std::string(name) + ":" + to_json(payload)); };
        c->phone_push = [this] { ++pushes; };
        register_price_alert_commands(dispatcher, c);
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

    std::int64_t now = 1'000'000;
    int pushes = 0;
    std::vector<std::string> events;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

TEST_F(PriceAlertCommands, EachChangeAnnouncesOnceAndNothingElseDoes) {
    const std::string saved = call("price_alert_save", R"({"alert":{"symbol":"eurusd","kind":"RSI_Below","timeframe":"h4","level":30,"note":" n "}})");
    auto view = parse_json(saved);
    ASSERT_TRUE(view && view->is_object()) << saved;
    EXPECT_EQ(view->size(), 20u);
    EXPECT_EQ((*view)["condition"], "RSI(14) on H4 crosses below 30");
    EXPECT_EQ((*view)["note"], "n");
    const std::string id = (*view)["id"];
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(pushes, 1);

    EXPECT_EQ(call("price_alert_save", R"({"alert":{"symbol":"EURUSD","kind":"touch"}})"), "!Type the price level.");
    EXPECT_EQ(call("price_alert_save", R"({"alert":{"symbol":"EURUSD","kind":"touch","level":"1"}})"),
              "!invalid args `alert` for command `price_alert_save`: invalid type: string \"1\", expected f64");
    EXPECT_EQ(call("price_alert_pause", R"({"id":"nope","paused":true})"), "!Only an active alert can be paused.");
    EXPECT_EQ(call("price_alert_delete", R"({"id":"nope"})"), "!That alert no longer exists.");
    EXPECT_EQ(call("price_alert_pause", R"({"id":1,"paused":true})").substr(0, 20), "!invalid args `id` f");
    EXPECT_EQ(events.size(), 1u);

    EXPECT_EQ(call("price_alert_pause", fmt::format(R"({{"id":"{}","paused":true}})", id)), "null");
    EXPECT_EQ(call("price_alert_pause", fmt::format(R"({{"id":"{}","paused":true}})", id)), "!Only an active alert can be paused.");
    EXPECT_EQ(call("price_alert_pause", fmt::format(R"({{"id":"{}","paused":false}})", id)), "null");
    EXPECT_EQ(call("price_alert_clear_history"), "null");  // an empty history still announces
    EXPECT_EQ(call("price_alert_delete", fmt::format(R"({{"id":"{}"}})", id)), "null");
    EXPECT_EQ(events.size(), 5u);
    EXPECT_EQ(events.back(), "price-alerts-changed:null");
    EXPECT_EQ(pushes, 5);
}

TEST_F(PriceAlertCommands, ListingExpiresSilentlyAndCapsTheFires) {
    ASSERT_EQ(call("price_alert_save", fmt::format(R"({{"alert":{{"symbol":"GBPUSD","kind":"cross_below","level":1.2,"expires_at":{}}}}})", now + 10))
                  .substr(0, 6),
              "{\"id\":");
    ASSERT_EQ(call("price_alert_save", R"({"alert":{"symbol":"XAUUSD","kind":"cross_above","level":2500}})").substr(0, 6), "{\"id\":");
    for (int i = 0; i < 205; ++i)
        run(fmt::format("INSERT INTO price_alert_fires (alert_id, at, symbol, title, body, price) VALUES ('x', {}, 'XAUUSD', 't', 'b', NULL)", i));
    events.clear();
    now += 10;
    auto list = parse_json(call("price_alerts_list"));
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)["alerts"][0]["symbol"], "XAUUSD");
    EXPECT_EQ((*list)["alerts"][1]["status"], "expired");
    EXPECT_EQ((*list)["fires"].size(), 200u);
    EXPECT_EQ((*list)["fires"][0]["at"], 204);
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace corvane::commands
