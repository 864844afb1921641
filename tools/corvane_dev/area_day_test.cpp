#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/records_db/open.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"
#include "tools/fixtures/trading_day_fixture.hpp"

namespace corvane::dev {
namespace {

// 2026-03-09 12:00 UTC.
const std::string kNow = "1773057600000";

TEST(DevDay, ContextForOffsetsAndClockChanges) {
    auto unknown = run({"day", "context", "", "--now", kNow});
    ASSERT_EQ(unknown.status, 0) << unknown.err;
    auto j = nlohmann::json::parse(unknown.out);
    EXPECT_EQ(j.size(), 14u);
    EXPECT_EQ(j["broker_today"], "2026-03-09");
    EXPECT_TRUE(j["offset_s"].is_null());
    EXPECT_EQ(j["notes"].size(), 1u);

    auto minutes = run({"day", "context", "2026-03-07", "--offset", "-1800", "--now", kNow});
    ASSERT_EQ(minutes.status, 0) << minutes.err;
    j = nlohmann::json::parse(minutes.out);
    EXPECT_TRUE(j["dst_change_between"].get<bool>());
    EXPECT_NE(j["notes"][0].get<std::string>().find("(UTC-0:30). A daylight-saving change"), std::string::npos);

    auto after = run({"day", "context", "2026-03-08", "--offset", "7200", "--now", kNow});
    j = nlohmann::json::parse(after.out);
    EXPECT_FALSE(j["dst_change_between"].get<bool>());
    EXPECT_NE(j["notes"][0].get<std::string>().find("(UTC+2), measured recently"), std::string::npos);

    auto bad = run({"day", "context", "9 March", "--now", kNow});
    EXPECT_EQ(bad.status, kRefused);
    EXPECT_EQ(bad.err, "the day should look like 2026-01-31\n");
    EXPECT_EQ(run({"day", "context"}).status, kUsage);
}

TEST(DevDay, CheckAtEachBound) {
    auto check = [](const char* day) {
        auto r = run({"day", "check", day, "--offset", "0", "--now", kNow});
        return r.status == 0 ? std::string("ok") : r.err;
    };
    EXPECT_EQ(check("1999-12-31"), "choose a day from 2000 on\n");
    EXPECT_EQ(check("2000-01-01"), "ok");
    EXPECT_EQ(check("2026-03-10"), "ok");
    EXPECT_EQ(check("2026-03-11"), "you can plan up to tomorrow\n");
}

TEST(DevDay, PlanAndPositions) {
    auto plan = run({"day", "plan"}, R"({"symbols":["EURUSD"],"unknown":1})");
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out.substr(0, 36), R"({"symbols":["EURUSD"],"sessions":[],)");
    EXPECT_EQ(run({"day", "plan"}, "{} x").status, kRefused);

    auto pos = run({"day", "positions", "2024-03-15"},
                   R"([{"TYPE":"buy","TICKET":"+5","TIME":"2024.03.15 10:00:00","PROFIT":"1.005","SWAP":"0"},)"
                   R"({"TYPE":"BUY_LIMIT","TICKET":"6"}])");
    ASSERT_EQ(pos.status, 0) << pos.err;
    auto j = nlohmann::json::parse(pos.out);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["ticket"], 5);
    EXPECT_TRUE(j[0]["in_day"].get<bool>());
}

TEST(DevDay, JournalStatsAndTrendGuard) {
    const std::string trades =
        R"({"since_ms":5,"trades":[{"id":1,"symbol":"EURUSD","profit":100,"r":0.5,"close_ms":1},)"
        R"({"id":2,"symbol":"GBPUSD","profit":-40,"close_ms":2}],"marks":{"1":{"journaled":true,"setup":"Flag",)"
        R"("mfe_r":1.8}})";
    auto stats = run({"day", "journal-stats"}, trades + "}");
    ASSERT_EQ(stats.status, 0) << stats.err;
    auto j = nlohmann::json::parse(stats.out);
    EXPECT_EQ(j["net"], 60.0);
    EXPECT_EQ(j["left_by_setup"]["Flag"], 1.3);
    EXPECT_EQ(j["since_ms"], 5);
    auto mixed = run({"day", "journal-stats"}, trades + R"(,"mixed_currency":true})");
    j = nlohmann::json::parse(mixed.out);
    EXPECT_EQ(j["net"], 0.0);
    EXPECT_TRUE(j["profit_factor"].is_null());
    EXPECT_EQ(run({"day", "journal-stats"}, R"({"trades":[{"id":"x"}]})").status, kRefused);

    // 2026-03-04 13:00 UTC, a USD release at 14:30 UTC.
    const std::string guard =
        R"({"symbol":"EURUSD","timeframe":"H1","now_ms":1772629200000,"events":[{"currency":"USD","title":"CPI",)"
        R"("impact":"high","at_ms":1772634600000}]})";
    auto wait = run({"day", "trend-guard"}, guard);
    ASSERT_EQ(wait.status, 0) << wait.err;
    EXPECT_EQ(wait.out.rfind("waiting: high-impact USD release at ", 0), 0u) << wait.out;
    auto go = run({"day", "trend-guard"}, R"({"symbol":"EURUSD","timeframe":"H1","now_ms":1772629200000})");
    EXPECT_EQ(go.out, "null\n");
}

