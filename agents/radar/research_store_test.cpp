#include "agents/radar/research_store.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::radar {
namespace {

class ResearchRemoval : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("PRAGMA foreign_keys = OFF");
    }
    std::string text(const std::string& sql) {
        auto g = shared().lock();
        auto v = g->query_text(sql);
        return v && *v ? **v : "none";
    }
    // A row with the given columns; every other required column without a default gets 0 or ''.
    void insert(const std::string& table, std::vector<std::pair<std::string, std::string>> values) {
        std::vector<std::pair<std::string, std::string>> cols;
        {
            auto g = shared().lock();
            auto st = g->prepare("SELECT name, type, \"notnull\", dflt_value IS NOT NULL, pk FROM pragma_table_info(?1)");
            ASSERT_TRUE(st);
            st->bind(1, table);
            while (st->step().value_or(false)) {
                const auto name = st->text(0);
                bool given = false;
                for (const auto& v : values) given = given || v.first == name;
                if (!given && st->int64(2) == 1 && st->int64(3) == 0 && st->int64(4) == 0)
                    cols.emplace_back(name, st->text(1).find("INT") != std::string::npos ? "0" : "''");
            }
        }
        for (auto& v : values) cols.push_back(std::move(v));
        std::string names, vals;
        for (const auto& [n, v] : cols) {
            names += (names.empty() ? "" : ", ") + n;
            vals += (vals.empty() ? "" : ", ") + v;
        }
        run(fmt::format("INSERT INTO {} ({}) VALUES ({})", table, names, vals));
    }
    void seed() {
        run("INSERT INTO research_series (instrument_id, interval, source, basis, session, currency, fetched_ms) "
            "VALUES (1, 'd', 't', 'b', 's', 'USD', 5)");
        insert("research_instruments", {{"id", "1"}, {"ticker", "'AAPL'"}, {"sector", "'Tech'"},
                                        {"source_meta", "'{\"x\":1}'"}});
    }
};

TEST_F(ResearchRemoval, RemovesProviderDataAndKeepsTheTradersWork) {
    seed();
    insert("research_revisions", {{"instrument_id", "1"}, {"kind", "'sec_restatement'"}});
    insert("research_revisions", {{"instrument_id", "1"}, {"kind", "'price'"}});
    ASSERT_TRUE(remove_research_provider_data(shared(), 100));
    EXPECT_EQ(num("SELECT COUNT(*) FROM research_series"), 0);
    EXPECT_EQ(text("SELECT group_concat(kind) FROM research_revisions"), "sec_restatement");
    EXPECT_EQ(text("SELECT ticker || '|' || COALESCE(sector, 'null') || '|' || source_meta FROM research_instruments"),
              "AAPL|null|{}");
    // No setup was monitored: no note, but the counter moves.
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'radar.research.stopped'"), "none");
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'inbox.research_gen'"), "1");
}

TEST_F(ResearchRemoval, EvidenceEventsAndScansAreMarkedOnce) {
    insert("radar_candidates", {{"id", "1"}, {"event_key", "'a'"}, {"source", "'research'"}, {"instrument_id", "1"},
                                {"session_date", "'2024-03-01'"}, {"evidence", "'{\"x\":1}'"},
                                {"still_matching", "1"}, {"reassess_note", "'n'"}});
    insert("radar_candidates", {{"id", "2"}, {"event_key", "'b'"}, {"source", "'broker'"}, {"account_id", "1"}, {"evidence", "'{\"x\":2}'"}});
    insert("radar_candidate_events", {{"id", "1"}, {"candidate_id", "1"}, {"kind", "'reassessed'"},
                                      {"detail", "'{\"scan_id\":4,\"session_date\":\"2024-03-01\",\"bars\":[1]}'"}});
    insert("radar_candidate_events", {{"id", "2"}, {"candidate_id", "1"}, {"kind", "'dismissed'"}, {"detail", "'{\"a\":1}'"}});
    insert("radar_candidate_events", {{"id", "3"}, {"candidate_id", "2"}, {"kind", "'reassessed'"}, {"detail", "'{\"a\":1}'"}});
    insert("radar_scans", {{"id", "1"}, {"source", "'research'"}, {"summary", "'{\"total\":9,\"found\":2}'"}});
    insert("research_thesis_revisions", {{"id", "1"}, {"snapshot_id", "12"}});
    ASSERT_TRUE(remove_research_provider_data(shared(), 100));
    EXPECT_EQ(text("SELECT evidence || '|' || evidence_removed_ms || '|' || COALESCE(still_matching, 'null') FROM "
                   "radar_candidates WHERE id = 1"),
              "null|100|null");
    EXPECT_EQ(text("SELECT evidence FROM radar_candidates WHERE id = 2"), "{\"x\":2}");
    EXPECT_EQ(text("SELECT group_concat(detail, ' ') FROM radar_candidate_events ORDER BY id"),
              "{\"provider_data_removed\":true,\"scan_id\":4,\"session_date\":\"2024-03-01\"} {\"a\":1} {\"a\":1}");
    EXPECT_EQ(text("SELECT summary FROM radar_scans"), "{\"removed_ms\":100,\"total\":9,\"required_sessions\":0}");
    EXPECT_EQ(text("SELECT evidence_removed_ms || '|' || COALESCE(snapshot_id, 'null') FROM research_thesis_revisions"),
              "100|null");
    // Marked once: a second removal leaves the scan and the event as they are.
    ASSERT_TRUE(remove_research_provider_data(shared(), 300));
    EXPECT_EQ(text("SELECT summary FROM radar_scans"), "{\"removed_ms\":100,\"total\":9,\"required_sessions\":0}");
    EXPECT_EQ(text("SELECT evidence_removed_ms FROM research_thesis_revisions"), "100");
}

