#include "app/fixups/fixups.hpp"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "agents/accounts/active_account.hpp"
#include "agents/challenges/challenge.hpp"
#include "agents/strategies/intents.hpp"
#include "engine/queue/dispatch.hpp"
#include "engine/status/status.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/path/pretrade.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/recovery.hpp"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    Fixture() {
        char tmpl[] = "/tmp/corvane-fixups-XXXXXX";
        dir = ::mkdtemp(tmpl);
        auto history = records::open_history_db(dir / "history.db");
        EXPECT_TRUE(history) << history.error().message;
        db = std::make_shared<records::SharedDb>(std::move(*history));
        auto trading = engine::open_trading_db(dir);
        EXPECT_TRUE(trading) << trading.error().message;
        engine = engine::make_engine(std::move(*trading), {}, system_clock());
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::int64_t add_challenge(const std::string& name) {
        risk::Challenge c;
        c.name = name;
        c.account = "10001";
        c.start_balance = 10000.0;
        c.start_ms = 1'780'000'000'000;
        auto guard = db->lock();
        auto id = risk::challenge_start_row(guard.db(), c, std::nullopt, c.start_ms);
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(0);
    }
    std::string row_name(std::int64_t id) {
        auto guard = db->lock();
        return guard.db().query_text("SELECT name FROM challenges WHERE id = ?1", id).value().value_or("");
    }
    fs::path dir;
    std::shared_ptr<records::SharedDb> db;
    std::shared_ptr<engine::Engine> engine;
};

TEST(Fixups, NoActiveChallengeLeavesTheEngineWithoutOne) {
    Fixture f;
    log::Capture logs;
    restore_challenge(*f.engine, f.db);
    EXPECT_FALSE(f.engine->challenge.get());
    EXPECT_EQ(logs.text().find("challenge"), std::string::npos) << logs.text();
}

// Two active rows: the higher id is put back, without writing anything; later changes reach the
// row through the installed saver.
TEST(Fixups, TheNewestActiveChallengeIsPutBackAndLaterChangesAreSaved) {
    Fixture f;
    f.add_challenge("first");
    auto second = f.add_challenge("second");
    {
        auto guard = f.db->lock();
        ASSERT_TRUE(guard.db().run("UPDATE challenges SET active = 1"));
    }
    log::Capture logs;
    restore_challenge(*f.engine, f.db);
    auto c = f.engine->challenge.get();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, second);
    EXPECT_TRUE(logs.contains("challenge \"second\" phase 1 on account 10001 is active (active)")) << logs.text();

    std::function<void(const risk::Challenge&)> listener;
    {
        std::lock_guard lock(f.engine->challenge_listener.mu);
        listener = f.engine->challenge_listener.value;
    }
    ASSERT_TRUE(listener);
    risk::Challenge changed = *c;
    changed.name = "renamed";
    listener(changed);
    EXPECT_EQ(f.row_name(second), "renamed");
}

TEST(Fixups, AnUnreadableChallengeRowIsLoggedAndTheSaverStaysInstalled) {
    Fixture f;
    auto id = f.add_challenge("broken");
    {
        auto guard = f.db->lock();
        ASSERT_TRUE(guard.db().run("UPDATE challenges SET rules = 'not json' WHERE id = ?1", id));
    }
    log::Capture logs;
    restore_challenge(*f.engine, f.db);
    EXPECT_FALSE(f.engine->challenge.get());
    EXPECT_TRUE(logs.contains("could not load the challenge: ")) << logs.text();
    std::lock_guard lock(f.engine->challenge_listener.mu);
    EXPECT_TRUE(f.engine->challenge_listener.value);
}

TEST(Fixups, SettingsResetNoteIsStoredUnderItsKeyAndReplaced) {
    Fixture f;
    settings::SettingsReset reset;
    reset.at_ms = 5;
    reset.error = "expected value at line 1 column 1";
    reset.halted = true;
    auto guard = f.db->lock();
    ASSERT_TRUE(record_settings_reset(guard.db(), reset));
    reset.at_ms = 6;
    ASSERT_TRUE(record_settings_reset(guard.db(), reset));
    auto stored = guard.db().query_text("SELECT v FROM app_kv WHERE k = 'settings_reset'");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, settings::settings_reset_to_text(reset));
}

// The active account follows the engine's binding: a poll that binds a login with one trading
// account makes it active; a login without an account, or shared by two, leaves it as it was.
TEST(Fixups, ActiveAccountFollowsTheEnginesAccount) {
    Fixture f;
    auto run = [&](const char* sql) {
        auto guard = f.db->lock();
        ASSERT_TRUE(guard.db().exec(sql));
    };
    run("INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES "
        "(7, 'MT5', 'Sim-Demo', '10001', 'terminal', 1), (8, 'MT4', 'Other', '10001', 'terminal', 2), "
        "(9, 'MT5', 'Sim-Demo', '20002', 'terminal', 3), (10, 'MT5', 'Live', '20002', 'terminal', 4)");
    auto stored = [&]() -> std::optional<std::string> {
        auto guard = f.db->lock();
        return guard.db().query_text("SELECT v FROM app_kv WHERE k = 'active_account'").value();
    };
    auto active_for = [&](const char* login) {
        auto guard = f.db->lock();
        return accounts::active_account_id_if_login(guard.db(), std::string(login));
    };
    track_active_account(*f.engine, f.db);
    EXPECT_EQ(stored(), std::nullopt);

    engine::dispatch_next_command(*f.engine, "10001", "3.05", "EURUSD-H1", "MT5");
    auto text = stored();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with(R"({"id":7,"login":"10001","at_ms":)")) << *text;
    EXPECT_EQ(active_for(" 10001 "), 7);

    // Two accounts of the platform share the login: not decided here, the active account stays.
    engine::engine_set_account(*f.engine, std::string("20002"));
    EXPECT_EQ(active_for("10001"), 7);
    EXPECT_EQ(active_for("20002"), std::nullopt);
    // A login with no account yet.
    engine::engine_set_account(*f.engine, std::string("30003"));
    EXPECT_EQ(active_for("10001"), 7);

    // Bound before the records database was joined: taken at once.
    Fixture g;
    {
        auto guard = g.db->lock();
        ASSERT_TRUE(guard.db().exec("INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) "
                                    "VALUES (5, 'MT4', 'Demo', '555', 'terminal', 1)"));
    }
    engine::engine_set_account(*g.engine, std::string("555"));
    track_active_account(*g.engine, g.db);
    auto guard = g.db->lock();
    EXPECT_EQ(accounts::active_account_id_if_login(guard.db(), std::string("555")), 5);
}

}  // namespace
}  // namespace corvane::app
