#include "app/commands/risk_commands.hpp"

#include <gtest/gtest.h>

#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/fixups/fixups.hpp"
#include "core/json/json.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/queue/dispatch.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/state/recovery.hpp"
#include "engine/test_support/temp_dir.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

struct RiskCommandsTest : ::testing::Test {
    engine::TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'772'460'000'000);  // 2 March 2026
    std::shared_ptr<engine::Engine> engine;
    std::shared_ptr<records::SharedDb> history;
    settings::Settings settings;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};

    void SetUp() override {
        auto db = engine::open_trading_db(dir.path());
        ASSERT_TRUE(db) << db.error().message;
        engine = engine::make_engine(std::move(*db), {}, clock, "UTC");
        auto h = records::open_history_db(dir.path() / "history.db");
        ASSERT_TRUE(h) << h.error().message;
        history = std::make_shared<records::SharedDb>(std::move(*h));
        RiskContext c;
        c.engine = engine;
        c.history_db = history;
        c.with_settings = [this](const std::function<void(settings::Settings&)>& fn) { fn(settings); };
        app::restore_challenge(*engine, history);
        sync_challenge_blackouts(*engine, history);
        register_risk_commands(dispatcher, std::move(c));
    }

    void bind() { engine::dispatch_next_command(*engine, "10001", "3.05", "EURUSD-H1", "MT5"); }

    std::string call(const std::string& command, Json args = Json::object()) {
        std::vector<std::string> got;
        dispatch::command_handler(dispatcher)(shell::Invocation{"main", command, std::move(args), std::nullopt},
                                              [&](Result<Json> r) {
                                                  got.push_back(r ? shell::answer_text(*r) : "!" + r.error().message);
                                              });
        EXPECT_EQ(got.size(), 1u) << command;
        return got.empty() ? "" : got.front();
    }
    Json json(const std::string& command, Json args = Json::object()) {
        auto text = call(command, std::move(args));
        auto v = parse_json(text);
        EXPECT_TRUE(v) << text;
        return v ? *v : Json();
    }
    std::int64_t active_rows() {
        auto g = history->lock();
        return g.db().query_int("SELECT COUNT(*) FROM challenges WHERE active = 1")->value_or(-1);
    }
};

TEST_F(RiskCommandsTest, ChallengeLifecycle) {
    const Json rules = {{"targets_pct", {8.0, 5.0}}, {"zone", "utc"}, {"reset_hour", 0}};
    const Json start = {{"name", "  My evaluation  "}, {"rules", rules}, {"startBalance", 10000.0}};
    EXPECT_EQ(call("challenge_start", start), "!Connect MetaTrader first: a challenge belongs to the account it runs on.");
    bind();
    Json bad = start;
    bad["startBalance"] = 0.0;
    EXPECT_EQ(call("challenge_start", bad), "!enter the account balance the phase starts with");
    bad = start;
    bad["rules"]["targets_pct"] = {1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(call("challenge_start", bad), "!at most 3 phases");
    EXPECT_EQ(call("challenge_next_phase", {{"startBalance", 10000.0}}), "!no challenge is running");

    auto o = json("challenge_start", start);
    EXPECT_EQ(o["name"], "My evaluation");
    EXPECT_EQ(o["account"], "10001");
    EXPECT_EQ(o["phases"], 2);
    EXPECT_EQ(o["target_money"], 800.0);
    EXPECT_EQ(o["rules"]["zone"], "utc");
    const std::int64_t first_id = o["id"].get<std::int64_t>();

    // A news rule takes effect at once: the high-impact events around now become blackouts.
    {
        auto g = history->lock();
        ASSERT_TRUE(g.db().run("INSERT INTO calendar_events (at_ms, currency, title, impact, fetched_ms) "
                               "VALUES (?1, 'USD', 'Payrolls', 'high', 0), (?2, 'EUR', 'Talk', 'low', 0)",
                               clock->now_ms() + 3'600'000, clock->now_ms() + 7'200'000));
    }
    EXPECT_TRUE(engine->challenge.news().empty());
    Json news_rules = rules;
    news_rules["no_news"] = true;
    news_rules["news_minutes"] = 5;
    o = json("challenge_update", {{"name", "   "}, {"rules", news_rules}});
    EXPECT_EQ(o["name"], "My evaluation");
    auto news = engine->challenge.news();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].reason, "USD Payrolls");
    EXPECT_EQ(news[0].end_ms - news[0].start_ms, 600'000);
    o = json("challenge_update", {{"name", std::string(70, 'x')}, {"rules", rules}});
    EXPECT_EQ(o["name"], std::string(60, 'x'));
    EXPECT_EQ(call("challenge_next_phase", {{"startBalance", 10000.0}}),
              "!the next phase starts once this one has passed");
    for (double v : {0.0, -5.0, 1e12})
        EXPECT_EQ(call("challenge_next_phase", {{"startBalance", v}}), "!enter the account balance the phase starts with");

    // The engine judges the phase passed and its listener stores that.
    auto passed = engine->challenge.update([](risk::Challenge& c) {
        c.state.status = "passed";
        return true;
    });
    engine->challenge_listener.value(*passed);
    o = json("challenge_next_phase", {{"startBalance", 10800.0}});
    EXPECT_EQ(o["phase"], 2);
    EXPECT_EQ(o["status"], "active");
    EXPECT_EQ(o["start_balance"], 10800.0);

    auto ov = json("challenge_overview");
    ASSERT_EQ(ov["history"].size(), 2u);
    EXPECT_EQ(ov["history"][0]["phase"], 2);
    EXPECT_EQ(ov["history"][0]["run_id"], first_id);
    EXPECT_EQ(ov["history"][1]["status"], "passed");
    EXPECT_EQ(ov["history"][1]["active"], false);
    EXPECT_EQ(ov["calendar_off"], false);
    EXPECT_EQ(active_rows(), 1);

    // A write that fails changes nothing in the engine.
    {
        auto g = history->lock();
        ASSERT_TRUE(g.db().exec("ALTER TABLE challenges RENAME TO challenges_gone"));
    }
    EXPECT_EQ(call("challenge_update", {{"name", "renamed"}, {"rules", rules}})[0], '!');
    EXPECT_EQ(engine->challenge.get()->name, std::string(60, 'x'));
    EXPECT_EQ(call("challenge_end")[0], '!');
    EXPECT_TRUE(engine->challenge.get());
    {
        auto g = history->lock();
        ASSERT_TRUE(g.db().exec("ALTER TABLE challenges_gone RENAME TO challenges"));
    }

    EXPECT_EQ(call("challenge_end"), "null");
    EXPECT_FALSE(engine->challenge.get());
    EXPECT_EQ(active_rows(), 0);
    EXPECT_EQ(call("challenge_end"), "null");
    ov = json("challenge_overview");
    EXPECT_TRUE(ov["active"].is_null());
    EXPECT_EQ(ov["history"][0]["status"], "ended");
    EXPECT_EQ(json("challenge_presets").size(), 4u);
}

