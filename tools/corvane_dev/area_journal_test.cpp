#include <filesystem>
#include <sstream>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/records/strat_refs.hpp"
#include "agents/records_db/open.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

TEST(DevJournal, FilterNormalFormValidationAndPeriod) {
    auto normal = run({"journal", "filter", "normalize"}, R"({"symbol":" xauusd","symbols":["XAUUSD"],"side":" sell"})");
    ASSERT_EQ(normal.status, 0) << normal.err;
    auto v = nlohmann::ordered_json::parse(normal.out);
    ASSERT_EQ(v.size(), 33u);
    EXPECT_EQ(v.begin().key(), "period");
    EXPECT_EQ(v["period"], "all");
    EXPECT_EQ(v["symbols"], nlohmann::ordered_json::array({"XAUUSD"}));
    EXPECT_EQ(v["side"], "SELL");

    auto bad = run({"journal", "filter", "validate"}, R"({"period":"soon","side":"LONG"})");
    EXPECT_EQ(bad.status, kRefused);
    EXPECT_EQ(bad.err, "unknown period soon\n");
    EXPECT_EQ(run({"journal", "filter", "validate"}, "{}").out, "ok\n");

    auto window = run({"journal", "filter", "period", "--ref", "1000000000000"}, R"({"period":"1d"})");
    ASSERT_EQ(window.status, 0) << window.err;
    EXPECT_EQ(window.out, "{\"start_ms\":999913600000,\"end_ms\":null}\n");
    EXPECT_EQ(run({"journal", "filter", "period"}, "{}").out, "null\n");

    auto unreadable = run({"journal", "filter", "read"}, R"({"plan_min":2.5})");
    EXPECT_EQ(unreadable.status, kRefused);
    EXPECT_EQ(unreadable.err, "invalid type: floating point `2.5`, expected u8 at line 1 column 15\n");
}

TEST(DevJournal, RunDescribeEntryDaySetAndFingerprintOverADataFolder) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("dev_journal_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        auto db = records::open_history_db(dir / "history.db");
        ASSERT_TRUE(db) << db.error().message;
        ASSERT_TRUE(db->exec(R"sql(
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit, swap,
  commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 1, 'k', 11, 'EURUSD', 'BUY', 1, 1.1, 1.2, 0, 5, 0, 0, 1767225600000, 1767229200000, 'app', 1, 'active'),
  (2, 1, 'k', 12, 'GBPUSD', 'SELL', 1, 1.3, 1.2, 0, -5, 0, 0, 1767225600000, 1767315600000, '', 1, 'active');
INSERT INTO journal_entries (trade_id, reason, notes, updated_ms) VALUES (1, 'why', '', 1);
INSERT INTO journal_categories (id, scope, name, multi, position, created_ms, updated_ms) VALUES (1, 'trade', 'Grade', 1, 0, 1, 1);
INSERT INTO journal_category_values (id, category_id, name, position, created_ms, updated_ms) VALUES (10, 1, 'A', 0, 1, 1);
INSERT INTO trade_category_values (trade_id, value_id, assigned_ms) VALUES (1, 10, 1);
)sql"));
    }
    const std::string d = dir.string();
    auto ran = run({"journal", "run", d, "--accounts", "1", "--now", "1767312000000"}, R"({"symbols":["eurusd"]})");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out,
              "{\"where\":\"t.status = 'active' AND t.account_id IN (?1) AND t.symbol IN (?2)\",\"params\":[1,\"EURUSD\"],"
              "\"ids\":[1],\"notes\":[],\"origins\":{\"1\":\"app\"}}\n");
    auto words = run({"journal", "describe", d}, R"({"symbols":["eurusd"],"categories":[{"category_id":1,"values":[10]}]})");
    EXPECT_EQ(words.out, "[\"EURUSD\",\"Grade (trade category): A\"]\n");
    auto entry = run({"journal", "entry", d, "1"});
    EXPECT_TRUE(entry.out.starts_with("{\"trade_id\":1,\"reason\":\"why\"")) << entry.out;
    auto day = run({"journal", "day-set", d, "1", "2026-01-01"});
    EXPECT_EQ(day.out, "{\"closed\":[1],\"carried\":[2],\"notes\":[]}\n") << day.err;
    auto text = run({"journal", "fingerprint", d, "--text", "2", "1"});
    EXPECT_EQ(text.out, "day:[]\n1:[10]\n2:[]");
    EXPECT_EQ(run({"journal", "fingerprint", d, "1", "2"}).out, records::sha256_hex(text.out) + "\n");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::dev