TEST(DevDay, ReadsOverADataFolder) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("dev_day_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        auto db = records::open_history_db(dir / "history.db");
        ASSERT_TRUE(db.has_value()) << db.error().message;
        ASSERT_TRUE(fixtures::seed_trading_day_fixture(*db, {3, 4}).has_value());
    }
    auto day = run({"day", "day", dir.string(), "2026-01-02", "--login", " 7001 "});
    ASSERT_EQ(day.status, 0) << day.err;
    auto j = nlohmann::json::parse(day.out);
    EXPECT_EQ(j["record"]["account_id"], 1);
    EXPECT_EQ(j["record"]["account"], "7001");
    EXPECT_EQ(run({"day", "day", dir.string(), "2026-03-01"}).out, "null\n");

    auto orphan = nlohmann::json::parse(run({"day", "candidate", dir.string(), "7102"}).out);
    EXPECT_EQ(orphan["revision"], 0);
    EXPECT_EQ(orphan["capabilities"], nlohmann::json::array({"plan_add", "trade_link"}));
    EXPECT_EQ(run({"day", "candidate", dir.string(), "1"}).out, "null\n");
    EXPECT_EQ(nlohmann::json::parse(run({"day", "moods", dir.string(), "0"}).out).size(), 4u);
    auto check = nlohmann::json::parse(run({"day", "checks", dir.string(), "500001", "--account", "2"}).out);
    EXPECT_EQ(check["items"][0]["rule"], "Risk 1%");
    EXPECT_EQ(run({"day", "marks", dir.string(), "1", "-2"}).out, "{}\n");
    EXPECT_EQ(run({"day", "marks", dir.string()}).status, kUsage);

    // A commit: refused, committed, then the same plan again answers unchanged.
    auto refused = run({"day", "commit", dir.string(), "1999-12-31"}, "{}");
    EXPECT_EQ(refused.status, 0) << refused.err;
    EXPECT_EQ(refused.out, "{\"outcome\":\"Refused\",\"sentence\":\"choose a day from 2000 on\"}\n");
    auto first = run({"day", "commit", dir.string(), "2026-01-03", "--login", "nobody"}, R"({"symbols":["eurusd"]})");
    ASSERT_EQ(first.status, 0) << first.err;
    auto c1 = nlohmann::json::parse(first.out);
    EXPECT_EQ(c1["outcome"], "Committed");
    EXPECT_EQ(c1["created"], true);
    auto again = nlohmann::json::parse(
        run({"day", "commit", dir.string(), "2026-01-03", "--login", "nobody"}, R"({"symbols":["EURUSD"]})").out);
    EXPECT_EQ(again["created"], false);
    EXPECT_EQ(again["version"], c1["version"]);

    // The plan version and the comparison of the day just committed; the summary request over it.
    EXPECT_EQ(run({"day", "plan-version", dir.string(), "2026-01-03", "--login", "nobody"}).out, c1["version"].dump() + "\n");
    EXPECT_EQ(run({"day", "plan-version", dir.string(), "1999-01-01"}).out, "null\n");
    auto cmp = run({"day", "compare", dir.string(), "2026-01-03", "--login", "nobody"});
    ASSERT_EQ(cmp.status, 0) << cmp.err;
    EXPECT_EQ(nlohmann::json::parse(cmp.out)["items"][0]["key"], "symbols");
    auto req = run({"day", "summary-request", dir.string(), "--day", "2026-01-03", "--login", "nobody"});
    ASSERT_EQ(req.status, 0) << req.err;
    auto rq = nlohmann::json::parse(req.out);
    EXPECT_EQ(rq["task"], "day.summary");
    EXPECT_EQ(rq["timeout_s"], 120);
    EXPECT_EQ(rq["max_tokens"], 1200);
    EXPECT_NE(rq["user"].get<std::string>().find(R"("symbols":["EURUSD"])"), std::string::npos);
    EXPECT_EQ(run({"day", "summary-request", dir.string(), "2026-01-03"}).status, kUsage);
    EXPECT_EQ(run({"day", "earlier-lesson", dir.string(), "1999-01-01"}).out, "null\n");

    auto ctx = run({"day", "review-context", dir.string(), "2026-01-02", "--login", "7001"});
    ASSERT_EQ(ctx.status, 0) << ctx.err;
    auto rc = nlohmann::json::parse(ctx.out);
    EXPECT_EQ(rc["fingerprint"].get<std::string>().size(), 64u);
    EXPECT_EQ(rc["snapshot"]["trades"], 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::dev
