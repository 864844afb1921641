#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/imports/preview_cache.hpp"
#include "agents/records_db/open.hpp"
#include "core/log/log.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"
#include "tools/corvane_dev/golden_testing.hpp"
#include "tools/corvane_dev/records_exec.hpp"
#include "tools/fixtures/identity_fixture.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = fixtures::kIdentityCheckedMs + 3'600'000;

class RecordsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Short: the single-instance socket lives under it.
        static int n = 0;
        dir_ = fs::temp_directory_path() / ("dev_id_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
        fs::remove_all(dir_);
        auto made = fixtures::write_identity_fixture_folder(dir_);
        ASSERT_TRUE(made) << made.error().message;
    }
    void TearDown() override { fs::remove_all(dir_); }

    dev::Run tool(std::vector<std::string> words) {
        std::vector<std::string> args{"records"};
        args.insert(args.end(), words.begin(), words.end());
        args.insert(args.end(), {"--data", dir_.string()});
        return run(args);
    }
    // The database as `sqlite3 .dump` writes it; without the counters a decision and its undo may
    // leave raised (AUTOINCREMENT sequences and the trade id high-water mark).
    std::string dump(bool without_counters = false) {
        const std::string cmd = "sqlite3 '" + (dir_ / "history.db").string() + "' .dump";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(::pclose(p), 0);
        if (!without_counters) return out;
        std::istringstream in(out);
        std::string line, kept;
        while (std::getline(in, line))
            if (line.find("sqlite_sequence") == std::string::npos && line.find("trade_id_hwm") == std::string::npos)
                kept += line + "\n";
        return kept;
    }
    // Refused with the sentence (a prefix of it when `prefix`), the database untouched.
    void expect_refused(std::vector<std::string> words, std::string_view sentence, bool prefix = false) {
        const auto before = dump();
        auto r = tool(words);
        EXPECT_EQ(r.status, kRefused) << words[0] << " " << words[1] << ": " << r.out;
        if (prefix) EXPECT_TRUE(r.err.starts_with(sentence)) << r.err;
        else EXPECT_EQ(r.err, std::string(sentence) + "\n");
        EXPECT_EQ(dump(), before) << r.err;
    }
    std::string query(const std::string& sql) {
        auto db = records::open_history_db(dir_ / "history.db");
        EXPECT_TRUE(db);
        if (!db) return "";
        auto v = db->query_text(sql);
        EXPECT_TRUE(v) << sql;
        return v && *v ? **v : "(none)";
    }
    void exec(const std::string& sql) {
        auto db = records::open_history_db(dir_ / "history.db");
        ASSERT_TRUE(db);
        auto done = db->exec(sql);
        ASSERT_TRUE(done) << done.error().message;
    }

    fs::path dir_;
};

TEST_F(RecordsFolder, IdentityListsEqualGoldens) {
    auto open = tool({"identity", "list"});
    ASSERT_EQ(open.status, kOk) << open.err;
    expect_records_golden("identity_open.json", open.out);
    auto all = tool({"identity", "list", "--all"});
    ASSERT_EQ(all.status, kOk) << all.err;
    expect_records_golden("identity_all.json", all.out);
    EXPECT_EQ(tool({"identity", "list", "--all", "--all"}).status, kUsage);
    EXPECT_EQ(tool({"identity", "list", "7"}).status, kUsage);
}

