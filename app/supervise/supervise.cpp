#include "app/supervise/supervise.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::app {
namespace {

constexpr const char* kTarget = "corvane_desktop_lib::supervise";
constexpr std::size_t kGiveUpCount = 5;
constexpr auto kWindow = std::chrono::seconds(3600);
constexpr auto kShortRun = std::chrono::seconds(600);

}  // namespace

TaskHealth& TaskHealthTable::find_or_add(std::string_view name) {
    auto it = std::lower_bound(records_.begin(), records_.end(), name,
                               [](const TaskHealth& h, std::string_view n) { return h.name < n; });
    if (it != records_.end() && it->name == name) return *it;
    TaskHealth fresh;
    fresh.name = std::string(name);
    return *records_.insert(it, std::move(fresh));
}

void TaskHealthTable::register_task(std::string_view name) {
    std::lock_guard lock(mutex_);
    find_or_add(name);
}

void TaskHealthTable::record_panic(std::string_view name, std::string_view message, std::int64_t wall_ms,
                                   bool gave_up) {
    std::lock_guard lock(mutex_);
    auto& h = find_or_add(name);
    if (!gave_up) h.restarts += 1;
    h.last_error = std::string(text::truncate_chars(message, 300));
    h.last_panic_ms = std::max<std::int64_t>(wall_ms, 0);
    h.gave_up = gave_up;
}

void TaskHealthTable::record_one_shot_panic(std::string_view name, std::string_view message, std::int64_t wall_ms) {
    std::lock_guard lock(mutex_);
    auto& h = find_or_add(name);
    h.restarts += 1;
    h.last_error = std::string(text::truncate_chars(message, 300));
    h.last_panic_ms = std::max<std::int64_t>(wall_ms, 0);
}

std::vector<TaskHealth> TaskHealthTable::snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<TaskHealth> out;
    for (const auto& h : records_)
        if (h.restarts > 0 || h.gave_up) out.push_back(h);
    return out;
}

std::vector<TaskHealth> TaskHealthTable::all() const {
    std::lock_guard lock(mutex_);
    return records_;
}

TaskHealthTable& task_health() {
    static TaskHealthTable table;
    return table;
}

std::string panic_payload_text(std::exception_ptr payload) {
    if (!payload) return "a panic without a message";
    try {
        std::rethrow_exception(payload);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s ? s : "a panic without a message";
    } catch (...) {
        return "a panic without a message";
    }
}

PanicTracker::Decision PanicTracker::on_panic(std::chrono::steady_clock::time_point now,
                                              std::chrono::steady_clock::time_point run_start,
                                              std::chrono::nanoseconds base) {
    recent_.push_back(now);
    while (!recent_.empty() && now - recent_.front() > kWindow) recent_.pop_front();

    // A run of 600 s or more starts a new streak at 1; a shorter one lengthens it.
    if (now - run_start < kShortRun) {
        if (streak_ < UINT32_MAX) streak_ += 1;
    } else {
        streak_ = 1;
    }

    Decision d;
    d.count = recent_.size();
    d.give_up = d.count >= kGiveUpCount;
    if (!d.give_up) {
        std::uint32_t e = std::min<std::uint32_t>(streak_ == 0 ? 0 : streak_ - 1, 16);
        double m = std::min(5.0 * std::pow(2.0, e), 300.0);
        double seconds = std::chrono::duration<double>(base).count() / 5.0 * m;
        d.delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    }
    return d;
}

namespace {

class RealWaiter final : public Waiter {
public:
    bool wait_for(std::stop_token stop, std::chrono::nanoseconds d) override {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
    }
};

}  // namespace

std::shared_ptr<Waiter> real_waiter() {
    static auto w = std::make_shared<RealWaiter>();
    return w;
}

std::string task_gave_up_title(std::string_view name) { return fmt::format("A background task stopped: {}", name); }

std::string task_gave_up_body(std::string_view message) {
    return fmt::format(
        "It failed {} times within an hour and is no longer restarted ({}). Restart the app; if it happens again, "
        "send a report from Help \u2192 Health checks. Your positions and their stops stay with your broker.",
        kGiveUpCount, text::truncate_chars(message, 160));
}

Supervisor::Supervisor() : Supervisor(Options{}) {}

Supervisor::Supervisor(Options options) : options_(std::move(options)) {
    if (!options_.clock) options_.clock = system_clock();
    if (!options_.waiter) options_.waiter = real_waiter();
    if (!options_.health) options_.health = &task_health();
}

Supervisor::~Supervisor() { stop_all(); }

void Supervisor::set_gave_up_alert(GaveUpAlert alert) {
    std::lock_guard lock(mutex_);
    options_.on_gave_up = std::move(alert);
}

void Supervisor::spawn_supervised(std::string name, std::chrono::milliseconds base, TaskBody body) {
    options_.health->register_task(name);
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, name = std::move(name), base, body = std::move(body)](std::stop_token stop) mutable {
        supervise(stop, std::move(name), base, std::move(body));
    });
}

void Supervisor::stop_all() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.request_stop();
    threads.clear();  // joins
}

void Supervisor::supervise(std::stop_token stop, std::string name, std::chrono::milliseconds base, TaskBody body) {
    PanicTracker tracker;
    TaskContext ctx{stop, options_.waiter.get()};
    for (;;) {
        auto run_start = options_.clock->steady_now();
        std::exception_ptr panic;
        try {
            body(ctx);
        } catch (...) {
            panic = std::current_exception();
        }
        if (!panic) {
            if (stop.stop_requested()) return;  // cancelled: the application is stopping
            LOG_INFO(kTarget, "background task {} finished", name);
            return;
        }
        if (stop.stop_requested()) return;

        std::string message = panic_payload_text(panic);
        auto decision = tracker.on_panic(options_.clock->steady_now(), run_start, base);
        options_.health->record_panic(name, message, options_.clock->now_ms(), decision.give_up);
        if (decision.give_up) {
            LOG_ERROR(kTarget, "background task {} stopped after {} panics within an hour; last: {}", name,
                      decision.count, message);
            GaveUpAlert alert;
            {
                std::lock_guard lock(mutex_);
                alert = options_.on_gave_up;
            }
            if (alert) alert(name, message);
            return;
        }
        LOG_ERROR(kTarget, "background task {} panicked ({}); it starts again in {} s", name, message,
                  std::chrono::duration_cast<std::chrono::seconds>(decision.delay).count());
        if (!options_.waiter->wait_for(stop, decision.delay)) return;
    }
}

}  // namespace corvane::app
