#include "app/llm/llm_service.hpp"

namespace corvane::app {

LlmService::LlmService(std::shared_ptr<llm::UsageHookCell> hook, llm::LlmEnv env, std::size_t threads)
    : hook_(std::move(hook)), env_(std::move(env)) {
    env_.stop = stop_.get_token();
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

LlmService::~LlmService() {
    {
        std::lock_guard lock(m_);
        stop_.request_stop();
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    // Requests never started answer as abandoned.
    for (auto& job : jobs_) job();
}

std::future<llm::LlmResult<llm::LlmAnswer>> LlmService::ask(settings::ProviderConfig provider,
                                                            std::optional<std::string> api_key, llm::LlmRequest request) {
    auto task = std::make_shared<std::packaged_task<llm::LlmResult<llm::LlmAnswer>()>>(
        [this, provider = std::move(provider), api_key = std::move(api_key), request = std::move(request)] {
            if (env_.abandoned()) return llm::LlmResult<llm::LlmAnswer>(std::unexpected(llm::abandoned_error()));
            return llm::llm_ask(provider, api_key, request, env_, hook_.get());
        });
    auto answer = task->get_future();
    {
        std::lock_guard lock(m_);
        jobs_.emplace_back([task] { (*task)(); });
    }
    cv_.notify_one();
    return answer;
}

void LlmService::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [&] { return stop_.stop_requested() || !jobs_.empty(); });
            if (stop_.stop_requested()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace corvane::app
