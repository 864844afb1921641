// The Journal and Playbooks screens' commands through the dispatcher's frame on a real history.db.
#include "app/journal/journal_commands.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "agents/activation/usage.hpp"
#include "agents/records/test_db.hpp"
#include "core/time/clock.hpp"
#include "core/text/text.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::journal_app {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 1'000 * kDay;

std::string png(std::size_t size = 16) {
    std::string b = "\x89PNG\r\n\x1a\n";
    b.resize(std::max(size, b.size()), 'p');
    b.resize(size);
    return b;
}
std::string webp() { return std::string("RIFF\x10\0\0\0WEBPVP8 ", 16); }

class JournalScreen : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        downloads = dir_ / "home" / "Downloads";
        db = std::shared_ptr<records::SharedDb>(shared_.get(), [](records::SharedDb*) {});
        JournalScreenContext c;
        c.history_db = db;
        c.data_dir = dir_ / "data";
        c.now_ms = [this] { return now; };
        c.trading_account = [] { return std::string("MT5 70"); };
        c.last_sync_ms = [this] { return synced; };
        c.last_sync_error = [this] { return sync_error; };
        c.detect_findings = [this](std::int64_t id) { detected.push_back(id); };
        activation::ActivationConfig on;
        on.enabled = true;
        {
            auto g = shared_->lock();
            EXPECT_TRUE(activation::save_activation_config(g.db(), on).has_value());
        }
        c.review_saved = [this, record = review_saved_recorder(db, clock)](std::int64_t id) {
            reviews.push_back(id);
            record(id);
        };
        c.export_folder = [this]() -> Result<fs::path> {
            std::error_code ec;
            fs::create_directories(downloads, ec);
            if (ec) return fail(ec.message());
            return downloads;
        };
        c.reveal = [this](const fs::path& p) { revealed.push_back(p.string()); };
        register_journal_screen_commands(dispatcher, std::move(c));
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
        EXPECT_FALSE(answer.starts_with("!")) << command << ": " << answer;
        return answer.starts_with("!") ? Json() : Json::parse(answer);
    }
    // Trade ids of a list answer, in order.
    std::vector<std::int64_t> ids(const std::string& command, Json args = Json::object()) {
        std::vector<std::int64_t> out;
        for (const auto& t : call_json(command, std::move(args))) out.push_back(t.at("id").get<std::int64_t>());
        return out;
    }
    // A closed trade of account 1 closed `days_ago` days before now and first seen at seen_ms.
    void trade(std::int64_t id, double days_ago, std::int64_t seen_ms, double profit = 10,
               const char* status = "active") {
        const auto close = kNow - static_cast<std::int64_t>(days_ago * kDay);
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, sl, profit, swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES "
                        "({}, 1, 'mt5_close', {}, 'EURUSD', 'BUY', 1, 1.1, 1.2, 1.0, {}, 0, 0, {}, {}, '', {}, '{}')",
                        id, 1000 + id, profit, close - 3600000, close, seen_ms, status));
    }

    std::shared_ptr<records::SharedDb> db;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
    std::int64_t now = kNow;
    std::optional<std::int64_t> synced;
    std::optional<std::string> sync_error;
    std::vector<std::int64_t> detected, reviews;
    std::vector<std::string> revealed;
    fs::path downloads;
};

