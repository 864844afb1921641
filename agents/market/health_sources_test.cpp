// The data-health rows of the research services and the memory, and the nine rows together.
#include <gtest/gtest.h>

#include "agents/market/health_rows.hpp"
#include "agents/records/test_db.hpp"
#include "core/time/time.hpp"

namespace corvane::market {
namespace {

const std::int64_t kNow = (days_from_civil(2024, 3, 20) * 86400 + 12 * 3600) * 1000;
constexpr std::int64_t kMin = 60'000;

class HealthSources : public records::testing::HistoryDbTest {
protected:
    std::string saved_zone;
    void SetUp() override {
        HistoryDbTest::SetUp();
        saved_zone = local_zone_name();
        set_local_zone("UTC");
        run("PRAGMA foreign_keys = OFF");
    }
    void TearDown() override {
        set_local_zone(saved_zone);
        HistoryDbTest::TearDown();
    }
    DataHealthInputs inputs() {
        DataHealthInputs in;
        in.now_ms = kNow;
        in.finnhub_key_saved = true;
        in.tiingo_key_saved = true;
        in.memory_model_loaded = true;
        return in;
    }
    void watch(int id, const char* state = nullptr, std::optional<std::int64_t> verified = std::nullopt,
               const char* source = "finnhub") {
        run(fmt::format("INSERT INTO research_watchlist (instrument_id, position, added_ms) VALUES ({0}, {0}, 0)", id));
        if (state)
            run(fmt::format("INSERT INTO earn_coverage (instrument_id, source, state, last_attempt_ms, "
                            "last_verified_ms) VALUES ({}, '{}', '{}', {}, {})",
                            id, source, state, kNow - 1000, verified ? std::to_string(*verified) : "NULL"));
    }
    void request(const char* kind, const char* status, std::int64_t at) {
        run(fmt::format("INSERT INTO research_requests (at_ms, endpoint_kind, status) VALUES ({}, '{}', '{}')", at, kind,
                        status));
    }
};

TEST(HealthRequests, DescribeFailedRequest) {
    const std::pair<const char*, const char*> cases[] = {
        {"sec.facts: 401", "sec.facts: 401 (refused)"},
        {"sec.facts: 403", "sec.facts: 403 (refused)"},
        {"sec.facts: 404", "sec.facts: 404 (not found)"},
        {"prices: 429", "prices: 429 (too many requests)"},
        {"prices: 500", "prices: 500 (the provider had a problem)"},
        {"prices: 5031", "prices: 5031 (the provider had a problem)"},
        {"prices: 400", "prices: 400"},
        {"prices: 302", "prices: 302"},
        {"prices: timed out", "prices: timed out"},
        {"a: b: 404", "a: b: 404 (not found)"},
        {"404", "404 (not found)"},
        {"4040", "4040"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(describe_failed_request(in), want) << in;
}

TEST_F(HealthSources, EarningsCoverageAndRow) {
    auto in = inputs();
    EXPECT_EQ(earnings_health_row(shared(), in).quality, SourceQuality::VerifiedEmpty);
    in.finnhub_key_saved = false;
    auto row = earnings_health_row(shared(), in);
    EXPECT_TRUE(row.off);
    EXPECT_EQ(row.summary, "Not set up: no Finnhub key saved, so earnings dates aren't fetched");

    // Verified exactly 36 hours ago is current; a millisecond older, or never, is stale.
    watch(1, "current", kNow - 129'600'000);
    watch(2, "current", kNow - 129'600'001);
    watch(3, "current");
    watch(4, "partial", kNow);
    watch(5);
    watch(6, "current", kNow, "manual");
    auto s = earnings_coverage_summary(shared(), kNow);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->watched, 6u);
    EXPECT_EQ(s->current, 1u);
    EXPECT_EQ(s->stale, 2u);
    EXPECT_EQ(s->partial, 1u);
    EXPECT_EQ(s->not_checked, 2u);
    EXPECT_EQ(s->last_verified_ms, kNow);

    run("INSERT INTO earn_events (issuer_key, source, source_event_key, event_type, first_observed_ms, removed_ms) "
        "VALUES ('inst:1', 'finnhub', 'finnhub:1', 'earnings_release', 0, NULL), "
        "('inst:1', 'manual', 'manual:1', 'earnings_release', 0, NULL), "
        "('inst:1', 'manual', 'manual:2', 'earnings_release', 0, 5)");
    run(R"(INSERT INTO app_kv (k, v) VALUES ('earn.status', '{"readiness":"rate_limited","readiness_ms":77}'))");
    row = earnings_health_row(shared(), inputs());
    EXPECT_EQ(row.last_error, "too many requests (Finnhub is limiting them)");
    EXPECT_EQ(row.last_error_ms, 77);
    EXPECT_EQ(row.items, 1u);
    EXPECT_EQ(row.items_label, "dates from Finnhub (1 entered by you)");
    EXPECT_EQ(row.coverage, "1 of 6 watched stocks current");
    EXPECT_EQ(row.details, (std::vector<std::string>{"1 watched stock partly checked", "2 watched stocks stale",
                                                     "2 watched stocks not checked yet"}));
    EXPECT_EQ(row.quality, SourceQuality::Partial);
    EXPECT_EQ(row.summary, "1 of 6 watched stocks are current");

    // A repeated member makes the status unreadable: no refusal is shown.
    run(R"(UPDATE app_kv SET v = '{"readiness":"invalid_key","readiness":"invalid_key"}' WHERE k = 'earn.status')");
    EXPECT_FALSE(earnings_health_row(shared(), inputs()).last_error);
    run(R"(UPDATE app_kv SET v = '{"readiness":"invalid_key"}' WHERE k = 'earn.status')");
    EXPECT_EQ(earnings_health_row(shared(), inputs()).summary,
              "Finnhub refused the key or the plan, so dates can't be fetched");
}

TEST_F(HealthSources, EarningsVerdicts) {
    watch(1);
    watch(2);
    auto row = earnings_health_row(shared(), inputs());
    EXPECT_EQ(row.quality, SourceQuality::Unavailable);
    EXPECT_EQ(row.summary, "Not checked yet");
    run("DELETE FROM research_watchlist");
    watch(1, "stale", kNow);
    watch(2, "stale", kNow);
    row = earnings_health_row(shared(), inputs());
    EXPECT_EQ(row.quality, SourceQuality::Stale);
    EXPECT_EQ(row.summary, "The dates are older than the checking rhythm");
    run("UPDATE earn_coverage SET state = 'current', last_verified_ms = " + std::to_string(kNow));
    EXPECT_EQ(earnings_health_row(shared(), inputs()).summary, "Every watched stock was checked recently");
    // A failing summary keeps the row and its rhythm.
    run("DROP TABLE earn_events");
    row = earnings_health_row(shared(), inputs());
    EXPECT_EQ(row.open, "settings:research");
    EXPECT_EQ(row.summary.rfind("Couldn't be read: ", 0), 0u) << row.summary;
}

TEST_F(HealthSources, StockPricesRow) {
    auto in = inputs();
    in.tiingo_key_saved = false;
    EXPECT_EQ(tiingo_health_row(shared(), in).summary, "Not set up: no Tiingo key saved (Settings → Stock research)");
    request("prices.daily", "500", kNow - 10);
    request("prices.daily", "304", kNow - 5);
    request("sec.facts", "404", kNow - 1);
    auto row = tiingo_health_row(shared(), inputs());
    EXPECT_EQ(row.quality, SourceQuality::VerifiedEmpty);
    EXPECT_EQ(row.last_error, "prices.daily: 500 (the provider had a problem)");
    EXPECT_EQ(row.details, (std::vector<std::string>{"Requests in the last 7 days: 2, of which 1 failed"}));
    run(fmt::format("INSERT INTO research_series (instrument_id, interval, source, basis, session, currency, "
                    "fetched_ms) VALUES (1, 'd', 't', 'b', 's', 'USD', {}), (2, 'd', 't', 'b', 's', 'USD', {})",
                    kNow - 100, kNow - 345'600'001));
    row = tiingo_health_row(shared(), inputs());
    EXPECT_EQ(row.quality, SourceQuality::Partial);  // the failure is newer than the newest fetch
    EXPECT_EQ(row.coverage, "1 of 2 price histories fetched in the last 4 days");
    run(fmt::format("UPDATE research_series SET fetched_ms = {} WHERE instrument_id = 1", kNow));
    row = tiingo_health_row(shared(), inputs());
    EXPECT_FALSE(row.last_error);
    EXPECT_EQ(row.summary, "1 of 2 price histories weren't fetched in the last 4 days (they refresh when opened)");
    run("UPDATE research_config SET key_status = 'invalid'");
    row = tiingo_health_row(shared(), inputs());
    EXPECT_EQ(row.quality, SourceQuality::Unavailable);
    EXPECT_EQ(row.items, 2u);
    run("DROP TABLE research_requests");
    EXPECT_EQ(tiingo_health_row(shared(), inputs()).open, "health");
}

TEST_F(HealthSources, FilingsRow) {
    EXPECT_EQ(edgar_health_row(shared(), inputs()).summary, "No company's filings read yet");
    request("sec.facts", "301", kNow - 1);
    auto row = edgar_health_row(shared(), inputs());
    EXPECT_EQ(row.quality, SourceQuality::Unavailable);
    EXPECT_EQ(row.last_error, "sec.facts: 301");
    run(fmt::format("INSERT INTO research_sec_fetches (key, fetched_ms, marker) VALUES ('facts:1', {0}, 'no_data'), "
                    "('facts:2', {0}, ''), ('facts:3', {0}, 'no_data'), ('facts:4', {0}, 'no_data'), "
                    "('subs:1', {0}, 'no_data')",
                    kNow));
    row = edgar_health_row(shared(), inputs());
    EXPECT_EQ(row.summary, "3 companies have no financial data in their filings");
    EXPECT_EQ(row.coverage, "1 of 4 have financial data in the filings");
    run("DELETE FROM research_sec_fetches WHERE key IN ('facts:3', 'facts:4')");
    EXPECT_EQ(edgar_health_row(shared(), inputs()).summary, "1 company has no financial data in their filings");
}

TEST_F(HealthSources, MemoryRow) {
    auto row = memory_health_row(shared(), inputs());
    EXPECT_EQ(row.quality, SourceQuality::VerifiedEmpty) << row.summary;
    EXPECT_EQ(row.items, 0u);
    EXPECT_EQ(row.coverage, "nothing waiting");
    ASSERT_EQ(row.details.size(), 1u);
    EXPECT_EQ(row.details[0], "Model: bge-small-en-v1.5 (quantized, local) on this computer; nothing is sent anywhere "
                              "to remember it.");

    // A companion answer of 30 characters to a question of 15 waits; a talk answer never does.
    run("INSERT INTO companion_messages (id, created_at, role, content, source) VALUES "
        "(1, 0, 'user', '" + std::string(15, 'q') + "', 'ai'), (2, 0, 'companion', '" + std::string(30, 'a') +
        "', 'ai'), (3, 0, 'companion', '" + std::string(60, 'a') + "', 'talk')");
    run("UPDATE companion_messages SET reply_to = 1 WHERE id IN (2, 3)");
    run("INSERT INTO backtests (id, created_at, name, symbol, tf, config, summary, result) VALUES (1, 0, 'b', 'EURUSD', 'H1', '', "
        "'{}', '{}'), (2, 0, 'c', 'EURUSD', 'H1', '', '{}', '{}')");
    run("INSERT INTO memory (kind, ref_id, day, created_at, text, model, embedding) VALUES ('backtest', 1, "
        "'2024-03-01', 0, 't', 'm', x'00')");
    run(fmt::format("INSERT INTO app_kv (k, v) VALUES ('memory.last_indexed_ms', '+{}')", kNow - 14 * kMin));
    row = memory_health_row(shared(), inputs());
    EXPECT_EQ(row.last_ok_ms, kNow - 14 * kMin);
    EXPECT_EQ(row.coverage, "2 waiting to be remembered");
    EXPECT_EQ(row.details, (std::vector<std::string>{row.details[0], "backtest: 1 remembered",
                                                     "companion chat: 1 waiting", "backtest: 1 waiting"}));
    EXPECT_EQ(row.quality, SourceQuality::Partial);
    EXPECT_EQ(row.summary, "2 item(s) still waiting: they're remembered a batch at a time");

    run(fmt::format("UPDATE app_kv SET v = '{}' WHERE k = 'memory.last_indexed_ms'", kNow - 16 * kMin));
    row = memory_health_row(shared(), inputs());
    EXPECT_EQ(row.quality, SourceQuality::Stale);
    EXPECT_EQ(row.summary, "2 item(s) waiting, but nothing was remembered for 16 min");
    for (const char* unreadable : {"1.5", "9223372036854775808", "++5", ""}) {
        run(fmt::format("UPDATE app_kv SET v = '{}' WHERE k = 'memory.last_indexed_ms'", unreadable));
        row = memory_health_row(shared(), inputs());
        EXPECT_FALSE(row.last_ok_ms) << unreadable;
        EXPECT_EQ(row.quality, SourceQuality::Partial) << unreadable;
    }

    auto in = inputs();
    in.memory_model_loaded = false;
    EXPECT_EQ(memory_health_row(shared(), in).summary,
              "The memory model hasn't loaded yet: it loads within a minute to remember 2 waiting item(s)");
    in.memory_model_loading = true;
    in.memory_model_error = "no disk space";
    row = memory_health_row(shared(), in);
    EXPECT_EQ(row.quality, SourceQuality::Unavailable);
    EXPECT_EQ(row.last_error, "no disk space");
    EXPECT_EQ(row.items, 1u);

    // Nothing waiting and the model not loaded: fine.
    run("DELETE FROM companion_messages");
    run("DELETE FROM backtests WHERE id = 2");
    in = inputs();
    in.memory_model_loaded = false;
    EXPECT_EQ(memory_health_row(shared(), in).summary, "Everything is remembered");

    run("DROP TABLE health_alerts");
    EXPECT_EQ(memory_health_row(shared(), inputs()).open, "health");
}

TEST_F(HealthSources, NineRowsInOrder) {
    auto rows = data_health_overview(shared(), inputs());
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"metatrader", "news", "calendar", "earnings", "flows", "sentiment",
                                             "tiingo", "edgar", "memory"}));
    // One unreadable source shows in its own row only.
    run("DROP TABLE research_sec_fetches");
    rows = data_health_overview(shared(), inputs());
    EXPECT_EQ(rows[7].summary.rfind("Couldn't be read: ", 0), 0u);
    EXPECT_NE(rows[6].open, "health");
}

}  // namespace
}  // namespace corvane::market
