#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agents/desk/proposals.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/time/clock.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;

class DevDesk : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("dev_desk_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto db = records::open_history_db(dir / "history.db");
        ASSERT_TRUE(db.has_value()) << db.error().message;
        records::SharedDb shared(std::move(*db));
        desk::NewProposal idea;
        idea.kind = "open";
        idea.symbol = "EURUSD";
        idea.side = "BUY";
        idea.sl_points = 200;
        idea.tp_points = 300;
        idea.valid_minutes = 240;
        auto id = desk::insert_proposal(shared, std::nullopt, idea, "lead", std::nullopt, 1, "v", corvane::now_ms());
        ASSERT_TRUE(id.has_value());
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(DevDesk, PlanThenExecute) {
    auto plan = run({"desk", "plan", dir.string(), "1"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    auto j = parse_json(plan.out);
    ASSERT_TRUE(j.has_value()) << plan.out;
    EXPECT_EQ((*j)["symbol"], "EURUSD");
    EXPECT_EQ((*j)["sl_points"], 200);
    EXPECT_GT((*j)["lots"].get<double>(), 0);

    // The drift check is auto mode's only: without a recorded entry price it refuses.
    auto drift = run({"desk", "plan", dir.string(), "1", "--source", "auto"});
    EXPECT_EQ(drift.status, 1);
    EXPECT_NE(drift.err.find("not sent: the price this idea was made at wasn't recorded"), std::string::npos) << drift.err;

    auto done = run({"desk", "execute", dir.string(), "1", "--by", "user"});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find(R"("status":"executed")"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("sent: BUY|EURUSD|"), std::string::npos) << done.out;

    auto db = records::open_history_db(dir / "history.db");
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM managed_trades")->value_or(0), 1);

    auto again = run({"desk", "execute", dir.string(), "1"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("proposal is no longer pending (expired or already decided)"), std::string::npos);
    EXPECT_EQ(run({"desk", "execute", dir.string(), "x"}).status, 2);
}

}  // namespace
}  // namespace corvane::dev