TEST_F(JournalScreen, StatsAnswerFiveKeysAndCountTheQueueFromTheFirstCall) {
    trade(1, 1, kNow - 10);  // recorded before the journal was first opened
    const std::string first = call("journal_stats");
    ASSERT_TRUE(first.starts_with(R"({"stats":{"since_ms":)")) << first;
    const Json j = Json::parse(first);
    EXPECT_EQ(j.at("stats").at("since_ms"), kNow - 30 * kDay);
    EXPECT_EQ(j.at("stats").at("trades"), 1);
    EXPECT_TRUE(first.ends_with(R"(,"synced_ms":null,"error":null,"to_journal":0,"approach_missing":0})")) << first;
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'journal_since_ms'"), std::to_string(kNow));

    // Recorded later: queued. Trade 3 has a recorded approach, trade 4 too but sits in an open conflict.
    trade(2, 2, kNow + 1);
    trade(3, 8, kNow + 1, -5);
    trade(4, 3, kNow + 1);
    run("INSERT INTO strat_plans (id, origin, proposal_id, symbol, side, rationale, created_ms) VALUES "
        "(8, 'manual', NULL, 'EURUSD', 'BUY', 'r', 1);"
        "INSERT INTO strat_assertions (id, target, target_id, state, ref_id, plan_id, by, at_ms) VALUES "
        "(1, 'trade', 3, 'assigned_after_close', NULL, 8, 'user', 1), (2, 'trade', 4, 'assigned_after_close', NULL, 8, 'user', 1);"
        "INSERT INTO trade_identity_conflicts (account_id, kind, trade_ids, evidence, preview, created_ms) "
        "VALUES (1, 'key_mismatch', '[4]', '{}', '{}', 1)");
    synced = 77;
    sync_error = "MetaTrader is not connected";
    const Json week = call_json("journal_stats", {{"days", 7}});
    EXPECT_EQ(week.at("to_journal"), 3);
    EXPECT_EQ(week.at("approach_missing"), 2);  // 2 (nothing recorded) and 4 (conflict)
    EXPECT_EQ(week.at("stats").at("trades"), 3);  // trade 3 closed 8 days ago
    EXPECT_EQ(week.at("stats").at("since_ms"), kNow - 7 * kDay);
    EXPECT_EQ(week.at("synced_ms"), 77);
    EXPECT_EQ(week.at("error"), "MetaTrader is not connected");
    EXPECT_EQ(call_json("journal_stats", {{"days", 2}}).at("stats").at("trades"), 2);
    EXPECT_TRUE(call("journal_stats", {{"days", -1}}).starts_with("!invalid args `days` for command `journal_stats`"));
}

TEST_F(JournalScreen, TradeListsFollowTheirWordsLimitsAndQueueOrder) {
    trade(1, 1, kNow + 1);
    trade(2, 2, kNow + 1);
    trade(3, 3, kNow + 1);
    trade(4, 40, kNow + 1);
    trade(5, 0.5, kNow + 1, 10, "withdrawn");
    (void)call("journal_stats");  // since = now
    run("INSERT INTO journal_entries (trade_id, reason, reviewed_ms, updated_ms) VALUES (2, 'r', 5, 5);"
        "INSERT INTO journal_tags (id, kind, name) VALUES (900, 'mistake', 'late'), (901, 'setup', 'flag');"
        "INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin, note) VALUES "
        "(3, 900, 'confirmed', 'trader', ''), (1, 901, 'confirmed', 'trader', '')");
    using V = std::vector<std::int64_t>;
    EXPECT_EQ(ids("journal_trades"), (V{1, 2, 3}));
    EXPECT_EQ(ids("journal_trades", {{"days", 60}}), (V{1, 2, 3, 4}));
    EXPECT_EQ(ids("journal_trades", {{"filter", "done"}}), (V{2}));
    EXPECT_EQ(ids("journal_trades", {{"filter", "open"}}), (V{1, 3}));
    EXPECT_EQ(ids("journal_trades", {{"filter", "approach"}}), (V{1, 2, 3}));
    EXPECT_EQ(ids("journal_trades", {{"filter", "tag:900"}}), (V{3}));
    EXPECT_EQ(ids("journal_trades", {{"filter", "tag:+901"}}), (V{1}));
    EXPECT_EQ(ids("journal_trades", {{"filter", "tag:x"}}), (V{1, 2, 3}));
    EXPECT_EQ(ids("journal_trades", {{"filter", "tag:"}}), (V{1, 2, 3}));
    EXPECT_EQ(ids("journal_trades", {{"limit", 2}}), (V{1, 2}));
    EXPECT_EQ(call("journal_trades", {{"limit", 0}}), "[]");
    EXPECT_EQ(ids("journal_trades", {{"limit", std::int64_t{1} << 40}}), (V{1, 2, 3}));
    EXPECT_EQ(call("journal_trades", {{"limit", -1}}),
              "!invalid args `limit` for command `journal_trades`: invalid value: integer `-1`, expected 0 or more");
    EXPECT_TRUE(call("journal_trades", {{"days", -3}}).starts_with("!invalid args `days`"));

    // The queue: not reviewed, active, newest close first; withdrawn and reviewed trades stay out.
    EXPECT_EQ(ids("journal_queue"), (V{1, 3, 4}));
    EXPECT_EQ(ids("journal_queue", {{"limit", 1}}), (V{1}));
    EXPECT_EQ(call("journal_queue", {{"limit", 0}}), "[]");
    EXPECT_TRUE(call("journal_queue", {{"limit", -2}}).starts_with("!invalid args `limit`"));
    const Json first = call_json("journal_queue", {{"limit", 1}}).at(0);
    EXPECT_EQ(first.at("journal").at("journaled"), false);
}