// Every choice the list offers is carried out and taken back: the decided check comes back closed
// with no choices, the cached import preview is emptied, and the undo restores every table but
// the counters and reopens the check.
TEST_F(RecordsFolder, EveryOfferedChoiceIsCarriedOutAndUndone) {
    const auto list = nlohmann::json::parse(tool({"identity", "list"}).out);
    int decided = 0;
    for (const auto& check : list) {
        const std::string id = std::to_string(check["id"].get<std::int64_t>());
        for (const auto& action : check["actions"]) {
            const std::string what = id + " " + action["key"].get<std::string>();
            std::vector<std::string> words{"identity", "resolve", id, action["key"].get<std::string>(), "--now",
                                           std::to_string(kNow)};
            if (!action["keep"].is_null()) words.insert(words.end(), {"--keep", action["keep"].dump()});
            imports::import_preview_cache().put(std::make_shared<imports::Cached>());
            const auto before = dump(true);
            log::Capture log;
            auto r = tool(words);
            ASSERT_EQ(r.status, kOk) << what << ": " << r.err;
            // Its two lines under "journal".
            EXPECT_TRUE(log.contains(fmt::format("journal: trade records check {}: {}", id, action["key"].get<std::string>())))
                << what << "\n" << log.text();
            EXPECT_TRUE(log.contains(fmt::format("journal: trade records check {} ({}): {}", id,
                                                 check["kind"].get<std::string>(), action["key"].get<std::string>())))
                << what << "\n" << log.text();
            ++decided;
            const auto view = nlohmann::json::parse(r.out);
            EXPECT_NE(view["status"], "open") << what;
            EXPECT_EQ(view["resolved_ms"], kNow) << what;
            EXPECT_EQ(view["resolution"]["action"], action["key"]) << what;
            EXPECT_TRUE(view["actions"].empty()) << what;
            EXPECT_TRUE(view["undo"].get<bool>()) << what;
            EXPECT_EQ(imports::import_preview_cache().get(), nullptr) << what;
            // Decided already.
            expect_refused(words, "", true);
            auto undone = tool({"identity", "undo", id});
            ASSERT_EQ(undone.status, kOk) << what << ": " << undone.err;
            EXPECT_EQ(nlohmann::json::parse(undone.out)["status"], "open") << what;
            EXPECT_EQ(dump(true), before) << what;
        }
    }
    // The two copies of a closing piece (merge keeping the annotated copy, the statement, keep
    // both), the partial close (merge, keep as it is), the older sync's finding, the mismatch with
    // MetaTrader's record (statement, keep), the import's deal number (clear, keep), the withdrawn
    // trade's check and the row of a gone account (keep as it is).
    EXPECT_EQ(decided, 12);
    // An open check cannot be undone; an unknown check, an action not offered.
    const std::string first = std::to_string(list[0]["id"].get<std::int64_t>());
    expect_refused({"identity", "undo", first}, "", true);
    expect_refused({"identity", "resolve", "999", "dismiss"}, "", true);
    expect_refused({"identity", "resolve", first, "clear_deal"}, "", true);
    EXPECT_EQ(tool({"identity", "resolve", "x1", "dismiss"}).status, kUsage);
    EXPECT_EQ(tool({"identity", "resolve", first, "dismiss", "--keep", "1.5"}).status, kUsage);
}

TEST_F(RecordsFolder, DecisionsChangeTheRecordsAndAnUndoRefusesOverALaterCorrection) {
    constexpr std::int64_t K = fixtures::kFixtureTradeId;
    const std::string now = std::to_string(kNow);
    // The copy with the journal entry keeps its notes and takes the deal's numbers; the other copy
    // is retired; the statement's final close is recorded.
    auto merged = tool({"identity", "resolve", "1", "merge", "--keep", std::to_string(K + 2), "--now", now});
    ASSERT_EQ(merged.status, kOk) << merged.err;
    EXPECT_EQ(query(fmt::format("SELECT status || ' ' || ext_kind FROM closed_trades WHERE id = {}", K + 1)),
              "withdrawn mt5_merged");
    EXPECT_EQ(query(fmt::format("SELECT ext_id || ' ' || deal_id || ' ' || identity_src FROM closed_trades WHERE id = {}",
                                K + 2)),
              "601 601 repair");
    EXPECT_EQ(query("SELECT ext_id || ' ' || close_price || ' ' || identity_src FROM closed_trades WHERE deal_id = 602"),
              "500 1.3 repair");

    // MetaTrader's record used, then corrected by a later sync: the undo refuses and changes nothing.
    ASSERT_EQ(tool({"identity", "resolve", "5", "statement", "--now", now}).status, kOk);
    EXPECT_EQ(query(fmt::format("SELECT deal_id || ' ' || close_price FROM closed_trades WHERE id = {}", K + 5)),
              "631 1.35");
    exec(fmt::format("UPDATE closed_trades SET close_price = 1.36, identity_src = 'hist2' WHERE id = {}", K + 5));
    expect_refused({"identity", "undo", "5"},
                   "These records changed since this decision, so it can't be undone. Sync again to check them "
                   "afresh.");
    // The statement choice offered on a check whose record has since been taken by another trade.
    exec(fmt::format("UPDATE closed_trades SET deal_id = 651 WHERE id = {}", K + 3));
    exec(fmt::format("UPDATE closed_trades SET status = 'active' WHERE id = {}", K + 7));
    expect_refused({"identity", "resolve", "7", "statement", "--now", now},
                   fmt::format("Deal 651 is already recorded on another trade (internal id {}); choose Keep as it is.",
                               K + 3));
}

