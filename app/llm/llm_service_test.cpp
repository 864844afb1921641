#include "app/llm/llm_service.hpp"

#include <gtest/gtest.h>

#include "tools/fake_llm_server/fake_llm_server.hpp"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;

TEST(LlmService, RequestsOverlapAndStoppingAbandonsThem) {
    fakes::FakeLlmServer server;
    server.queue("POST /api/chat", fakes::FakeReply{200, {}, fakes::fake_ollama_reply("late"), 60s});
    auto hook = std::make_shared<llm::UsageHookCell>();
    std::atomic<int> recorded{0};
    hook->install([&](const llm::UsageRecord&) { ++recorded; });
    llm::LlmEnv env;
    env.http = llm::transfer_send();
    std::vector<std::future<llm::LlmResult<llm::LlmAnswer>>> answers;
    {
        LlmService service(hook, env, 8);
        llm::LlmRequest r;
        r.prompt = "p";
        r.timeout = 120s;
        for (int i = 0; i < 10; ++i) answers.push_back(service.ask(settings::ProviderConfig::ollama(server.base_url(), "m"), std::nullopt, r));
        // Eight exchanges are in flight at once; the other two wait for a thread.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (server.requests().size() < 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(server.requests().size(), 8u);
    }
    for (auto& a : answers) {
        auto got = a.get();
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), llm::abandoned_error());
    }
    EXPECT_EQ(recorded.load(), 0);
}

}  // namespace
}  // namespace corvane::app