TEST_F(JournalScreen, EntryGetRunsTheFindingsOnceAndSaveChecksInOrder) {
    trade(1, 1, kNow);
    trade(2, 1, kNow, 3, "withdrawn");
    EXPECT_EQ(call("journal_entry_get", {{"ticket", 99}}),
              "!This trade can't be found in the journal; refresh the list and try again");
    EXPECT_TRUE(call("journal_entry_get", {{"ticket", 2}}).starts_with(R"({"trade_id":2,"reason":"")"));
    EXPECT_EQ(detected, (std::vector<std::int64_t>{2}));
    // The findings stamp the entry; once stamped, opening it again does not run them.
    run("INSERT INTO journal_entries (trade_id, detected_ms, updated_ms) VALUES (2, 5, 5)");
    (void)call("journal_entry_get", {{"ticket", 2}});
    EXPECT_EQ(detected.size(), 1u);

    const std::string reason2000 = [] {
        std::string s;
        for (int i = 0; i < 2000; ++i) s += "\xF0\x9F\x98\x80";  // four bytes, one character
        return s;
    }();
    struct Case {
        Json entry;
        std::string answer;
    };
    const Case cases[] = {
        {{{"ticket", 1}, {"plan_score", 0}, {"mood", "odd"}}, "!the plan score is 1-5"},
        {{{"ticket", 1}, {"plan_score", 6}}, "!the plan score is 1-5"},
        {{{"ticket", 1}, {"mood", "odd"}, {"reason", std::string(2001, 'r')}}, "!unknown mood \"odd\""},
        {{{"ticket", 1}, {"reason", reason2000 + "x"}, {"setup_id", 999}},
         "!the reason is up to 2000 characters, the notes up to 10,000"},
        {{{"ticket", 1}, {"notes", std::string(10001, 'n')}}, "!the reason is up to 2000 characters, the notes up to 10,000"},
        {{{"ticket", 1}, {"setup_id", 999}, {"mistake_ids", {999}}}, "!the setup is not a known setup tag"},
        {{{"ticket", 1}, {"mistake_ids", {999}}}, "!a mistake is not a known mistake tag"},
        {{{"ticket", 99}}, "!This trade can't be found in the journal; refresh the list and try again"},
        {{{"ticket", 1}, {"trade_id", 1}},
         "!invalid args `entry` for command `journal_entry_save`: duplicate field `ticket`"},
        {{{"reason", "x"}}, "!invalid args `entry` for command `journal_entry_save`: missing field `ticket`"},
        {{{"ticket", 1}, {"plan_score", 256}},
         "!invalid args `entry` for command `journal_entry_save`: invalid value: integer `256`, expected u8"},
    };
    for (const auto& c : cases) EXPECT_EQ(call("journal_entry_save", {{"entry", c.entry}}), c.answer) << c.entry.dump();
    EXPECT_EQ(num("SELECT COUNT(*) FROM journal_entries WHERE trade_id = 1"), 0);
    EXPECT_TRUE(reviews.empty());

    // Accepted at the limit (counted before trimming), under the alias, texts trimmed.
    const std::int64_t mistake = num("SELECT id FROM journal_tags WHERE kind = 'mistake' ORDER BY id LIMIT 1");
    const Json saved = call_json(
        "journal_entry_save",
        {{"entry", {{"trade_id", 1}, {"reason", reason2000}, {"notes", "  calm day "}, {"plan_score", 5},
                    {"mood", "calm"}, {"mistake_ids", {mistake}}, {"dismissed_ids", {mistake}}, {"unknown", true}}}});
    EXPECT_EQ(saved.at("reason"), reason2000);
    EXPECT_EQ(saved.at("notes"), "calm day");
    EXPECT_EQ(saved.at("plan_score"), 5);
    EXPECT_EQ(saved.at("reviewed_ms"), kNow);
    EXPECT_EQ(text("SELECT state || ':' || origin FROM journal_entry_tags WHERE trade_id = 1"), "confirmed:trader");
    (void)call_json("journal_entry_save", {{"entry", {{"ticket", 1}, {"plan_score", nullptr}}}});
    EXPECT_EQ(text("SELECT quote(plan_score) FROM journal_entries WHERE trade_id = 1"), "NULL");
    EXPECT_EQ(reviews, (std::vector<std::int64_t>{1, 1}));
    // However often a trade's review is saved, it is measured once.
    EXPECT_EQ(num("SELECT COUNT(*) FROM usage_events WHERE name = 'trade_review_saved'"), 1);
    EXPECT_EQ(text("SELECT props FROM usage_events WHERE name = 'trade_review_saved'"), R"({"kind":"journal"})");
    EXPECT_GE(num("SELECT COUNT(*) FROM usage_events WHERE name = 'workflow_used'"), 1);
    Json many = Json::object();
    for (int i = 0; i < 51; ++i) many[std::to_string(i + 1)] = Json::array();
    EXPECT_EQ(call("journal_entry_save", {{"entry", {{"ticket", 1}, {"categories", many}}}}),
              "!up to 50 categories at a time");
}

