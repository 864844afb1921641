#include "app/commands/settings_commands.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/settings/settings_file.hpp"
#include "app/terms/terms.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;
using settings::Settings;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class SettingsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / fmt::format("corvane-settings-cmd-{}-{}", ::getpid(), counter++);
        fs::remove_all(root);
        fs::create_directories(root);
        data = root / "data";
        settings = settings::default_settings();
        register_settings_commands(dispatcher, context());
    }
    void TearDown() override { fs::remove_all(root); }

    SettingsContext context() {
        SettingsContext c;
        c.with_settings = [this](const std::function<void(Settings&)>& fn) {
            std::lock_guard l(mutex);
            fn(settings);
        };
        c.save = [this](const Settings& s) { return settings::save_settings(s, data); };
        c.data_dir = data;
        c.emit = [this](std::string_view name, const Json& payload) { events.push_back(std::string(name) + to_json(payload)); };
        c.history_db = db.get();
        c.active_phone_ids = [this] { return phones; };
        c.push_state_to_phone = [this](const std::string& id) { pushed.push_back(id); };
        c.now_ms = [this] { return clock_ms; };
        c.app_version = "0.5.76";
        c.brief_running = [this] { return brief_running; };
        c.brief_progress = [this] { return brief_progress; };
        return c;
    }

    // The command's answer as JSON text, or its refusal prefixed "!".
    std::string call(const std::string& command, Json args = Json::object(), const std::string& label = "main") {
        std::vector<std::string> got;
        dispatch::command_handler(dispatcher)(shell::Invocation{label, command, std::move(args), std::nullopt},
                                              [&](Result<Json> r) {
                                                  got.push_back(r ? shell::answer_text(*r) : "!" + r.error().message);
                                              });
        EXPECT_EQ(got.size(), 1u) << command;
        return got.empty() ? "" : got.front();
    }

    Json file() {
        auto v = parse_json(read_file(data / "settings.json"));
        EXPECT_TRUE(v.has_value());
        return v ? *v : Json();
    }

    void open_db() {
        auto conn = records::open_history_db(root / "history.db");
        ASSERT_TRUE(conn.has_value()) << conn.error().message;
        db = std::make_unique<records::SharedDb>(std::move(*conn));
        dispatcher = dispatch::Dispatcher(dispatch::inline_executors());
        register_settings_commands(dispatcher, context());
    }

    static inline int counter = 0;
    fs::path root, data;
    std::mutex mutex;
    Settings settings;
    std::vector<std::string> events, pushed, phones;
    std::unique_ptr<records::SharedDb> db;
    std::int64_t clock_ms = 1'795'000'000'123;
    bool brief_running = false;
    std::optional<std::string> brief_progress;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

