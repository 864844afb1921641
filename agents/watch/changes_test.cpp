#include "agents/watch/changes.hpp"

#include <gtest/gtest.h>

namespace corvane::watch {
namespace {

constexpr std::int64_t kAt = 1700000000000;  // 22:13:20 UTC

WatchSnapshot snap() {
    WatchSnapshot s;
    s.at_ms = kAt;
    return s;
}

std::vector<std::string> texts(const std::vector<WatchChange>& v) { return change_texts(v); }

TEST(WatchChanges, FirstLookIsTheOnlyChange) {
    WatchSnapshot cur = snap();
    cur.positions["1"] = {"EURUSD", "BUY", WatchZone::NoStop, {}, {}};
    cur.heat_pct = 9;
    cur.heat_cap_pct = 5;
    auto v = watch_changes(std::nullopt, cur, {});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].text, "First look: nothing is saved from an earlier one.");
    EXPECT_EQ(v[0].text.size(), 49u);
    EXPECT_EQ(v[0].reach, Reach::Notice);
    EXPECT_EQ(v[0].kind, ChangeKind::FirstLook);
}

TEST(WatchChanges, TechnicalScores) {
    struct Case {
        const char* name;
        bool maps;
        std::optional<std::string> before_backed, after_backed;
        std::int32_t before, after;
        const char* before_reading;
        const char* after_reading;
        const char* text;  // nullptr: no change
    };
    const Case cases[] = {
        {"move 8, same reading", false, {}, {}, 10, 18, "up", "up", nullptr},
        {"move 8, new reading", false, {}, {}, 10, 18, "up", "strong up", "EURUSD: technical score +10 (up) -> +18 (strong up)."},
        {"move 7, new reading", false, {}, {}, 10, 3, "up", "flat", nullptr},
        {"backing unchanged", true, "BUY", "BUY", -40, 40, "down", "up", nullptr},
        {"backing appears", true, {}, "BUY", 5, 5, "flat", "flat",
         "EURUSD: nothing backed -> BUY backed (technical score +5 (flat) -> +5 (flat))."},
        {"backing appears, small move, new reading", true, {}, "BUY", 5, 9, "flat", "up", nullptr},
        {"not measured", true, "?", "SELL", 0, -20, "flat", "down",
         "EURUSD: not measured -> SELL backed (technical score +0 (flat) -> -20 (down))."},
    };
    for (const auto& c : cases) {
        WatchSnapshot base = snap(), cur = snap();
        base.scores["EURUSD"] = {c.before, c.before_reading};
        cur.scores["EURUSD"] = {c.after, c.after_reading};
        if (c.maps) {
            base.backed.emplace();
            cur.backed.emplace();
            if (c.before_backed) (*base.backed)["EURUSD.m"] = *c.before_backed;
            if (c.after_backed) (*cur.backed)["EURUSD"] = *c.after_backed;
        }
        auto v = watch_changes(base, cur, {});
        if (!c.text) {
            EXPECT_TRUE(v.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(v.size(), 1u) << c.name;
        EXPECT_EQ(v[0].text, c.text) << c.name;
        EXPECT_EQ(v[0].reach, Reach::Background) << c.name;
    }
    // A new symbol on the watch: watched reach, and skipped with a backing map that does not name it.
    WatchSnapshot base = snap(), cur = snap();
    cur.scores["gbpusd"] = {-12, "down"};
    cur.pending = {{1, "open", "GBPUSD.x", false}};
    auto v = watch_changes(base, cur, {});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].text, "gbpusd: now watched, technical score -12 (down).");
    EXPECT_EQ(v[0].reach, Reach::Watched);
    cur.pending.clear();
    cur.backed.emplace();
    EXPECT_TRUE(watch_changes(base, cur, {}).empty());
}

