#include "app/news/news_task.hpp"

#include <atomic>
#include <exception>
#include <thread>

#include "agents/news/reactions.hpp"
#include "core/log/log.hpp"
#include "core/time/app_clock.hpp"

namespace corvane::app {

namespace {
constexpr const char* kLog = "corvane_desktop_lib::news";
}  // namespace

Interval::Interval(AppClock& clock, std::chrono::milliseconds period) : clock_(clock), period_(period) {}

bool Interval::tick(std::stop_token stop) {
    if (!next_) {
        next_ = clock_.steady_now();
    } else {
        *next_ += period_;
    }
    return clock_.wait_until(std::move(stop), *next_);
}

void news_task(const NewsTaskLinks& links, std::stop_token stop) {
    // The reaction loop beside the refresh loop; a panic there ends the task's run like one here.
    std::exception_ptr reaction_panic;
    std::atomic<bool> panicked{false};
    {
        std::stop_source reactions_stop;
        std::stop_callback forward(stop, [&] { reactions_stop.request_stop(); });
        std::jthread reactions([&] {
            try {
                Interval every(*links.clock, kNewsTick);
                while (every.tick(reactions_stop.get_token())) {
                    if (!links.ea_online()) continue;
                    (void)news::reaction_pass(*links.history_db, [&] { return links.clock->now_ms(); },
                                              links.reaction_price);
                }
            } catch (...) {
                reaction_panic = std::current_exception();
                panicked.store(true);
            }
        });
        struct JoinFirst {
            std::stop_source& source;
            std::jthread& thread;
            ~JoinFirst() {
                source.request_stop();
                if (thread.joinable()) thread.join();
            }
        } join{reactions_stop, reactions};

        Interval every(*links.clock, kNewsTick);
        std::optional<std::chrono::steady_clock::time_point> last_start;
        bool warned = false;
        while (!panicked.load() && every.tick(stop)) {
            auto [enabled, poll_minutes] = links.settings();
            if (poll_minutes < 2) {
                if (!warned) LOG_WARN(kLog, "news.poll_minutes {} is below 2; 2 is used", poll_minutes);
                warned = true;
                poll_minutes = 2;
            }
            bool due = !last_start;
            if (last_start) {
                const auto now = links.clock->steady_now();
                const auto elapsed =
                    now < *last_start ? 0 : std::chrono::duration_cast<std::chrono::seconds>(now - *last_start).count();
                due = elapsed >= static_cast<std::int64_t>(poll_minutes) * 60;
            }
            if (due && enabled) {
                last_start = links.clock->steady_now();
                links.refresh();
            }
        }
    }
    if (reaction_panic) std::rethrow_exception(reaction_panic);
}

}  // namespace corvane::app
