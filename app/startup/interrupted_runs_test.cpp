// The interrupted-runs fix-up of the start-up on a real history.db: the count, the one warning
// line, and silence when there is nothing to mark or the marking fails.
#include "app/startup/interrupted_runs.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/log/log.hpp"

namespace {

using corvane::app::startup::report_interrupted_runs;

class InterruptedRuns : public corvane::records::testing::HistoryDbTest {};

TEST_F(InterruptedRuns, MarksAndWarnsOnlyWhenSomethingWasLeftRunning) {
    run("INSERT INTO briefs (created_at, day, status, trigger, provider, symbols) VALUES"
        " (1, 'd', 'running', 'schedule', 'p', '[]'), (2, 'd', 'running', 'manual', 'p', '[]');"
        "INSERT INTO reviews (created_at, period_start_ms, status, provider) VALUES (1, 0, 'running', 'p')");
    {
        corvane::log::Capture capture;
        EXPECT_EQ(report_interrupted_runs(shared(), 1000), 3);
        corvane::log::flush();
        EXPECT_TRUE(capture.contains("WARN corvane_desktop_lib::setup: 3 interrupted agent run(s) marked failed"))
            << capture.text();
    }
    {
        corvane::log::Capture capture;
        EXPECT_EQ(report_interrupted_runs(shared(), 2000), 0);
        run("DROP TABLE reviews");
        EXPECT_EQ(report_interrupted_runs(shared(), 3000), 0);
        corvane::log::flush();
        EXPECT_FALSE(capture.contains("interrupted agent run")) << capture.text();
    }
}

TEST_F(InterruptedRuns, ProposalsLeftExecutingEndFailed) {
    run("INSERT INTO proposals (created_at, kind, symbol, side, ticket, confidence, rationale, expires_at, status) "
        "VALUES (1, 'modify', 'EURUSD', '', 44, 'low', '', 9, 'executing'), "
        "(1, 'open', 'EURUSD', 'BUY', 0, 'low', '', 9, 'pending')");
    corvane::log::Capture capture;
    EXPECT_EQ(corvane::app::startup::report_interrupted_executions(shared(), 1000), 1);
    corvane::log::flush();
    EXPECT_TRUE(capture.contains("1 proposal(s) left executing by the previous run marked failed")) << capture.text();
    auto g = shared().lock();
    EXPECT_EQ(g->query_text("SELECT group_concat(status, ',') FROM proposals")->value_or(""), "failed,pending");
}

}  // namespace