TEST_F(RiskCommandsTest, BlackoutsPauseAcknowledgementsAndUnresolved) {
    const std::int64_t now = clock->now_ms();
    EXPECT_EQ(call("add_blackout", {{"blackout", {{"start_ms", now}}}}),
              "!invalid args `blackout` for command `add_blackout`: missing field `end_ms`");
    EXPECT_EQ(call("add_blackout", {{"blackout", {{"start_ms", now}, {"end_ms", now}}}}),
              "!blackout must end after it starts");
    const std::string id = call("add_blackout", {{"blackout", {{"start_ms", now}, {"end_ms", now + 60'000}}}});
    EXPECT_EQ(call("list_blackouts"), fmt::format(R"([{{"id":{},"start_ms":{},"end_ms":{},"symbols":[],"reason":"","source":"manual"}}])",
                                                  id, now, now + 60'000));
    EXPECT_EQ(call("remove_blackout", {{"id", std::stoll(id)}}), "true");
    EXPECT_EQ(call("remove_blackout", {{"id", std::stoll(id)}}), "false");
    EXPECT_EQ(call("list_blackouts"), "[]");

    EXPECT_EQ(call("clear_pause"), "null");
    EXPECT_EQ(call("acknowledge_max_loss"), "null");
    EXPECT_EQ(call("acknowledge_emergency"), "false");
    EXPECT_EQ(call("unresolved_commands"), "[]");
    EXPECT_EQ(call("review_unresolved_command", {{"id", "nope"}}), "false");

    bind();
    EXPECT_EQ(call("acknowledge_unprotected", {{"ticket", 77}}), "false");
    engine::ProtectionCheck check;
    check.account = "10001";
    check.ticket = 77;
    check.symbol = "EURUSD";
    check.side = "BUY";
    check.state = engine::CheckState::Unprotected;
    {
        auto db = engine->db.lock();
        ASSERT_TRUE(engine::save_protection_check(*db, check));
    }
    EXPECT_EQ(call("acknowledge_unprotected", {{"ticket", 77}}), "true");
    EXPECT_EQ(call("acknowledge_unprotected", {{"ticket", 77}}), "false");
    auto checks = engine::load_protection_checks(*engine);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].state, engine::CheckState::Acknowledged);
}

}  // namespace
}  // namespace corvane::commands
