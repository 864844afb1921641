#include "app/commands/engine_commands.hpp"

#include <gtest/gtest.h>

#include "app/commands/trade_commands.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/recovery.hpp"
#include "engine/test_support/temp_dir.hpp"
#include "engine/wire/reply.hpp"

namespace corvane::commands {
namespace {

TEST(EngineCommands, EaBaseUrlLeavesOutPort80) {
    EXPECT_EQ(ea_base_url("corvane.localhost", 80), "http://corvane.localhost");
    EXPECT_EQ(ea_base_url("corvane.localhost", 8080), "http://corvane.localhost:8080");
    EXPECT_EQ(ea_base_url("127.0.0.1", 0), "http://127.0.0.1:0");
}

TEST(EngineCommands, ApproachKinds) {
    const char* choose = "choose one approach: a saved one, a quick plan, no planned strategy, or skip";
    struct Case {
        Json payload;
        int kind;  // -1: refused with `choose`
        std::optional<std::int64_t> id;
    };
    const Case cases[] = {
        {Json::object(), 0, std::nullopt},
        {Json{{"approach", nullptr}}, 0, std::nullopt},
        {Json{{"approach", Json::object()}}, 0, std::nullopt},
        {Json{{"approach", {{"none_planned", false}}}}, 0, std::nullopt},
        {Json{{"approach", {{"ref_id", 5}, {"none_planned", false}}}}, 1, 5},
        {Json{{"approach", {{"plan_id", 7}, {"ref_id", nullptr}}}}, 2, 7},
        {Json{{"approach", {{"none_planned", true}}}}, 3, std::nullopt},
        {Json{{"approach", {{"ref_id", 5}, {"plan_id", 7}}}}, -1, std::nullopt},
        {Json{{"approach", {{"plan_id", 7}, {"none_planned", true}}}}, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        dispatch::Args args("place_order", c.payload, false);
        auto r = read_approach(args);
        if (c.kind < 0) {
            ASSERT_FALSE(r) << to_json(c.payload);
            EXPECT_EQ(r.error().message, choose);
            continue;
        }
        ASSERT_TRUE(r) << to_json(c.payload) << " " << r.error().message;
        EXPECT_EQ(r->kind, c.kind) << to_json(c.payload);
        EXPECT_EQ(r->id, c.id) << to_json(c.payload);
    }
    const Json skip_text = {{"approach", "skip"}};
    dispatch::Args text("place_order", skip_text, false);
    auto bad = read_approach(text);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("invalid args `approach` for command `place_order`"), std::string::npos);
}

TEST(EngineCommands, EngineAnswersBecomeIntentOutcomes) {
    using K = strategies::IntentOutcome::Kind;
    auto reply = [](std::string_view payload) -> engine::Outcome { return std::get<engine::Reply>(engine::parse_reply(payload)); };
    auto error = [](std::string message, std::string_view code) -> engine::Outcome {
        return std::unexpected(Error{std::move(message), std::string(code)});
    };
    struct Case {
        engine::Outcome answer;
        K kind;
        std::int64_t ticket;
        std::string detail;
    };
    const Case cases[] = {
        {reply("OK|TICKET| 123 |REQ_ID|c1"), K::Filled, 123, ""},
        {reply("OK|TICKET|+123|REQ_ID|c1"), K::Filled, 123, ""},
        {reply("OK|TICKET|0|REQ_ID|c1"), K::Unknown, 0, "MetaTrader answered OK without a ticket"},
        {reply("OK|TICKET|12a|REQ_ID|c1"), K::Unknown, 0, "MetaTrader answered OK without a ticket"},
        {reply("OK|TICKET|555|FILL_STATE|PLACED|REQ_ID|c1"), K::Unknown, 0,
         "MetaTrader accepted the order (#555) but hadn't filled it yet; check whether it filled"},
        {reply("OK|ORDER|FILL_STATE|PLACED|REQ_ID|c1"), K::Unknown, 0,
         "MetaTrader accepted the order (#?) but hadn't filled it yet; check whether it filled"},
        {reply("OK|TICKET|9|FILL_STATE|placed|REQ_ID|c1"), K::Filled, 9, ""},
        {reply("ERR|NO_MONEY|REQ_ID|c1"), K::Refused, 0, "MetaTrader refused it: NO_MONEY"},
        {error("EA is offline", engine::errc::kEaOffline), K::Refused, 0, "not sent: the EA is offline"},
        {error("command expired before the EA picked it up", engine::errc::kExpired), K::Refused, 0,
         "not sent: the EA didn't pick it up in time"},
        {error("no ack", engine::errc::kNoAck), K::Unknown, 0,
         "no answer from MetaTrader after it took the order (comment qz-c1)"},
        {error("database error: disk I/O error", engine::errc::kDatabase), K::Unknown, 0,
         "the order log failed (database error: disk I/O error); the outcome isn't known"},
        {error("blocked by risk manager: DAILY_LOSS_LIMIT: daily loss limit reached", "DAILY_LOSS_LIMIT"), K::Refused,
         0, "blocked before sending: DAILY_LOSS_LIMIT: daily loss limit reached"},
    };
    for (const auto& c : cases) {
        const auto o = intent_outcome_from_answer(c.answer, "c1");
        EXPECT_EQ(o.kind, c.kind) << c.detail;
        EXPECT_EQ(o.ticket, c.ticket) << c.detail;
        EXPECT_EQ(o.detail, c.detail);
    }
}

// What the answer says is what is in force: a limits change whose settings can't be written is
// undone; a halt stays in force (answered as done); a resume is undone.
TEST(EngineCommands, LimitAndHaltChangesWhenTheSettingsCannotBeWritten) {
    engine::TempDir dir;
    auto db = engine::open_trading_db(dir.path());
    ASSERT_TRUE(db) << db.error().message;
    EngineContext ctx;
    ctx.engine = engine::make_engine(std::move(*db));
    std::mutex mu;
    settings::Settings stored = settings::default_settings();
    bool disk_full = false;
    ctx.with_settings = [&](const std::function<void(settings::Settings&)>& fn) {
        std::lock_guard l(mu);
        fn(stored);
    };
    ctx.save = [&](const settings::Settings&) -> Status {
        if (disk_full) return fail("No space left on device (os error 28)");
        return {};
    };
    engine::engine_set_risk_limits(*ctx.engine, stored.limits);

    settings::RiskLimits wider = stored.limits;
    wider.max_lots = 7.5;
    disk_full = true;
    auto r = set_risk_limits(ctx, wider);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "No space left on device (os error 28)");
    EXPECT_EQ(engine::engine_risk_limits(*ctx.engine).max_lots, 1.0);
    EXPECT_EQ(stored.limits.max_lots, 1.0);

    ASSERT_TRUE(set_trading_halted(ctx, true));
    EXPECT_TRUE(engine::engine_risk_limits(*ctx.engine).trading_halted);
    EXPECT_TRUE(stored.limits.trading_halted);

    auto resume = set_trading_halted(ctx, false);
    ASSERT_FALSE(resume);
    EXPECT_EQ(resume.error().message, "No space left on device (os error 28)");
    EXPECT_TRUE(engine::engine_risk_limits(*ctx.engine).trading_halted);
    EXPECT_TRUE(stored.limits.trading_halted);

    disk_full = false;
    ASSERT_TRUE(set_risk_limits(ctx, wider));
    EXPECT_EQ(engine::engine_risk_limits(*ctx.engine).max_lots, 7.5);
    EXPECT_TRUE(engine::engine_risk_limits(*ctx.engine).trading_halted);
    ASSERT_TRUE(set_trading_halted(ctx, false));
    EXPECT_FALSE(engine::engine_risk_limits(*ctx.engine).trading_halted);
}

}  // namespace
}  // namespace corvane::commands
