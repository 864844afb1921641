// trading_day_open and trading_day_get of a started corvane, over the gateway like the window calls
// them, on a fresh data folder.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/clock.hpp"
#include "core/time/time.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::trading_day_app {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

class TradingDayOverGateway : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-trading-day");
        app = spawn_process(corvane_args(root / "data"), process_env(root), {"/dev/null"}, {root / "app.err"});
        ASSERT_GT(app, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        ASSERT_TRUE(eventually([&] { return raw("trading_day_get", R"({"day":"2001-01-01"})").first == 200; }))
            << read_file(root / "app.err");
    }
    void TearDown() override {
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::pair<int, std::string> raw(const std::string& command, const std::string& body) {
        auto r = net::http_request(port, "POST", "/ipc/" + command, {{"Authorization", "Bearer " + token}}, body);
        if (!r) return {0, {}};
        return {r->status, r->body};
    }
    std::string refused(const std::string& command, const std::string& body) {
        auto [code, text] = raw(command, body);
        EXPECT_EQ(code, 400) << command << " " << text;
        return parse_json(text).value_or(Json("")).get<std::string>();
    }
    std::int64_t rows() {
        auto db = sql::Db::open((root / "data/history.db").string(), false);
        if (!db) return -1;
        return db->query_int("SELECT COUNT(*) FROM trading_days").value_or(std::nullopt).value_or(-2);
    }

    fs::path root;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(TradingDayOverGateway, OpenCreatesOneRowGetReadsIt) {
    // Never opened: null, nothing created.
    auto [code, body] = raw("trading_day_get", R"({"day":"2026-01-30"})");
    EXPECT_EQ(code, 200);
    EXPECT_EQ(body, "null");
    EXPECT_EQ(rows(), 0);

    // Refusals write nothing.
    EXPECT_EQ(refused("trading_day_open", R"({"day":"30/01/2026"})"), "the day should look like 2026-01-31");
    EXPECT_EQ(refused("trading_day_open", R"({"day":"1999-12-31"})"), "choose a day from 2000 on");
    EXPECT_EQ(refused("trading_day_open", R"({"day":"2999-01-01"})"), "you can plan up to tomorrow");
    EXPECT_EQ(rows(), 0);

    // Blank is the broker's today; with no offset measured, the UTC date with the unmeasured note.
    auto [c1, opened] = raw("trading_day_open", "{}");
    ASSERT_EQ(c1, 200) << opened;
    EXPECT_EQ(opened.rfind(R"({"record":{"id":)", 0), 0u) << opened;
    auto view = parse_json(opened).value();
    const std::string today = utc_date_text(corvane::now_ms());
    EXPECT_EQ(view["record"]["day"], today);
    EXPECT_EQ(view["record"]["account_id"], 1);
    EXPECT_EQ(view["record"]["status"], "no_plan");
    EXPECT_EQ(view["context"]["offset_known"], false);
    EXPECT_EQ(view["context"]["notes"].size(), 1u);
    EXPECT_EQ(view["prompts"].size(), 6u);
    EXPECT_TRUE(view["account_label"].is_string());
    auto [c2, again] = raw("trading_day_open", R"({"day":" )" + today + R"( "})");
    EXPECT_EQ(c2, 200);
    EXPECT_EQ(rows(), 1);

    auto [c3, got] = raw("trading_day_get", R"({"day":""})");
    EXPECT_EQ(c3, 200);
    EXPECT_EQ(parse_json(got).value()["record"]["id"], view["record"]["id"]);
    EXPECT_EQ(refused("trading_day_get", "{}").find("invalid args `day` for command `trading_day_get`"), 0u);
}

TEST_F(TradingDayOverGateway, NotesListAndFacts) {
    const std::string today = utc_date_text(corvane::now_ms());
    auto dump = [&] {
        auto db = sql::Db::open((root / "data/history.db").string(), false);
        if (!db) return std::string();
        return db->query_text("SELECT (SELECT COUNT(*) FROM trading_days) || '/' || (SELECT COUNT(*) FROM "
                              "trading_day_notes)")
            .value_or(std::nullopt)
            .value_or("");
    };
    EXPECT_EQ(refused("trading_day_add_note", R"({"day":"","phase":"Trade","text":"x"})"),
              "a note belongs to prepare, trade or review");
    EXPECT_EQ(refused("trading_day_add_note", R"({"day":"","phase":"trade","text":" \t "})"), "write the note first");
    EXPECT_EQ(dump(), "0/0");
    auto [c1, added] = raw("trading_day_add_note", R"({"day":"","phase":"trade","text":"waited\tfor the close"})");
    ASSERT_EQ(c1, 200) << added;
    auto view = parse_json(added).value();
    EXPECT_EQ(view["record"]["notes"][0]["text"], "waitedfor the close");
    EXPECT_EQ(dump(), "1/1");

    auto [c2, listed] = raw("trading_day_list", R"({"from":")" + today + R"(","to":")" + today + R"("})");
    ASSERT_EQ(c2, 200) << listed;
    auto list = parse_json(listed).value();
    ASSERT_EQ(list["days"].size(), 1u);
    EXPECT_EQ(list["days"][0]["notes"], 1);
    EXPECT_EQ(list["unrecorded"].size(), 0u);
    EXPECT_EQ(refused("trading_day_list", R"({"from":"2026-02-01","to":"2026-01-01"})"),
              "the end date is before the start date");

    auto [c3, facts] = raw("trading_day_facts",
                           R"({"day":"","positions":[{"TICKET":"77","SYMBOL":"eurusd","TYPE":"buy","LOTS":"0.1",)"
                           R"("PROFIT":"-3.5","SWAP":"0.25"}]})");
    ASSERT_EQ(c3, 200) << facts;
    auto f = parse_json(facts).value();
    EXPECT_EQ(f.size(), 20u);
    EXPECT_EQ(f["open_positions"][0]["symbol"], "EURUSD");
    EXPECT_EQ(f["floating"], -3.25);
    EXPECT_TRUE(f["comparison"].is_null());
    EXPECT_EQ(f["account_id"], 1);
    EXPECT_EQ(f["notes"].back(), "Mood check-ins aren't matched to the day until the broker offset is known.");
    EXPECT_EQ(refused("trading_day_facts", R"({"day":"","positions":[{"TICKET":7}]})")
                  .find("invalid args `positions` for command `trading_day_facts`"),
              0u);
}

}  // namespace
}  // namespace corvane::trading_day_app
