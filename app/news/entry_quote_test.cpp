// The entry quote's offset rules and the stop room of the minimum lot, as tables.
#include "app/news/entry_quote.hpp"

#include <gtest/gtest.h>

#include "agents/market/bars.hpp"

namespace corvane::app {
namespace {

TEST(EntryQuote, OffsetPriceAndSpread) {
    const std::int64_t now = 1'800'000'000;
    const auto mt = [&](std::int64_t ahead) { return market::format_mt_time(now + ahead) + ":00"; };
    struct Case {
        QuoteFields f;
        std::string side;
        std::optional<std::int64_t> stored;
        std::optional<EntryQuote> want;
        std::optional<std::int64_t> stored_after;
    };
    // format_mt_time has minutes only: the quote times below are whole minutes ahead.
    const std::vector<Case> cases = {
        {{1.1, 1.1002, mt(7320)}, "BUY", std::nullopt, EntryQuote{now + 7200, 1.1002, 0.0002, true}, 7200},
        {{1.1, 1.1002, mt(7800)}, "sell", std::nullopt, EntryQuote{now + 7800, 1.1, 0.0002, false}, std::nullopt},
        {{1.1, 1.1002, mt(7800)}, "Buy", 3600, EntryQuote{now + 3600, 1.1002, 0.0002, false}, std::nullopt},
        {{1.1, 1.1002, mt(54000)}, "", std::nullopt, EntryQuote{now + 54000, 1.1, 0.0002, false}, std::nullopt},
        {{1.1, 1.1002, std::string("soon")}, "x", std::nullopt, EntryQuote{std::nullopt, 1.1, 0.0002, false}, std::nullopt},
        {{1.1, 1.1002, mt(-10800)}, "buy", std::nullopt, EntryQuote{now - 10800, 1.1002, 0.0002, true}, -10800},
        {{0.0, 1.1, mt(0)}, "buy", std::nullopt, std::nullopt, std::nullopt},
        {{1.2, 1.1, mt(0)}, "buy", std::nullopt, std::nullopt, std::nullopt},
        {{1.1, std::nullopt, mt(0)}, "buy", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<std::int64_t> stored_after;
        auto q = entry_quote_from(c.f, c.side, now, [&] { return c.stored; },
                                  [&](std::int64_t o) { stored_after = o; });
        ASSERT_EQ(q.has_value(), c.want.has_value()) << c.f.time.value_or("");
        if (q) {
            EXPECT_EQ(q->broker_time_s, c.want->broker_time_s) << *c.f.time;
            EXPECT_EQ(q->price, c.want->price);
            EXPECT_NEAR(q->spread, c.want->spread, 1e-12);
            EXPECT_EQ(q->offset_measured, c.want->offset_measured);
        }
        EXPECT_EQ(stored_after, c.stored_after) << c.f.time.value_or("");
    }
}

TEST(StopRoom, MinimumLotAndBuffer) {
    engine::SymbolSpec spec;
    spec.point = 0.00001;
    spec.tick_size = 0.00001;
    spec.tick_value = 10;  // 0.01 lot: 0.1 money per point
    spec.lot_min = 0.01;
    spec.lot_max = 100;
    spec.lot_step = 0.01;
    EXPECT_EQ(stop_room(10'000, spec, 1, 0), 1000u);
    EXPECT_EQ(stop_room(10'000, spec, 1, -5), 1000u);  // a negative buffer counts as none
    EXPECT_EQ(stop_room(10'000, spec, 1, 10), 909u);
    EXPECT_EQ(stop_room(0.05, spec, 1, 0), 0u);
    EXPECT_FALSE(stop_room(0, spec, 1, 0));
    EXPECT_FALSE(stop_room(10'000, spec, 0, 0));
    auto broken = spec;
    broken.tick_size = 0;
    EXPECT_FALSE(stop_room(10'000, broken, 1, 0));
}

}  // namespace
}  // namespace corvane::app
