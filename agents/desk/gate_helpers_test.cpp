#include "agents/desk/gate_helpers.hpp"

#include <gtest/gtest.h>

#include <map>

namespace corvane::desk {
namespace {

Proposal idea(std::int64_t id, std::string kind, std::optional<std::int64_t> quality,
              std::optional<double> cost = std::nullopt) {
    Proposal p;
    p.id = id;
    p.kind = std::move(kind);
    p.quality = quality;
    p.cost_pct_r = cost;
    return p;
}

std::vector<std::int64_t> ids(const std::vector<Proposal>& list) {
    std::vector<std::int64_t> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
}

TEST(OrderProposals, Rules) {
    const std::map<std::int64_t, double> keys = {{2, -0.2}, {6, 0.4}, {7, 0.4}};
    int calls = 0;
    ProposalKey key = [&](const Proposal& p) -> std::optional<double> {
        ++calls;
        auto it = keys.find(p.id);
        return it == keys.end() ? std::nullopt : std::optional<double>(it->second);
    };
    const std::vector<Proposal> in = {
        idea(1, "open", 70),              // no key: after the keyed one of equal quality
        idea(2, "open", 70),              // key -0.2
        idea(3, "close", 40),             // closes first, whatever the quality
        idea(4, "open", 90),
        idea(5, "open", std::nullopt),    // no quality counts as -1
        idea(7, "open", 60, 10),          // equal key and quality: lower cost first
        idea(6, "open", 60, 10),          // equal cost: lower id
        idea(8, "open", 60, 5),
    };
    EXPECT_EQ(ids(order_proposals(in, key)), (std::vector<std::int64_t>{3, 4, 2, 1, 6, 7, 8, 5}));
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(ids(order_proposals(in, constant_no_key)), (std::vector<std::int64_t>{3, 4, 1, 2, 8, 6, 7, 5}));
}

TEST(SkipSymbols, Normalise) {
    auto r = normalize_skip_symbols({" eurusd", "GBPUSD", "", "EURUSD"}, {}, {});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<std::string>{"EURUSD", "GBPUSD"}));

    r = normalize_skip_symbols({"GBPUSD"}, {"xauusd"}, {"XAUUSD "});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<std::string>{"GBPUSD", "XAUUSD"}));

    r = normalize_skip_symbols({"GBPUSD"}, {"xauusd", "usdjpy"}, {"XAUUSD"});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "USDJPY isn't one the check suggests skipping now; look at it again");
}

TEST(MergeUnlistedOrders, RiskHeatAndNote) {
    CheckupReport r;
    r.equity = 10'000;
    r.heat_pct = 1.2;
    CheckupPosition listed;
    listed.ticket = 5;
    listed.symbol = "GBPUSD";
    listed.side = "SELL";
    r.positions = {listed};
    const std::vector<SentOrder> orders = {
        {"a", 5, "GBPUSD", "SELL", 0.1, 1, 20.0, true, "done"},         // already listed
        {"b", std::nullopt, " eurusd ", "BUY", 0.2, 2, 50.0, true, "in flight"},
        {"c", std::nullopt, "USDJPY", "BUY", 0.1, 3, std::nullopt, false, "unknown"},
    };
    auto kept = merge_unlisted_orders(r, orders);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, "b");
    EXPECT_EQ(r.heat_pct, 1.7);
    EXPECT_EQ(r.unstopped, 1u);
    ASSERT_EQ(r.positions.size(), 3u);
    EXPECT_EQ(r.positions[1].symbol, "EURUSD");
    EXPECT_EQ(r.positions[1].risk_pct, 0.5);
    EXPECT_EQ(r.positions[1].notes, (std::vector<std::string>{"sent moments ago; MetaTrader hasn't listed it yet"}));
    // GBP short, EUR long, USD: +1 (GBPUSD sell) -1 (EURUSD buy) +1 (USDJPY buy) = +1, JPY short.
    EXPECT_EQ(r.exposure, (std::map<std::string, std::int32_t>{{"EUR", 1}, {"GBP", -1}, {"JPY", -1}, {"USD", 1}}));

    // A stopped order whose risk is unknown makes the open risk unknown.
    CheckupReport u;
    u.heat_pct = 0.4;
    merge_unlisted_orders(u, {{"d", std::nullopt, "EURUSD", "BUY", 0.1, 4, std::nullopt, true, "in flight"}});
    EXPECT_FALSE(u.heat_pct.has_value());
}

TEST(CurrencyDirectionExposure, CountsAndRisk) {
    CheckupPosition a, b, c;
    a.symbol = b.symbol = "EURUSD";
    a.side = b.side = "BUY";
    a.risk_pct = 0.5;
    b.risk_pct = 0.25;
    c.symbol = "USDJPY";
    c.side = "SELL";  // short USD, long JPY; risk unknown
    auto m = currency_direction_exposure({a, b, c});
    EXPECT_EQ(m.at({"EUR", 1}), (Exposure{0.75, 2}));
    EXPECT_EQ(m.at({"USD", -1}), (Exposure{std::nullopt, 3}));
    EXPECT_EQ(m.at({"JPY", 1}), (Exposure{std::nullopt, 1}));
}

}  // namespace
}  // namespace corvane::desk
