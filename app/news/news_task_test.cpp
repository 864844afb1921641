// The task "news" on a moved application clock: refresh at start and after the polling interval,
// reactions inside their windows (also while a refresh runs long), nothing asked while MetaTrader
// is offline.
#include "app/news/news_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "agents/records/test_db.hpp"
#include "app/test_support/process.hpp"
#include "core/time/app_clock.hpp"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

class NewsTaskTest : public records::testing::HistoryDbTest {
protected:
    std::shared_ptr<AppClock> clock = std::make_shared<AppClock>();
    std::atomic<int> ticks{0};
    std::atomic<int> refreshes{0};
    std::atomic<int> quotes{0};
    std::atomic<bool> online{true};
    std::atomic<bool> enabled{true};
    std::atomic<std::uint32_t> poll{10};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool block_second_refresh = false;
    std::stop_source stop;
    std::jthread task;
    std::shared_ptr<records::SharedDb> db_ptr;

    void TearDown() override {
        stop.request_stop();
        try {
            release.set_value();
        } catch (...) {
        }
        if (task.joinable()) task.join();
        HistoryDbTest::TearDown();
    }
    void run_task() {
        db_ptr = std::shared_ptr<records::SharedDb>(&shared(), [](records::SharedDb*) {});
        NewsTaskLinks l;
        l.history_db = db_ptr;
        l.clock = clock;
        l.settings = [this] {
            ++ticks;
            return std::make_pair(enabled.load(), poll.load());
        };
        l.ea_online = [this] { return online.load(); };
        l.reaction_price = [this](const std::string&) -> std::optional<double> {
            ++quotes;
            return 1.25;
        };
        l.refresh = [this] {
            const int n = ++refreshes;
            if (n == 2 && block_second_refresh) released.wait();
        };
        task = std::jthread([this, l] { news_task(l, stop.get_token()); });
    }
    void anchor(std::int64_t item, std::int64_t at_ms) {
        run(fmt::format("INSERT INTO news_reactions (item_id, symbol, horizon, at_ms, price) VALUES ({}, 'EURUSD', '0', "
                        "{}, 1.2)",
                        item, at_ms));
    }
    // Moves the clock and waits for the refresh loop's ticks that fall due (counted before the move,
    // so a tick that runs at once is not waited for twice).
    void advance_and_settle(std::chrono::milliseconds step, int more_ticks) {
        const int target = ticks + more_ticks;
        clock->advance(step);
        ASSERT_TRUE(eventually([&] { return ticks >= target; }, 10s));
    }
};

TEST_F(NewsTaskTest, RefreshesAtStartThenAfterThePollingInterval) {
    run_task();
    ASSERT_TRUE(eventually([&] { return refreshes == 1; }, 10s));
    ASSERT_NO_FATAL_FAILURE(advance_and_settle(9min, 9));
    EXPECT_EQ(refreshes.load(), 1);
    clock->advance(61s);
    ASSERT_TRUE(eventually([&] { return refreshes == 2; }, 10s));
    // Switched off: no refresh however long; a hand-edited 0 reads as 2 minutes.
    enabled = false;
    ASSERT_NO_FATAL_FAILURE(advance_and_settle(30min, 30));
    EXPECT_EQ(refreshes.load(), 2);
    enabled = true;
    poll = 0;
    clock->advance(60s);
    ASSERT_TRUE(eventually([&] { return refreshes == 3; }, 10s));
    ASSERT_NO_FATAL_FAILURE(advance_and_settle(60s, 1));
    EXPECT_EQ(refreshes.load(), 3);
    clock->advance(60s);
    ASSERT_TRUE(eventually([&] { return refreshes == 4; }, 10s));
}

TEST_F(NewsTaskTest, ReactionsLandInsideTheirWindowsAlsoDuringALongRefresh) {
    const std::int64_t a = clock->now_ms();
    anchor(1, a);
    anchor(2, a - 172'800'000);  // exactly 48 hours old: never read
    block_second_refresh = true;
    poll = 2;
    run_task();
    ASSERT_TRUE(eventually([&] { return refreshes == 1; }, 10s));
    // Two minutes on, the second refresh starts and hangs.
    clock->advance(2min);
    ASSERT_TRUE(eventually([&] { return refreshes == 2; }, 10s));
    clock->advance(58min);
    ASSERT_TRUE(eventually([&] { return num("SELECT COUNT(*) FROM news_reactions WHERE horizon = '1h'") == 1; }, 10s));
    const auto at = num("SELECT at_ms FROM news_reactions WHERE horizon = '1h'");
    EXPECT_GE(at, a + 3'600'000);
    EXPECT_LE(at, a + 5'400'000);
    // Past the 4 h window's end without a price: never recorded.
    online = false;
    clock->advance(4h + 61min);
    online = true;
    clock->advance(1min);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(num("SELECT COUNT(*) FROM news_reactions WHERE horizon = '4h'"), 0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM news_reactions WHERE item_id = 2"), 1);
    release.set_value();
}

TEST_F(NewsTaskTest, NoQuoteWhileMetaTraderIsOffline) {
    anchor(1, clock->now_ms());
    online = false;
    run_task();
    ASSERT_TRUE(eventually([&] { return refreshes == 1; }, 10s));
    ASSERT_NO_FATAL_FAILURE(advance_and_settle(61min, 61));
    EXPECT_EQ(quotes.load(), 0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM news_reactions"), 1);
}

}  // namespace
}  // namespace corvane::app
