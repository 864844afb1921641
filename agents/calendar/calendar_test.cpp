#include "agents/calendar/calendar.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/log/log.hpp"

namespace corvane::calendar {
namespace {

class CalendarTest : public records::testing::HistoryDbTest {
protected:
    void event(std::int64_t at, const char* ccy, const char* title, const char* impact) {
        run(fmt::format("INSERT INTO calendar_events (at_ms, currency, title, impact, forecast, previous, fetched_ms) "
                        "VALUES ({}, '{}', '{}', '{}', '1.0%', '', 0)",
                        at, ccy, title, impact));
    }
    std::vector<std::string> titles(std::int64_t from, std::int64_t to, std::string_view min) {
        std::vector<std::string> out;
        for (const auto& e : calendar_events_between(shared(), from, to, min)) out.push_back(e.title);
        return out;
    }
};

TEST_F(CalendarTest, WindowImpactFloorAndOrder) {
    constexpr std::int64_t h = 3'600'000;
    event(10 * h, "USD", "CPI", "high");
    event(10 * h, "EUR", "PMI", "medium");
    event(10 * h, "EUR", "Bund auction", "low");
    event(10 * h + 1, "JPY", "Bank holiday", "Holiday");
    event(11 * h, "GBP", "GDP", "high");
    using V = std::vector<std::string>;
    // From inclusive, to exclusive; same time ordered by currency, then title.
    EXPECT_EQ(titles(10 * h, 11 * h, ""), (V{"Bund auction", "PMI", "CPI", "Bank holiday"}));
    EXPECT_EQ(titles(10 * h, 11 * h, "medium"), (V{"PMI", "CPI"}));
    EXPECT_EQ(titles(10 * h, 11 * h + 1, "high"), (V{"CPI", "GDP"}));
    EXPECT_EQ(titles(10 * h, 11 * h, "low"), (V{"Bund auction", "PMI", "CPI"}));
    // "High" is no minimum level: nothing is filtered.
    EXPECT_EQ(titles(10 * h, 11 * h, "High").size(), 4u);
    EXPECT_TRUE(titles(11 * h + 1, 10 * h, "").empty());

    auto all = calendar_events_between(shared(), 0, 12 * h, "");
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], (CalendarEvent{10 * h, "EUR", "Bund auction", "low", "1.0%", ""}));
    EXPECT_EQ(calendar_events_json({all[0]}),
              R"([{"at_ms":36000000,"currency":"EUR","title":"Bund auction","impact":"low","forecast":"1.0%","previous":""}])");
    EXPECT_EQ(calendar_events_json({}), "[]");
}

TEST_F(CalendarTest, BrokenTableFailsTheCheckedReadAndEmptiesTheOther) {
    run("DROP TABLE calendar_events; CREATE TABLE calendar_events (at_ms INTEGER)");
    auto checked = calendar_events_between_checked(shared(), 0, 1, "high");
    ASSERT_FALSE(checked.has_value());
    EXPECT_NE(checked.error().message.find("no such column"), std::string::npos) << checked.error().message;
    log::Capture capture;
    EXPECT_TRUE(calendar_events_between(shared(), 0, 1, "high").empty());
    log::flush();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::Level::Warn);
    EXPECT_EQ(lines[0].message.rfind("calendar events could not be read: no such column", 0), 0u) << lines[0].message;
}

TEST_F(CalendarTest, BrokerOffset) {
    EXPECT_FALSE(kv_broker_offset_s(shared()).has_value());
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"-18000", -18000}, {"+7200", 7200}, {"0", 0}, {"7200 ", std::nullopt}, {"+", std::nullopt},
        {"", std::nullopt}, {"1e3", std::nullopt}, {"-", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [stored, want] : cases) {
        run(fmt::format("INSERT OR REPLACE INTO app_kv (k, v) VALUES ('broker_offset_s', '{}')", stored));
        EXPECT_EQ(kv_broker_offset_s(shared()), want) << stored;
        EXPECT_EQ(kv_broker_offset_text(shared()), std::optional<std::string>(stored));
    }
}

}  // namespace
}  // namespace corvane::calendar
