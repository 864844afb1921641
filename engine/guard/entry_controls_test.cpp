#include "engine/guard/entry_controls.hpp"

#include <gtest/gtest.h>

#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/test_support/engine_fixture.hpp"

namespace corvane::engine {
namespace {

std::vector<std::string> risk_codes(EngineFixture& f) {
    std::vector<std::string> out;
    for (auto& e : f.drain())
        if (auto* r = std::get_if<RiskEvent>(&e)) out.push_back(r->code);
    return out;
}

TEST(Blackouts, AddCleanListAndRemove) {
    EngineFixture f;
    const std::int64_t now = f.clock->now_ms();
    risk::Blackout b;
    b.start_ms = now;
    b.end_ms = now;
    auto r = engine_add_blackout(*f.engine, b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "blackout must end after it starts");
    b.end_ms = now + 1;
    b.symbols = {" eurusd ", "GBP|USD", ",", "XAUUSD"};
    auto first = engine_add_blackout(*f.engine, b);
    ASSERT_TRUE(first);
    risk::Blackout later{0, now + 86'400'000, now + 90'000'000, {}, "NFP", "calendar"};
    auto second = engine_add_blackout(*f.engine, later);
    ASSERT_TRUE(second);
    auto list = engine_load_blackouts(*f.engine);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].symbols, (std::vector<std::string>{"EURUSD", "GBPUSD", "XAUUSD"}));
    EXPECT_EQ(blackouts_json({(*list)[1]}),
              fmt::format(R"([{{"id":{},"start_ms":{},"end_ms":{},"symbols":[],"reason":"NFP","source":"calendar"}}])",
                          *second, now + 86'400'000, now + 90'000'000));
    f.advance(1);  // the first now ends exactly now: no longer listed
    list = engine_load_blackouts(*f.engine);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(engine_remove_blackout(*f.engine, *second), true);
    EXPECT_EQ(engine_remove_blackout(*f.engine, *second), false);
}

TEST(EntryPause, NeedsAnAccountAnnouncesNewPausesOnceAndLifts) {
    EngineFixture f;
    const std::int64_t until = f.clock->now_ms() + 3'600'000;
    auto r = set_entry_pause(*f.engine, true, until, "3 losses in a row");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "NO_ACCOUNT");
    EXPECT_TRUE(set_entry_pause(*f.engine, false, 0, ""));
    {
        std::lock_guard lk(f.engine->account_state.mu);
        EXPECT_FALSE(f.engine->account_state.value.paused_until_ms);
        f.engine->account_state.value.account = f.login;
    }
    ASSERT_TRUE(set_entry_pause(*f.engine, true, until, "3 losses in a row"));
    ASSERT_TRUE(set_entry_pause(*f.engine, true, until, "3 losses in a row"));
    EXPECT_EQ(risk_codes(f), (std::vector<std::string>{"LOSS_STREAK_PAUSE"}));
    ASSERT_TRUE(set_entry_pause(*f.engine, true, until + 60'000, "3 losses in a row"));
    EXPECT_EQ(risk_codes(f).size(), 1u);
    ASSERT_TRUE(set_entry_pause(*f.engine, false, 0, ""));
    EXPECT_TRUE(risk_codes(f).empty());
    auto db = f.engine->db.lock();
    auto stored = load_account_state(*db, f.login);
    ASSERT_TRUE(stored && *stored);
    EXPECT_FALSE((*stored)->paused_until_ms);
    EXPECT_EQ((*stored)->pause_reason, "");
}

TEST(MaxLossAcknowledgement, RebasesAtTheLastEquity) {
    EngineFixture f;
    EXPECT_TRUE(acknowledge_max_loss_state(*f.engine));  // no account: nothing happens
    {
        std::lock_guard lk(f.engine->account_state.mu);
        auto& s = f.engine->account_state.value;
        s.account = f.login;
        s.baseline_equity = 10'000;
        s.hwm_equity = 10'400;
        s.equity = 9'512.333;
        s.max_loss_halted = true;
    }
    ASSERT_TRUE(acknowledge_max_loss_state(*f.engine));
    std::lock_guard lk(f.engine->account_state.mu);
    const auto& s = f.engine->account_state.value;
    EXPECT_EQ(s.baseline_equity, 9'512.333);
    EXPECT_EQ(s.hwm_equity, 9'512.333);
    EXPECT_FALSE(s.max_loss_halted);
}

TEST(UnresolvedCommands, ListsUnknownAndRestartExpiredUntilReviewed) {
    EngineFixture f;
    {
        auto db = f.engine->db.lock();
        auto add = [&](const std::string& id, const std::string& wire, const std::string& state,
                       std::optional<std::string> ack, std::int64_t created) {
            ASSERT_TRUE(db->run("INSERT INTO commands (id, source, wire, state, created_at, dispatched_at, ack) "
                                "VALUES (?1, 'risk', ?2, ?3, ?4, ?5, ?6)",
                                id, wire, state, created, std::optional<std::int64_t>(), ack));
        };
        add("a1", "CLOSEALL|ALL|OPEN|0|0|0|a1", "unknown", "EA received the command but no ACK arrived", 100);
        add("a2", "QUOTE", "unknown", std::nullopt, 200);
        add("a3", "BUY|EURUSD|0.1|0|0|0|x", "expired", "APP_RESTARTED: the app stopped before the EA picked it up; never sent", 200);
        add("a4", "BUY|EURUSD|0.1|0|0|0|x", "expired", "expired: the EA did not pick it up within 10 s", 300);
        add("a5", "BUY|EURUSD|0.1|0|0|0|x", "dispatched", std::nullopt, 400);
        add("a6", "BUY|EURUSD|0.1|0|0|0|x", "done", std::nullopt, 500);
        for (int i = 0; i < 60; ++i) add(fmt::format("z{:02}", i), "MODIFY|5|1|-1", "unknown", std::nullopt, 1'000);
    }
    auto list = unresolved_commands(*f.engine);
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 50u);
    EXPECT_EQ(list->front().id, "z59");
    EXPECT_EQ(list->back().id, "z10");
    EXPECT_EQ(list->front().action, "MODIFY");
    EXPECT_EQ(list->front().target, "5");
    for (int i = 0; i < 60; ++i) ASSERT_EQ(review_unresolved_command(*f.engine, fmt::format("z{:02}", i)), true);
    list = unresolved_commands(*f.engine);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(unresolved_commands_json({(*list)[1]}),
              R"([{"id":"a2","source":"risk","wire":"QUOTE","action":"QUOTE","target":"","kind":"outcome_unknown","state":"unknown","created_at":200,"dispatched_at":null,"note":null}])");
    EXPECT_EQ((*list)[0].id, "a3");
    EXPECT_EQ((*list)[0].kind, "never_sent_restart");
    EXPECT_EQ((*list)[2].target, "ALL");
    EXPECT_EQ(review_unresolved_command(*f.engine, "a1"), true);
    EXPECT_EQ(review_unresolved_command(*f.engine, "a1"), false);
    EXPECT_EQ(review_unresolved_command(*f.engine, "a6"), false);
    EXPECT_EQ(unresolved_commands(*f.engine)->size(), 2u);
}

}  // namespace
}  // namespace corvane::engine
