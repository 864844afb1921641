#include "agents/backtest/walk_forward/list.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/backtest/walk_forward/records.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::backtest {
namespace {

class WfListTest : public records::testing::HistoryDbTest {
protected:
    // A walk-forward row with the statement its writer uses; no holdout when from_t is absent.
    std::int64_t add_wf(std::string_view tf, const std::string& result, std::optional<std::int64_t> from_t,
                        std::optional<std::int64_t> to_t, std::string_view symbol = "EURUSD") {
        auto g = shared().lock();
        auto st = g->prepare("INSERT INTO walk_forwards (created_ms, name, symbol, tf, spec, result, holdout, "
                             "holdout_from_t, holdout_to_t, sim_version, data_hash) VALUES (?1, 'wf', ?2, ?3, '{}', ?4, "
                             "NULL, ?5, ?6, 2, 'h')");
        EXPECT_TRUE(st.has_value());
        st->bind(1, std::int64_t{1000}).bind(2, symbol).bind(3, tf).bind(4, result).bind(5, from_t).bind(6, to_t);
        EXPECT_TRUE(st->run().has_value());
        return g->last_insert_rowid();
    }
    void view(std::string_view kind, std::int64_t id, std::string_view symbol, std::string_view tf, std::int64_t from_t,
              std::int64_t to_t, std::int64_t at) {
        auto g = shared().lock();
        auto r = g->run("INSERT INTO holdout_views (kind, wf_id, symbol, tf, from_t, to_t, viewed_ms) VALUES (?1, ?2, ?3, "
                        "?4, ?5, ?6, ?7)",
                        kind, id, symbol, tf, from_t, to_t, at);
        ASSERT_TRUE(r.has_value()) << r.error().message;
    }
    HoldoutState wf_state(std::int64_t id) {
        auto g = shared().lock();
        auto s = wf_holdout_state(g.db(), id);
        EXPECT_TRUE(s.has_value()) << s.error().message;
        return s.value_or(HoldoutState{});
    }
};

TEST_F(WfListTest, ViewsFirstLookAndOverlaps) {
    const std::int64_t a = add_wf("H1", "{}", 1000, 2000);
    EXPECT_EQ(wf_state(a), (HoldoutState{true, "1970.01.01 00:16", "1970.01.01 00:33", 0, std::nullopt, {}, {}}));
    view("walk_forward", a, "EURUSD", "H1", 1000, 2000, 500);
    EXPECT_EQ(wf_state(a).views, 1u);
    EXPECT_EQ(wf_state(a).first_viewed_ms, 500);
    view("walk_forward", a, "EURUSD", "H1", 1000, 2000, 900);
    EXPECT_EQ(wf_state(a).views, 2u);
    EXPECT_EQ(wf_state(a).first_viewed_ms, 500);
    EXPECT_TRUE(wf_state(a).seen_elsewhere.empty());  // its own looks never count as elsewhere

    const std::int64_t touching = add_wf("H1", "{}", 2000, 3000);
    view("walk_forward", touching, "EURUSD", "H1", 2000, 3000, 100);
    const std::int64_t other_tf = add_wf("H4", "{}", 1000, 2000);
    view("walk_forward", other_tf, "EURUSD", "H4", 1000, 2000, 100);
    const std::int64_t late = add_wf("H1", "{}", 1999, 2500);
    view("walk_forward", late, "EURUSD", "H1", 1999, 2500, 800);
    const std::int64_t early = add_wf("H1", "{}", 500, 1001);
    view("walk_forward", early, "EURUSD", "H1", 500, 1001, 300);
    view("portfolio", 77, "EURUSD", "H1", 1500, 1600, 700);
    auto s = wf_state(a);
    EXPECT_EQ(s.seen_elsewhere, (std::vector<std::pair<std::int64_t, std::int64_t>>{{early, 300}, {77, 700}, {late, 800}}));
    EXPECT_EQ(s.elsewhere, (std::vector<std::string>{fmt::format("walk-forward #{}", early), "portfolio walk-forward #77",
                                                     fmt::format("walk-forward #{}", late)}));

    // No holdout, or no row: the not-reserved state, whatever looks exist on the market.
    const std::int64_t none = add_wf("H1", "{}", std::nullopt, std::nullopt);
    EXPECT_EQ(wf_state(none), HoldoutState{});
    EXPECT_EQ(wf_state(4242), HoldoutState{});
    EXPECT_EQ(holdout_state_json(HoldoutState{}),
              R"({"reserved":false,"from":"","to":"","views":0,"first_viewed_ms":null,"seen_elsewhere":[],"elsewhere":[]})");
}

TEST_F(WfListTest, PortfolioAccountAcrossSymbols) {
    // A portfolio of three markets looked at twice: six rows, two views.
    for (std::int64_t at : {100, 200})
        for (const char* sym : {"EURUSD", "GBPUSD", "USDJPY"}) view("portfolio", 5, sym, "H1", 1000, 2000, at);
    // Another portfolio seen through two of those markets, at different first looks.
    view("portfolio", 9, "EURUSD", "H1", 1500, 2500, 400);
    view("portfolio", 9, "GBPUSD", "H1", 1500, 2500, 350);
    view("walk_forward", 5, "GBPUSD", "H1", 1500, 2500, 380);  // same id, another kind: another experiment
    {
        auto g = shared().lock();
        auto s = holdout_state(g.db(), "portfolio", 5, {"EURUSD", "GBPUSD", "USDJPY"}, "H1", 1000, 2000);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->views, 2u);
        EXPECT_EQ(s->first_viewed_ms, 100);
        EXPECT_EQ(s->seen_elsewhere, (std::vector<std::pair<std::int64_t, std::int64_t>>{{9, 350}, {5, 380}}));
        EXPECT_EQ(s->elsewhere, (std::vector<std::string>{"portfolio walk-forward #9", "walk-forward #5"}));
    }
    // Seven rows over two symbols: an integer division.
    view("portfolio", 5, "EURUSD", "H1", 1000, 2000, 300);
    auto g = shared().lock();
    auto odd = holdout_state(g.db(), "portfolio", 5, {"EURUSD", "GBPUSD"}, "H1", 1000, 2000);
    EXPECT_EQ(odd->views, 3u);
    auto no_symbols = holdout_state(g.db(), "portfolio", 5, {}, "H1", 1000, 2000);
    EXPECT_EQ(no_symbols->views, 7u);
}