TEST_F(SettingsCommands, TermsStatusAndAcceptance) {
    std::string fresh = call("terms_status");
    auto status = parse_json(fresh);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ((*status)["accepted"], false);
    EXPECT_EQ((*status)["accepted_version"], "");
    EXPECT_EQ((*status)["accepted_at_ms"], 0);
    EXPECT_EQ((*status)["text"], std::string(terms::terms_text()));
    EXPECT_TRUE(fresh.starts_with(R"({"version":"2026-11-11","text":")")) << fresh.substr(0, 60);

    const std::string stale = "!the terms changed (now version 2026-11-11); restart the app and read the new text";
    EXPECT_EQ(call("accept_terms", {{"version", "2026-01-01"}}), stale);
    EXPECT_EQ(call("accept_terms", {{"version", "2026-11-11 "}}), stale);
    EXPECT_EQ(call("accept_terms", Json::object()),
              "!invalid args `version` for command `accept_terms`: command accept_terms missing required key version");
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    EXPECT_FALSE(fs::exists(data / "terms-acceptances.log"));

    std::string accepted = call("accept_terms", {{"version", "2026-11-11"}});
    EXPECT_TRUE(accepted.ends_with(R"(","accepted":true,"accepted_version":"2026-11-11","accepted_at_ms":1795000000123})"))
        << accepted.substr(accepted.size() - 100);
    EXPECT_EQ(file()["terms_accepted_version"], "2026-11-11");
    EXPECT_EQ(file()["terms_accepted_at_ms"], 1795000000123);
    clock_ms += 60'000;
    call("accept_terms", {{"version", "2026-11-11"}});
    std::string log = read_file(data / "terms-acceptances.log");
    EXPECT_TRUE(std::regex_match(log, std::regex("(" + std::string(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00 accepted terms version 2026-11-11 sha256 )") +
                                                 terms::terms_sha256_hex() + " app 0\\.5\\.76\\n){2}")))
        << log;
    EXPECT_TRUE(log.starts_with("2026-11-18T"));  // 1795000000123 ms
    struct stat st{};
    ASSERT_EQ(::stat((data / "terms-acceptances.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(file()["terms_accepted_at_ms"], 1795000060123);
}

TEST_F(SettingsCommands, AcceptanceThatCannotBeSavedIsNotSuccess) {
    fs::create_directories(root);
    { std::ofstream(data) << "a file where the data folder should be"; }
    std::string r = call("accept_terms", {{"version", "2026-11-11"}});
    ASSERT_TRUE(r.starts_with("!")) << r;
    EXPECT_NE(r.find("(os error "), std::string::npos) << r;
    // The acceptance holds in memory until the application stops; no log line was written.
    EXPECT_EQ(settings.terms_accepted_version, "2026-11-11");
    EXPECT_NE(call("terms_status").find(R"("accepted":true)"), std::string::npos);
}

TEST_F(SettingsCommands, AcceptanceLogThatCannotBeWrittenStillAccepts) {
    fs::create_directories(data / "terms-acceptances.log");
    std::string r = call("accept_terms", {{"version", "2026-11-11"}});
    EXPECT_NE(r.find(R"("accepted":true)"), std::string::npos) << r;
    EXPECT_EQ(file()["terms_accepted_version"], "2026-11-11");
}

TEST_F(SettingsCommands, BriefAndNewsSettings) {
    EXPECT_EQ(call("set_brief_settings", {{"brief", {{"symbols", {" eurusd", "EURUSD", "", "gbpusd "}}}}}), "null");
    auto brief = file()["brief"];
    EXPECT_EQ(brief["symbols"], Json({"EURUSD", "GBPUSD"}));
    EXPECT_EQ(brief["time"], "07:00");
    EXPECT_EQ(brief["days"], Json({1, 2, 3, 4, 5}));
    EXPECT_EQ(brief["enabled"], true);
    EXPECT_EQ(brief["quiet_day_light"], false);

    EXPECT_EQ(call("set_brief_settings", {{"brief", {{"time", "24:00"}, {"days", {9}}}}}), "!time must be HH:MM");
    EXPECT_EQ(call("set_brief_settings", {{"brief", {{"days", {1, -1}}}}}),
              "!invalid args `brief` for command `set_brief_settings`: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(call("set_brief_settings", {{"brief", "x"}}),
              "!invalid args `brief` for command `set_brief_settings`: invalid type: string \"x\", expected struct BriefSettings");
    EXPECT_EQ(call("set_brief_settings", {{"brief", {{"time", " 07:30 "}}}}), "null");
    EXPECT_EQ(file()["brief"]["time"], " 07:30 ");

    EXPECT_EQ(call("set_news_settings", {{"news", {{"poll_minutes", 1}, {"max_age_hours", 0}}}}),
              "!poll interval must be 2-240 minutes");
    EXPECT_FALSE(file().contains("news") && file()["news"]["poll_minutes"] == 1);
    settings.news.analyze = false;
    EXPECT_EQ(call("set_news_settings", {{"news", {{"poll_minutes", 240}, {"max_age_hours", 168}}}}), "null");
    EXPECT_EQ(file()["news"], (Json{{"enabled", true}, {"poll_minutes", 240}, {"analyze", true}, {"max_age_hours", 168}, {"prefilter", true}}));
    EXPECT_EQ(call("get_news_settings"), R"({"enabled":true,"poll_minutes":240,"analyze":true,"max_age_hours":168,"prefilter":true})");
}

TEST_F(SettingsCommands, DeskSettings) {
    std::string got = call("get_desk_settings");
    EXPECT_TRUE(got.starts_with(R"({"scan_enabled":false,"scan_minutes":60,"auto_execute":false,)")) << got;
    EXPECT_TRUE(got.ends_with(R"("ev_basis_applied":true,"ev_basis_note":false})")) << got;
    EXPECT_EQ(parse_json(got)->size(), 46u);

    EXPECT_EQ(call("set_desk_settings", {{"desk", {{"auto_max_risk_pct", 0}}}}), "!auto risk cap must be between 0 and 5%");
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    EXPECT_EQ(call("set_desk_settings", {{"desk", {{"auto_execute", true}, {"scan_minutes", 1}}}}),
              "!Accept the Terms of Use and Risk Disclosure first (shown when the app starts; also under Help).");
    EXPECT_EQ(call("set_desk_settings", {{"desk", {{"scan_minutes", -5}}}}),
              "!invalid args `desk` for command `set_desk_settings`: invalid value: integer `-5`, expected u32");
    EXPECT_EQ(call("set_desk_settings", {{"desk", {{"scan_minutes", 30}, {"auto_skip_symbols", {" xauusd", "XAUUSD ", "", "btcusd"}}}}}),
              "null");
    EXPECT_EQ(file()["desk"]["scan_minutes"], 30);
    EXPECT_EQ(file()["desk"]["auto_skip_symbols"], Json({"BTCUSD", "XAUUSD"}));
    EXPECT_EQ(call("desk_watch_status"), "null");
    set_watch_status(WatchStatus{5, true, {"EURUSD moved"}, false});
    EXPECT_EQ(call("desk_watch_status"), R"({"at_ms":5,"woke_lead":true,"lines":["EURUSD moved"],"settled":false})");
}

TEST_F(SettingsCommands, TrendSettings) {
    EXPECT_EQ(call("set_trend_settings", {{"trend", {{"enabled", true}}}}),
              "!Accept the Terms of Use and Risk Disclosure first (shown when the app starts; also under Help).");
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    EXPECT_EQ(call("set_trend_settings", {{"trend", {{"timeframe", "H1"}}}}), "!the trend rule reads H4 or D1 bars");
    EXPECT_EQ(call("set_trend_settings", {{"trend", {{"timeframe", "h4"}, {"max_same_way", 3}}}}), "null");
    EXPECT_EQ(file()["trend"]["timeframe"], "h4");
    EXPECT_TRUE(call("get_trend_settings").starts_with(R"({"enabled":false,"rule":{"speeds":[[16,64],)"));
    EXPECT_EQ(call("trend_status"), "null");
}

TEST_F(SettingsCommands, NotifyOptionsAndProvider) {
    EXPECT_EQ(call("notify_set_options", {{"includeAmounts", true}, {"disconnectMinutes", 0}}), "null");
    EXPECT_EQ(file()["notify"]["disconnect_minutes"], 1);
    EXPECT_EQ(file()["notify"]["include_amounts"], true);
    call("notify_set_options", {{"includeAmounts", true}, {"disconnectMinutes", 500}});
    EXPECT_EQ(file()["notify"]["disconnect_minutes"], 240);
    call("notify_set_options", {{"includeAmounts", false}, {"disconnectMinutes", 30}});
    EXPECT_EQ(file()["notify"]["disconnect_minutes"], 30);
    Json events = {{"trade_opened", false}};
    EXPECT_EQ(call("notify_set_events", {{"channel", "Telegram"}, {"events", events}}), "!unknown channel Telegram");
    EXPECT_EQ(call("notify_set_events", {{"channel", "discord"}, {"events", events}}), "null");
    EXPECT_EQ(file()["notify"]["discord"]["events"]["trade_opened"], false);
    EXPECT_EQ(file()["notify"]["telegram"]["events"]["trade_opened"], true);
    EXPECT_EQ(call("notify_set_strategy_health", {{"on", true}}), "null");
    EXPECT_EQ(file()["notify"]["strategy_health"], true);

    EXPECT_EQ(call("set_provider", {{"provider", {{"kind", "ollama"}, {"base_url", "http://127.0.0.1:11434"}, {"model", "m"}}}}), "null");
    EXPECT_EQ(file()["ai_enabled"], true);
    EXPECT_EQ(file()["provider"], (Json{{"kind", "ollama"}, {"base_url", "http://127.0.0.1:11434"}, {"model", "m"}}));
    std::string bad = call("set_provider", {{"provider", {{"kind", "gpt"}}}});
    EXPECT_TRUE(bad.starts_with("!invalid args `provider` for command `set_provider`: ")) << bad;
    EXPECT_EQ(file()["provider"]["kind"], "ollama");
    EXPECT_TRUE(events.is_object());
}

TEST_F(SettingsCommands, PhoneSwitches) {
    open_db();
    phones = {"p1", "p2"};
    settings.mobile.practice = true;
    EXPECT_EQ(call("mobile_set_practice", {{"on", false}}), "null");
    EXPECT_EQ(*db->lock()->query_text("SELECT v FROM app_kv WHERE k = 'inbox.practice_gen'"), std::optional<std::string>("1"));
    EXPECT_EQ(pushed, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(events, (std::vector<std::string>{"mobile-changednull"}));
    EXPECT_EQ(file()["mobile"]["practice"], false);
    // Already off: no raise, no push, still saved and announced.
    EXPECT_EQ(call("mobile_set_practice", {{"on", false}}), "null");
    EXPECT_EQ(*db->lock()->query_text("SELECT v FROM app_kv WHERE k = 'inbox.practice_gen'"), std::optional<std::string>("1"));
    EXPECT_EQ(pushed.size(), 2u);
    EXPECT_EQ(events.size(), 2u);

    ASSERT_TRUE(db->lock()->run("INSERT OR REPLACE INTO app_kv (k, v) VALUES ('inbox.practice_gen', '41')"));
    settings.mobile.practice_reflections = true;
    EXPECT_EQ(call("mobile_set_practice_reflections", {{"on", false}}), "null");
    EXPECT_EQ(*db->lock()->query_text("SELECT v FROM app_kv WHERE k = 'inbox.practice_gen'"), std::optional<std::string>("42"));
    EXPECT_EQ(call("mobile_set_practice_reflections", {{"on", true}}), "null");
    EXPECT_EQ(*db->lock()->query_text("SELECT v FROM app_kv WHERE k = 'inbox.practice_gen'"), std::optional<std::string>("42"));

    events.clear();
    EXPECT_EQ(call("mobile_set_strategy_health", {{"on", true}}), "null");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(call("mobile_set", {{"updates", true}, {"actions", false}}), "null");
    EXPECT_EQ(file()["mobile"]["updates"], true);
    EXPECT_EQ(events.size(), 1u);

    // A settings file that cannot be written: the error, no push, no event; memory holds the change.
    fs::remove_all(data);
    { std::ofstream(data) << "x"; }
    events.clear();
    pushed.clear();
    std::string r = call("mobile_set_trade_strategies", {{"on", true}});
    EXPECT_TRUE(r.starts_with("!") && r.find("(os error ") != std::string::npos) << r;
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(pushed.empty());
    EXPECT_TRUE(settings.mobile.trade_strategies);
}

TEST_F(SettingsCommands, NotifyDisconnectForgetsTheChannel) {
    keychain::install_keychain_for_tests(keychain::make_memory_keychain());
    ASSERT_TRUE(keychain::secret_set("telegram_bot_token", "123:secret-token"));
    settings.notify.telegram.on = true;
    settings.notify.telegram.label = "@my_bot";
    settings.notify.telegram.events.radar = true;
    settings.notify.telegram_chat_id = "-100123";
    EXPECT_EQ(call("notify_disconnect", {{"channel", "Telegram"}}), "!unknown channel Telegram");
    EXPECT_TRUE(keychain::secret_get("telegram_bot_token").has_value());
    EXPECT_EQ(call("notify_disconnect", {{"channel", "telegram"}}), "null");
    EXPECT_FALSE(keychain::secret_get("telegram_bot_token").has_value());
    auto telegram = file()["notify"]["telegram"];
    EXPECT_EQ(telegram["on"], false);
    EXPECT_EQ(telegram["label"], "");
    EXPECT_EQ(telegram["events"]["radar"], true);
    EXPECT_EQ(file()["notify"]["telegram_chat_id"], "");
    EXPECT_EQ(events, (std::vector<std::string>{"notify-changednull"}));
}

TEST_F(SettingsCommands, AiSettingsAndTheCloudKey) {
    keychain::install_keychain_for_tests(keychain::make_memory_keychain());
    std::string got = call("get_ai_settings");
    EXPECT_TRUE(got.starts_with(R"({"provider":{"kind":"claude_cli","model":"","effort":"","path":""},"brief":{"enabled":true,"time":"07:00",)"))
        << got;
    EXPECT_NE(got.find(R"(,"has_api_key":false,"claude_cli":)"), std::string::npos) << got;
    EXPECT_TRUE(got.ends_with(R"(,"brief_running":false,"brief_progress":null,"ai_enabled":false})")) << got;

    ASSERT_TRUE(keychain::secret_set("anthropic_api_key", "sk-secret-value"));
    brief_running = true;
    brief_progress = "reading news";
    got = call("get_ai_settings");
    EXPECT_NE(got.find(R"("has_api_key":true)"), std::string::npos) << got;
    EXPECT_NE(got.find(R"("brief_running":true,"brief_progress":"reading news")"), std::string::npos) << got;
    EXPECT_EQ(got.find("sk-secret-value"), std::string::npos);
    EXPECT_EQ(call("clear_anthropic_key"), "null");
    EXPECT_NE(call("get_ai_settings").find(R"("has_api_key":false)"), std::string::npos);
}

}  // namespace
}  // namespace corvane::commands
