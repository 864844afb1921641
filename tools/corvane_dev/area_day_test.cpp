#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

struct Run {
    int status;
    std::string out, err;
};

Run run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    Dev dev{in, out, err};
    int status = dev_main(dev, args);
    return {status, out.str(), err.str()};
}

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

}  // namespace
}  // namespace corvane::dev