TEST_F(ResearchRemoval, StoppedSetupsAreAddedToTheNote) {
    run("INSERT INTO radar_setups (id, created_ms, updated_ms, monitor_enabled, source) VALUES "
        "(5, 0, 0, 1, 'research'), (7, 0, 0, 1, 'research'), (8, 0, 0, 1, 'broker')");
    run(R"(INSERT INTO app_kv (k, v) VALUES ('radar.research.stopped', '{"at_ms":1,"reason":"r","setup_ids":[3,5]}'))");
    run("INSERT INTO app_kv (k, v) VALUES ('inbox.research_gen', 'many')");
    ASSERT_TRUE(remove_research_provider_data(shared(), 200));
    auto note = read_monitoring_stopped(text("SELECT v FROM app_kv WHERE k = 'radar.research.stopped'"));
    ASSERT_TRUE(note) << note.error().message;
    EXPECT_EQ(note->setup_ids, (std::vector<std::int64_t>{3, 5, 7}));
    EXPECT_EQ(note->at_ms, 200);
    EXPECT_EQ(note->reason, kMonitoringStoppedReason);
    EXPECT_EQ(text("SELECT group_concat(id || ':' || monitor_enabled || ':' || updated_ms) FROM radar_setups"),
              "5:0:200,7:0:200,8:1:0");
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'inbox.research_gen'"), "1");

    // A second removal stops nothing new and keeps the note; the counter still moves.
    ASSERT_TRUE(remove_research_provider_data(shared(), 300));
    EXPECT_EQ(read_monitoring_stopped(text("SELECT v FROM app_kv WHERE k = 'radar.research.stopped'"))->at_ms, 200);
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'inbox.research_gen'"), "2");
}

TEST_F(ResearchRemoval, AFailurePartWayLeavesEverythingAsItWas) {
    seed();
    run("INSERT INTO radar_setups (id, created_ms, updated_ms, monitor_enabled, source) VALUES (5, 0, 0, 1, 'research')");
    run("CREATE TRIGGER refuse_gen BEFORE INSERT ON app_kv WHEN NEW.k = 'inbox.research_gen' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = remove_research_provider_data(shared(), 100);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("refused"), std::string::npos);
    EXPECT_EQ(num("SELECT COUNT(*) FROM research_series"), 1);
    EXPECT_EQ(text("SELECT sector FROM research_instruments"), "Tech");
    EXPECT_EQ(num("SELECT monitor_enabled FROM radar_setups"), 1);
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'radar.research.stopped'"), "none");
}

TEST_F(ResearchRemoval, KeyStatusAndCounter) {
    ASSERT_TRUE(set_research_key_status(shared(), "invalid", 42));
    EXPECT_EQ(text("SELECT key_status || '|' || key_checked_ms FROM research_config"), "invalid|42");
    run("INSERT INTO app_kv (k, v) VALUES ('inbox.research_gen', '+41')");
    auto g = shared().lock();
    EXPECT_EQ(bump_research_gen(g.db()).value_or(0), 42);
}

}  // namespace
}  // namespace corvane::radar