TEST_F(WfListTest, ListNewestFirstWithLimitAndUnreadableResults) {
    WfResult r;
    r.spec.objective = "net_r";
    r.spec.windows = 6;
    r.oos = {5, 60, 0.3, 1.5, 1.8};
    r.sim_version = 2;
    r.data_hash = "h";
    const std::string good = write_wf_result(r);
    for (int i = 0; i < 150; ++i) add_wf("H1", i % 50 == 0 ? R"({"spec":{},"windows":"x"})" : good, std::nullopt, std::nullopt);
    auto g = shared().lock();
    auto list = list_walk_forwards(g.db(), 100);
    ASSERT_TRUE(list.has_value()) << list.error().message;
    ASSERT_EQ(list->size(), 100u);
    EXPECT_EQ(list->front().id, 150);
    EXPECT_EQ(list->back().id, 51);
    const auto& ok = (*list)[0];
    EXPECT_EQ(ok.objective, "net_r");
    EXPECT_EQ(ok.windows, 6u);
    EXPECT_EQ(ok.oos.trades, 5u);
    EXPECT_EQ(ok.data.state, "none");
    const auto& bad = (*list)[49];  // id 101
    ASSERT_EQ(bad.id, 101);
    EXPECT_EQ(bad.objective, "");
    EXPECT_EQ(bad.windows, 0u);
    EXPECT_EQ(bad.oos, backtest_model::SideStats{});
    EXPECT_EQ(bad.name, "wf");
}

TEST_F(WfListTest, ADatabaseErrorEndsTheList) {
    add_wf("H1", "{}", 1, 2);
    run("DROP TABLE holdout_views");
    auto g = shared().lock();
    auto list = list_walk_forwards(g.db(), 100);
    ASSERT_FALSE(list.has_value());
    EXPECT_NE(list.error().message.find("holdout_views"), std::string::npos) << list.error().message;
}

}  // namespace
}  // namespace corvane::backtest
