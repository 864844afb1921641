#include "app/tools/tools_pool.hpp"

namespace corvane::app {

std::string job_stopped_sentence(std::string_view what) {
    return fmt::format("The job stopped unexpectedly ({}).", what);
}

ToolsPool::ToolsPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ToolsPool::~ToolsPool() {
    {
        std::lock_guard lk(m_);
        stop_.request_stop();
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    // Jobs never started: dropping them breaks their promises, which answers their waiters.
    std::deque<std::function<void(std::stop_token)>> left;
    {
        std::lock_guard lk(m_);
        left.swap(jobs_);
    }
}

void ToolsPool::post(std::function<void(std::stop_token)> job) {
    {
        std::lock_guard lk(m_);
        if (stop_.stop_requested()) return;  // dropped: the waiter is answered by the broken promise
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void ToolsPool::work() {
    for (;;) {
        std::function<void(std::stop_token)> job;
        {
            std::unique_lock lk(m_);
            cv_.wait(lk, [&] { return stop_.stop_requested() || !jobs_.empty(); });
            if (stop_.stop_requested()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(stop_.get_token());
    }
}

}  // namespace corvane::app
