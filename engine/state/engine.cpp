#include "engine/state/engine.hpp"

#include "core/log/log.hpp"

namespace corvane::engine {

Engine::Engine(sql::Db db_conn, EngineDurations d, std::shared_ptr<Clock> c, std::string z)
    : db(std::move(db_conn)),
      events(EventChannel::create(kEventChannelSlots)),
      clock(c ? std::move(c) : system_clock()),
      zone(std::move(z)),
      durations(d) {
    monitor_instant.value = clock->steady_now();
}

Engine::~Engine() { events->close(); }

void Engine::wake_waiters() {
    std::vector<std::shared_ptr<ReplyChannel>> chans;
    {
        std::lock_guard lk(queue_mu);
        for (auto& [id, p] : queue.pending)
            if (p.reply) chans.push_back(p.reply);
    }
    for (auto& c : chans) {
        std::lock_guard lk(c->mu);
        c->cv.notify_all();
    }
}

std::optional<std::string> engine_account(const Engine& e) {
    std::lock_guard lk(e.binding.mu);
    if (!e.binding.value) return std::nullopt;
    return e.binding.value->account;
}

void notify_binding_listener(const Engine& e, const std::string& login, const std::string& platform) {
    std::function<void(const std::string&, const std::string&)> listener;
    {
        std::lock_guard lk(e.binding_listener.mu);
        listener = e.binding_listener.value;
    }
    if (listener) listener(login, platform);
}

std::optional<std::string> heartbeat_account(const Engine& e) {
    std::lock_guard lk(e.heartbeat.mu);
    if (!e.heartbeat.value) return std::nullopt;
    return e.heartbeat.value->account;
}

void emit_engine_event(const Engine& e, EngineEvent event) { e.events->send(std::move(event)); }

void publish_risk_event(const Engine& e, std::string code, std::string message) {
    LOG_WARN("corvane_engine::risk", "{}", message);
    e.events->send(RiskEvent{std::move(code), std::move(message)});
}

}  // namespace corvane::engine