TEST(WatchChanges, Positions) {
    WatchSnapshot base = snap(), cur = snap();
    base.positions["1"] = {"EURUSD", "BUY", WatchZone::Normal, 0.5, 99};
    base.positions["2"] = {"GBPUSD", "SELL", WatchZone::NearStop, -0.8, {}};
    base.positions["3"] = {"USDJPY", "BUY", WatchZone::Normal, {}, {}};
    base.positions["4"] = {"AUDUSD", "BUY", WatchZone::Normal, {}, {}};
    base.positions["5"] = {"NZDUSD", "BUY", WatchZone::NearTarget, {}, {}};
    cur.positions["1"] = {"EURUSD", "BUY", WatchZone::PastOneR, 1.004, 99};
    cur.positions["2"] = {"GBPUSD", "SELL", WatchZone::NoStop, {}, {}};
    cur.positions["5"] = {"NZDUSD", "BUY", WatchZone::Normal, {}, {}};
    cur.positions["6"] = {"EURJPY", "BUY", WatchZone::NoStop, {}, {}};
    cur.positions["7"] = {"EURGBP", "SELL", WatchZone::Normal, {}, {}};
    WatchContext ctx;
    ctx.app_tickets = {"4", "7"};
    auto v = watch_changes(base, cur, ctx);
    EXPECT_EQ(texts(v), (std::vector<std::string>{
                            "Position #1 BUY EURUSD is past +1R (+1.00R).",
                            "Position #2 SELL GBPUSD is without a stop loss.",
                            "New position #6 BUY EURJPY, without a stop loss.",
                            "Position #3 BUY USDJPY was closed.",
                        }));
    EXPECT_EQ(v[3].kind, ChangeKind::PositionClosed);
    EXPECT_EQ(v[3].reach, Reach::Background);
    ctx.manage_mode = 2;
    ctx.desk_magic = 99;
    EXPECT_EQ(watch_changes(base, cur, ctx).size(), 3u);  // the manager handles the desk's +1R
}

TEST(WatchChanges, PositionsTheAppPlaced) {
    WatchSnapshot base = snap(), cur = snap();
    cur.positions["8"] = {"EURUSD.m", "BUY", WatchZone::Normal, {}, {}};
    WatchContext ctx;
    ctx.app_tickets = {"8"};
    EXPECT_TRUE(watch_changes(base, cur, ctx).empty());

    struct Close {
        std::int64_t ago_ms;
        const char* age;
    };
    for (const Close& c : {Close{90'000, "1 min ago"}, Close{3 * 3'600'000 + 59 * 60'000, "3 h ago"},
                           Close{7'200'000, "2 h ago"}}) {
        ctx.app_closes = {{"EURUSD", kAt - 20 * 3'600'000}, {"eurusd", kAt - c.ago_ms}, {"GBPUSD", kAt}};
        auto v = watch_changes(base, cur, ctx);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].text, std::string("New position #8 BUY EURUSD.m placed by the app itself (auto mode), on a symbol "
                                         "you closed a position on ") + c.age + ".");
        EXPECT_EQ(v[0].reach, Reach::Watched);
    }

    ctx.releases = {{"USD", kAt + 3'600'000, "NFP"}, {"EUR", kAt + 1'800'000, "CPI\nflash"}, {"JPY", kAt + 60'000, "BoJ"}};
    auto v = watch_changes(base, cur, ctx);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].text,
              "New position #8 BUY EURUSD.m placed by the app itself (auto mode), with a high-impact release due: EUR "
              "CPI flash at 22:43 UTC (in 30 min). Decide whether it should be held through it.");
}

TEST(WatchChanges, OrdersBriefReleasesAndRisk) {
    WatchSnapshot base = snap(), cur = snap();
    base.orders = {"a", "b"};
    cur.orders = {"b", "c", "c"};
    cur.brief_day = "2023-11-14";
    cur.positions["1"] = {"EURUSD", "BUY", WatchZone::Normal, {}, {}};
    base.positions = cur.positions;
    cur.events_soon = {{kAt + 600'000, "USD Non-Farm Payrolls"}, {kAt + 600'000, "EUR-zone GDP"}, {kAt, "GBP CPI"}};
    base.events_soon = {{kAt, "GBP CPI"}};
    cur.heat_pct = 6.04;
    cur.heat_cap_pct = 2.5;
    auto v = watch_changes(base, cur, {});
    EXPECT_EQ(texts(v), (std::vector<std::string>{
                            "Pending orders changed (2 new, 1 filled or cancelled).",
                            "Today's morning brief is ready.",
                            "High-impact release coming: USD Non-Farm Payrolls at 22:23 UTC (in 10 min).",
                            "Open risk is 6.0% of equity, above the 2.5% cap: if every stop is hit the loss is bigger "
                            "than planned.",
                        }));
    base.heat_pct = 3;
    base.heat_cap_pct = 2.5;
    base.brief_day = cur.brief_day;
    EXPECT_EQ(watch_changes(base, cur, {}).size(), 2u);  // still over the cap, same brief
}

