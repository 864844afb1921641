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

}  // namespace
}  // namespace corvane::desk
