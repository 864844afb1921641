#pragma once
// Model requests run on their own threads (eight, so a brief, scans, chat, news and companion work
// can overlap), never on the command pool: a command that needs a model hands its request here
// and waits on the answer without holding a command thread's place for other commands.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "agents/llm/request.hpp"

namespace corvane::app {

class LlmService {
public:
    LlmService(std::shared_ptr<llm::UsageHookCell> hook, llm::LlmEnv env, std::size_t threads = 8);
    // Stops: requests still waiting and exchanges in flight are abandoned (nothing recorded).
    ~LlmService();
    LlmService(const LlmService&) = delete;
    LlmService& operator=(const LlmService&) = delete;

    // Runs llm_ask with the usage hook; the request's task must be a static text.
    std::future<llm::LlmResult<llm::LlmAnswer>> ask(settings::ProviderConfig provider, std::optional<std::string> api_key,
                                                     llm::LlmRequest request);

private:
    void work();

    std::shared_ptr<llm::UsageHookCell> hook_;
    llm::LlmEnv env_;
    std::stop_source stop_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
};

}  // namespace corvane::app