TEST_F(JournalScreen, TagsSaveTrimAndRefuse) {
    const Json made = call_json("journal_tag_save", {{"kind", "setup"}, {"name", "  " + std::string(40, 'a') + " "}});
    EXPECT_EQ(made.at("name"), std::string(40, 'a'));
    const auto id = made.at("id").get<std::int64_t>();
    EXPECT_EQ(call("journal_tag_save", {{"kind", "Setup"}, {"name", "x"}}), "!a tag is a setup or a mistake");
    EXPECT_EQ(call("journal_tag_save", {{"kind", "setup"}, {"name", "   "}}), "!a tag name is 1-40 characters");
    EXPECT_EQ(call("journal_tag_save", {{"kind", "setup"}, {"name", std::string(41, 'a')}}),
              "!a tag name is 1-40 characters");
    EXPECT_EQ(call("journal_tag_save", {{"kind", "setup"}, {"name", "breakout"}}),
              "!there is already a setup called \"breakout\"");
    // Another kind's id: the tag comes back unchanged.
    const std::string before = call("journal_tag_save", {{"id", id}, {"kind", "setup"}, {"name", std::string(40, 'a')}});
    EXPECT_EQ(call("journal_tag_save", {{"id", id}, {"kind", "mistake"}, {"name", "other"}, {"archived", true}}), before);
    EXPECT_EQ(before, fmt::format(R"({{"id":{},"kind":"setup","name":"{}","archived":false,"builtin":false}})", id,
                                  std::string(40, 'a')));
    EXPECT_EQ(call("journal_tag_save", {{"id", 99999}, {"kind", "setup"}, {"name", "x"}}), "!tag not found");
    (void)call_json("journal_tag_save", {{"id", id}, {"kind", "setup"}, {"name", "hidden"}, {"archived", true}});
    const std::string shown = call("journal_tags");
    EXPECT_EQ(shown.find("hidden"), std::string::npos);
    EXPECT_NE(call("journal_tags", {{"archived", true}}).find("\"hidden\""), std::string::npos);
}