TEST_F(RecordsFolder, WritesWaitForTheDataFolder) {
    auto guard = claim_folder(dir_.string());
    ASSERT_TRUE(guard) << guard.error().message;
    const auto id = std::to_string(nlohmann::json::parse(tool({"identity", "list"}).out)[0]["id"].get<std::int64_t>());
    expect_refused({"identity", "resolve", id, "dismiss"}, kFolderInUse);
    expect_refused({"imports", "undo", "3"}, kFolderInUse);
    expect_refused({"events-gen", "--bump"}, kFolderInUse);
    // Reads go on beside it.
    EXPECT_EQ(tool({"imports", "undo-preview", "3"}).status, kOk);
}

TEST_F(RecordsFolder, ImportHistoryAndItsUndo) {
    auto list = tool({"imports", "list"});
    ASSERT_EQ(list.status, kOk) << list.err;
    expect_records_golden("imports_list.json", list.out);
    auto one = tool({"imports", "list", "--id", "2"});
    auto by_file = tool({"imports", "list", "--fingerprint", "bbbbb"});
    EXPECT_EQ(one.out, by_file.out);
    EXPECT_EQ(nlohmann::json::parse(one.out).size(), 1u);
    EXPECT_EQ(tool({"imports", "list", "--id", "404"}).out, "[]\n");
    EXPECT_EQ(tool({"imports", "list", "--id", "2", "--fingerprint", "bbbbb"}).status, kUsage);

    const auto before = dump();
    auto preview = tool({"imports", "undo-preview", "3"});
    ASSERT_EQ(preview.status, kOk) << preview.err;
    expect_records_golden("imports_undo_preview.json", preview.out);
    EXPECT_EQ(dump(), before);
    expect_refused({"imports", "undo-preview", "404"}, "There is no such import.");

    // A write that fails inside the undo: nothing is undone.
    exec("CREATE TRIGGER refuse_undo BEFORE INSERT ON import_undo_log BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    expect_refused({"imports", "undo", "3", "--now", std::to_string(kNow)}, "Nothing was undone: ", true);
    exec("DROP TRIGGER refuse_undo");

    log::Capture log;
    auto undone = tool({"imports", "undo", "3", "--now", std::to_string(kNow)});
    ASSERT_EQ(undone.status, kOk) << undone.err;
    // The summary and one line per explanation, the file name's line break escaped.
    std::vector<std::string> lines;
    for (const auto& l : log.lines())
        if (l.target == "journal") lines.push_back(l.message);
    ASSERT_EQ(lines.size(), 3u) << log.text();
    EXPECT_TRUE(lines[0].starts_with("Undo import #3 (statement\\n(May).htm): 1 trade deleted")) << lines[0];
    EXPECT_TRUE(lines[2].starts_with("import #3 undo: 1 trade from earlier history (#1004)")) << lines[2];
    auto report = nlohmann::ordered_json::parse(undone.out);
    EXPECT_EQ(report["undone_ms"], kNow);
    report["undone_ms"] = nullptr;
    EXPECT_EQ(report.dump() + "\n", preview.out);
    auto history = nlohmann::json::parse(tool({"imports", "list", "--id", "3"}).out);
    EXPECT_EQ(history[0]["undone_ms"], kNow);
    EXPECT_EQ(history[0]["withdrawn"], 1);
    const auto after = dump();
    EXPECT_NE(after.find("INSERT INTO import_undo_log VALUES(1,3,"), std::string::npos);
    EXPECT_EQ(after.find("INSERT INTO import_undo_log VALUES(2,"), std::string::npos);
    // A second undo writes nothing.
    auto again = tool({"imports", "undo", "3", "--now", std::to_string(kNow + 1)});
    EXPECT_EQ(dump(), after) << again.out << again.err;
}

TEST_F(RecordsFolder, InboxEventsGeneration) {
    EXPECT_EQ(tool({"events-gen"}).out, "0\n");
    EXPECT_EQ(tool({"events-gen", "--bump"}).out, "1\n");
    EXPECT_EQ(tool({"events-gen", "--bump"}).out, "2\n");
    EXPECT_EQ(tool({"events-gen"}).out, "2\n");
    exec("UPDATE app_kv SET v = '9223372036854775807' WHERE k = 'inbox.events_gen'");
    EXPECT_EQ(tool({"events-gen", "--bump"}).out, "1\n");
    EXPECT_EQ(tool({"events-gen", "--bump", "2"}).status, kUsage);
}

}  // namespace
}  // namespace corvane::dev
