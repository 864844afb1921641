#pragma once
// The simulated Expert Advisor of an EngineFixture polling on its own thread while a test runs:
// one poll first (heartbeat and binding), then polling until the object goes.
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/test_support/engine_fixture.hpp"

namespace corvane::engine {

struct Polling {
    EngineFixture& f;
    std::atomic<bool> stop{false};
    std::thread t;
    explicit Polling(EngineFixture& fx) : f(fx) {
        f.poll();
        t = std::thread([this] {
            while (!stop) {
                if (!f.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~Polling() {
        stop = true;
        t.join();
    }
    Polling(const Polling&) = delete;
    Polling& operator=(const Polling&) = delete;
};

}  // namespace corvane::engine