TEST(WatchChanges, NewsGroups) {
    WatchSnapshot base = snap(), cur = snap();
    cur.positions["1"] = {"EURUSD", "BUY", WatchZone::Normal, {}, {}};
    cur.pending = {{2, "open", "AUDCAD", false}};
    base.positions = cur.positions;
    base.news_high = {{1, "old"}};
    cur.news_high = {{1, "old"}, {10, "a"}, {11, "b"}, {12, "c"}, {13, "d\ne"}, {14, "idea only"}, {15, "oil"}, {16, "none"}};
    cur.news_symbols = {{1, {"EURUSD"}}, {10, {"EURUSD"}}, {11, {"USDJPY"}}, {12, {"EURUSD"}}, {13, {"EURUSD"}},
                        {14, {"AUDCAD"}}, {15, {"UK100"}}, {16, {}}};
    cur.news_urgent = {14};
    auto v = watch_changes(base, cur, {});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].text, "High-impact news: \"a\"; \"b\"; \"c\".");
    EXPECT_EQ(v[0].symbols, (std::vector<std::string>{"EUR", "USD", "AUD", "CAD"}));
    EXPECT_FALSE(v[0].urgent);  // the urgent item touches only an idea
    EXPECT_EQ(v[0].reach, Reach::Watched);
    EXPECT_EQ(v[1].kind, ChangeKind::News);
    EXPECT_EQ(v[1].reach, Reach::Background);
    EXPECT_EQ(v[1].text, "High-impact news: \"oil\".");

    cur.news_urgent = {11};
    EXPECT_TRUE(watch_changes(base, cur, {})[0].urgent);
    // With a backing map that names none of the item's symbols, the background item is passed over.
    cur.backed = std::map<std::string, std::string>{{"GBPUSD", "BUY"}};
    EXPECT_EQ(watch_changes(base, cur, {}).size(), 1u);
}

TEST(WatchChanges, FreshChangesAndHelpers) {
    std::vector<WatchChange> v = {
        {"news 1", {"EUR", "USD"}, false, Reach::Watched, ChangeKind::News},
        {"news 2", {"EUR"}, true, Reach::Watched, ChangeKind::News},
        {"position", {}, false, Reach::MustSee, ChangeKind::Position},
        {"news 3", {"JPY"}, false, Reach::Watched, ChangeKind::News},
    };
    const std::int64_t now = 100'000'000;
    std::map<std::string, std::int64_t> told = {{"EUR", now - 1000}, {"USD", now - 10'800'000}, {"JPY", now - 5}};
    EXPECT_EQ(texts(fresh_changes(v, told, now)), (std::vector<std::string>{"news 1", "news 2", "position"}));
    told["USD"] = now - 10'799'999;
    EXPECT_EQ(texts(fresh_changes(v, told, now)), (std::vector<std::string>{"news 2", "position"}));
    EXPECT_EQ(fresh_changes(v, {}, now).size(), 4u);
    EXPECT_EQ(news_change_keys(v), (std::vector<std::string>{"EUR", "USD", "JPY"}));

    EXPECT_TRUE(symbol_match("eurusd.m", "EURUSDX"));
    EXPECT_TRUE(symbol_match("US500", "us500"));
    EXPECT_FALSE(symbol_match("US500", "US5000"));
    EXPECT_FALSE(symbol_match(".", "."));
}

}  // namespace
}  // namespace corvane::watch
