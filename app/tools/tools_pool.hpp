#pragma once
// The threads the tools' long computations run on (simulations, walk-forwards, reruns, packing):
// two of them, apart from the command threads, so a command task hands its heavy work here and
// waits for the answer. A job that throws ends its command with one sentence; at shutdown the
// pool's stop token is raised (workers check it between re-simulations) and jobs still queued are
// dropped, their waiters answered with the same sentence.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core/result/result.hpp"

namespace corvane::app {

// The code of the error a worker that ended without an answer gives (the sentence says why).
inline constexpr std::string_view kJobStopped = "JOB_STOPPED";
// The sentence a command answers when its worker ended without an answer.
std::string job_stopped_sentence(std::string_view what);

class ToolsPool {
public:
    explicit ToolsPool(std::size_t threads = 2);
    // Raises the stop token, drops queued jobs and joins the threads.
    ~ToolsPool();
    ToolsPool(const ToolsPool&) = delete;
    ToolsPool& operator=(const ToolsPool&) = delete;

    // Queues a job; it runs on one of the pool's threads with the pool's stop token.
    void post(std::function<void(std::stop_token)> job);
    std::stop_token stop_token() const { return stop_.get_token(); }

private:
    void work();

    std::stop_source stop_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void(std::stop_token)>> jobs_;
    std::vector<std::thread> threads_;
};

// Runs fn(stop_token) -> Result<T> on the pool and waits for it. An exception escaping fn, or the
// job being dropped at shutdown, answers "The job stopped unexpectedly ({})." with its description.
template <class T, class F>
Result<T> run_blocking(ToolsPool& pool, F fn) {
    auto promise = std::make_shared<std::promise<Result<T>>>();
    std::future<Result<T>> done = promise->get_future();
    pool.post([promise, fn = std::move(fn)](std::stop_token stop) mutable {
        try {
            promise->set_value(fn(stop));
        } catch (const std::exception& e) {
            promise->set_value(fail_code(std::string(kJobStopped), job_stopped_sentence(e.what())));
        } catch (...) {
            promise->set_value(fail_code(std::string(kJobStopped), job_stopped_sentence("unknown error")));
        }
    });
    try {
        return done.get();
    } catch (const std::future_error&) {
        return fail_code(std::string(kJobStopped), job_stopped_sentence("the app is stopping"));
    }
}

}  // namespace corvane::app