TEST_F(JournalScreen, PicturesAreToldByTheirBytesAndKeptInTheirTradesFolder) {
    trade(1, 1, kNow);
    const std::string b64 = text::base64_encode(png());
    const Json a = call_json("journal_image_add", {{"ticket", 1}, {"data", "data:image/jpeg;base64," + b64}});
    const Json b = call_json("journal_image_add", {{"ticket", 1}, {"data", " " + b64 + "\n"}, {"caption", " c "}});
    EXPECT_EQ(a.at("file"), std::to_string(kNow) + ".png");
    EXPECT_EQ(b.at("file"), std::to_string(kNow + 1) + ".png");  // same millisecond: the next free name
    EXPECT_EQ(b.at("caption"), "c");
    const fs::path folder = dir_ / "data" / "journal" / "1";
    EXPECT_EQ(fs::file_size(folder / a.at("file").get<std::string>()), 16u);
    EXPECT_EQ(fs::file_size(folder / b.at("file").get<std::string>()), 16u);
    // The type comes from the bytes, never from the data URL or the name.
    EXPECT_EQ(call_json("journal_image_data", {{"id", a.at("id")}}), "data:image/png;base64," + b64);

    struct Case {
        std::string bytes;
        std::string answer;  // the file's extension, or the refusal
    };
    const Case cases[] = {
        {"\xFF\xD8\xFF", "jpg"},
        {webp(), "webp"},
        {std::string("RIFF\x10\0\0\0WEBP", 12), "!only PNG, JPEG and WebP images can be attached"},
        {"GIF89a........", "!only PNG, JPEG and WebP images can be attached"},
        {"\x89P", "!only PNG, JPEG and WebP images can be attached"},
        {"", "!only PNG, JPEG and WebP images can be attached"},
        {png(10'485'760), "png"},
        {png(10'485'761), "!an image may be up to 10 MB"},
    };
    for (const auto& c : cases) {
        now += 10;
        const std::string got = call("journal_image_add", {{"ticket", 1}, {"data", text::base64_encode(c.bytes)}});
        if (c.answer.starts_with("!")) EXPECT_EQ(got, c.answer) << c.bytes.size();
        else EXPECT_TRUE(Json::parse(got).at("file").get<std::string>().ends_with("." + c.answer)) << got;
        const fs::path file = dir_ / "pic";
        std::ofstream(file, std::ios::binary) << c.bytes;
        now += 10;
        const std::string by_path = call("journal_image_add_path", {{"ticket", 1}, {"path", file.string()}});
        if (c.answer.starts_with("!")) EXPECT_EQ(by_path, c.answer) << c.bytes.size();
        else EXPECT_EQ(Json::parse(by_path).at("caption"), "");
    }
    EXPECT_TRUE(call("journal_image_add", {{"ticket", 1}, {"data", "abc"}}).starts_with("!bad image data: "));
    EXPECT_EQ(call("journal_image_add", {{"ticket", 42}, {"data", b64}}),
              "!This trade can't be found in the journal; refresh the list and try again");
    const auto webp_id = Json::parse(call("journal_images", {{"ticket", 1}})).at(4).at("id");
    EXPECT_TRUE(call_json("journal_image_data", {{"id", webp_id}}).get<std::string>().starts_with("data:image/webp;base64,"));
    EXPECT_EQ(call("journal_images", {{"ticket", 42}}), "[]");

    // Captions: no limit when adding, 300 characters (before trimming) when editing.
    const std::string long_caption(500, 'c');
    const Json captioned = call_json("journal_image_add", {{"ticket", 1}, {"data", b64}, {"caption", long_caption}});
    EXPECT_EQ(captioned.at("caption"), long_caption);
    EXPECT_EQ(call("journal_image_caption", {{"id", captioned.at("id")}, {"caption", long_caption}}),
              "!a caption is up to 300 characters");
    EXPECT_EQ(call("journal_image_caption", {{"id", captioned.at("id")}, {"caption", " " + std::string(300, 'x') + " "}}),
              "!a caption is up to 300 characters");
    EXPECT_EQ(call("journal_image_caption", {{"id", captioned.at("id")}, {"caption", "  short "}}), "null");
    EXPECT_EQ(text(fmt::format("SELECT caption FROM journal_images WHERE id = {}", captioned.at("id").get<std::int64_t>())),
              "short");
    EXPECT_EQ(call("journal_image_caption", {{"id", 9999}, {"caption", "x"}}), "null");

    // Removing: a file deleted by hand still lets the row go; an unknown id is refused.
    fs::remove(folder / a.at("file").get<std::string>());
    EXPECT_EQ(call("journal_image_data", {{"id", a.at("id")}}).rfind("!the image file is missing: ", 0), 0u);
    EXPECT_EQ(call("journal_image_remove", {{"id", a.at("id")}}), "null");
    EXPECT_EQ(call("journal_image_remove", {{"id", a.at("id")}}), "!image not found");
    EXPECT_EQ(call("journal_image_remove", {{"id", b.at("id")}}), "null");
    EXPECT_FALSE(fs::exists(folder / b.at("file").get<std::string>()));
}

TEST_F(JournalScreen, PictureRowsAndPathsNeverReachOutsideTheirFolder) {
    trade(1, 1, kNow);
    const fs::path victim = dir_ / "data" / "victim.png";
    fs::create_directories(victim.parent_path());
    std::ofstream(victim, std::ios::binary) << png();
    const Json added = call_json("journal_image_add", {{"ticket", 1}, {"data", text::base64_encode(png())}});
    const auto id = added.at("id").get<std::int64_t>();
    for (const char* file : {"../../victim.png", "/etc/passwd", "1.png/../../../victim.png"}) {
        run(fmt::format("UPDATE journal_images SET file = '{}' WHERE id = {}", file, id));
        EXPECT_EQ(call("journal_image_data", {{"id", id}}), "!image not found") << file;
        EXPECT_EQ(call("journal_image_remove", {{"id", id}}), "!image not found") << file;
        EXPECT_TRUE(fs::exists(victim));
        EXPECT_EQ(num(fmt::format("SELECT COUNT(*) FROM journal_images WHERE id = {}", id)), 1);
    }

    // Paths: relative ones are refused, a FIFO is refused at once, a folder is not a picture.
    EXPECT_EQ(call("journal_image_add_path", {{"ticket", 1}, {"path", "pic.png"}}), "!give the file's full path");
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pending = std::async(std::launch::async,
                              [&] { return call("journal_image_add_path", {{"ticket", 1}, {"path", fifo.string()}}); });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(pending.get(), "!cannot read " + fifo.string() + ": not a regular file");
    EXPECT_EQ(call("journal_image_add_path", {{"ticket", 1}, {"path", dir_.string()}}),
              "!cannot read " + dir_.string() + ": Is a directory");
    EXPECT_EQ(call("journal_image_add_path", {{"ticket", 1}, {"path", (dir_ / "none").string()}}),
              "!cannot read " + (dir_ / "none").string() + ": No such file or directory");

    // A file where the trade's folder must be.
    trade(2, 1, kNow);
    std::ofstream(dir_ / "data" / "journal" / "2") << "x";
    EXPECT_EQ(call("journal_image_add", {{"ticket", 2}, {"data", text::base64_encode(png())}}).rfind(
                  "!could not create " + (dir_ / "data" / "journal" / "2").string() + ": ", 0),
              0u);
}

TEST_F(JournalScreen, ExportWritesTheJournalCsvAndShowsIt) {
    trade(1, 1, kNow);
    trade(2, 100, kNow);
    trade(3, 400, kNow);
    run("INSERT INTO journal_entries (trade_id, reason, notes, reviewed_ms, updated_ms) VALUES "
        "(1, 'plan', '=HYPERLINK(\"x\"), ok', 5, 5)");
    ::setenv("TZ", "UTC", 1);
    const std::string path = call_json("journal_export_csv").get<std::string>();
    EXPECT_EQ(path, (downloads / "trading-journal-1972-09-27.csv").string());
    std::ifstream in(path);
    std::string header, line1;
    std::getline(in, header);
    std::getline(in, line1);
    EXPECT_EQ(header,
              "ticket,symbol,side,lots,open_time,close_time,open_price,close_price,stop,target,profit,swap,commission,net,"
              "r,best_r,placed_by,journaled,setup,mistakes,plan_score,mood,reason,notes,playbook,playbook_version,"
              "compliance,account,account_platform,account_server,account_login,currency,strategy_name,strategy_kind,"
              "strategy_version,attribution");
    EXPECT_NE(line1.find(",\"'=HYPERLINK(\"\"x\"\"), ok\","), std::string::npos) << line1;
    std::string rest((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1);  // trade 2 only: 365 days, trade 3 is older
    EXPECT_EQ(revealed, (std::vector<std::string>{path}));

    // A filter: its own period, whatever `days` says.
    EXPECT_EQ(call_json("journal_export_csv", {{"days", 0}, {"filter", {{"period", "all"}}}}), path);
    std::ifstream all(path);
    std::string text_all((std::istreambuf_iterator<char>(all)), {});
    EXPECT_EQ(std::count(text_all.begin(), text_all.end(), '\n'), 4);
    EXPECT_TRUE(call("journal_export_csv", {{"days", -1}}).starts_with("!invalid args `days`"));

    // A folder in the file's place.
    fs::remove(path);
    fs::create_directories(fs::path(path) / "inside");
    EXPECT_EQ(call("journal_export_csv").rfind("!could not write " + path + ": ", 0), 0u);
}

TEST_F(JournalScreen, PlaybooksSeedOnceListByNameAndReadVersions) {
    // Two lists at once on a fresh database add the examples once.
    auto first = std::async(std::launch::async, [&] { return call("playbook_list"); });
    auto second = std::async(std::launch::async, [&] { return call("playbook_list"); });
    const Json a = Json::parse(first.get());
    EXPECT_EQ(Json::parse(second.get()), a);
    const auto examples = a.size();
    ASSERT_GT(examples, 0u);
    EXPECT_EQ(num("SELECT COUNT(*) FROM playbooks"), static_cast<std::int64_t>(examples));

    run("INSERT INTO playbooks (id, archived, example, created_ms, updated_ms) VALUES (50, 0, '', 1, 2), (51, 1, '', 1, 3),"
        " (52, 0, '', 1, 4);"
        "INSERT INTO playbook_versions (id, playbook_id, version, name, description, rationale, market_context, created_ms)"
        " VALUES (500, 50, 1, 'bounce', 'd', 'r', 'm', 1), (501, 50, 2, 'bounce v2', 'd2', 'r2', 'm2', 2),"
        " (510, 51, 1, 'Archived one', '', '', '', 1), (520, 52, 1, 'Aardvark', '', '', '', 1);"
        "INSERT INTO playbook_rules (version_id, grp, position, text, required) VALUES"
        " (500, 'entry', 0, 'old rule', 1), (501, 'entry', 0, 'new rule', 1), (501, 'exit', 1, 'out', 0)");
    const Json listed = call_json("playbook_list");
    ASSERT_EQ(listed.size(), examples + 2);
    EXPECT_EQ(listed.front().at("name"), "Aardvark");
    std::vector<std::string> names;
    for (const auto& p : listed) names.push_back(text::to_lower_unicode(p.at("name").get<std::string>()));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const Json with_archived = call_json("playbook_list", {{"archived", true}});
    EXPECT_EQ(with_archived.back().at("name"), "Archived one");
    EXPECT_EQ(num("SELECT COUNT(*) FROM playbooks"), static_cast<std::int64_t>(examples + 3));

    const std::string got = call("playbook_get", {{"id", 51}});
    EXPECT_TRUE(got.starts_with(R"({"id":51,"archived":true,"example":"","created_ms":1,"updated_ms":3,"current":{"id":510,)"))
        << got;
    const Json bounce = call_json("playbook_get", {{"id", 50}});
    EXPECT_EQ(bounce.at("current").at("name"), "bounce v2");
    EXPECT_EQ(bounce.at("versions").size(), 2u);
    EXPECT_EQ(bounce.at("versions").at(0).at("version"), 2);
    const Json old = call_json("playbook_version_get", {{"versionId", 500}});
    ASSERT_EQ(old.at("rules").size(), 1u);
    EXPECT_EQ(old.at("rules").at(0).at("text"), "old rule");
    EXPECT_EQ(call("playbook_get", {{"id", 999}}), "!playbook not found");
    EXPECT_EQ(call("playbook_version_get", {{"versionId", 999}}), "!playbook version not found");
    EXPECT_EQ(call("playbook_version_get", {{"id", 500}}),
              "!invalid args `versionId` for command `playbook_version_get`: command playbook_version_get missing "
              "required key versionId");
}

}  // namespace
}  // namespace corvane::journal_app
