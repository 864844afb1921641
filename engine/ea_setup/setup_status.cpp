#include "engine/ea_setup/setup_status.hpp"

#include <algorithm>
#include <mutex>

#include "engine/ea_setup/probe.hpp"

namespace corvane::ea_setup {

namespace {

std::mutex g_latest_mutex;
std::optional<std::pair<std::chrono::steady_clock::time_point, SetupStatus>> g_latest;

}  // namespace

std::string setup_status_json(const SetupStatus& s) {
    JsonWriter w;
    w.begin_object().field("host", s.host).field("hosts_ok", s.hosts_ok).field("hosts_path", s.hosts_path);
    w.key("terminals").begin_array();
    for (const auto& t : s.terminals) write_terminal(w, t);
    w.end_array()
        .field("bundled_ea_version", s.bundled_ea_version)
        .field("can_compile", s.can_compile)
        .field("mt4_running", s.mt4_running)
        .field("webrequest_blocked", s.webrequest_blocked)
        .field("forward_needed", s.forward_needed)
        .field("forward_ok", s.forward_ok)
        .field("bridge_port", static_cast<unsigned>(s.bridge_port))
        .field("listen_port", static_cast<unsigned>(s.listen_port))
        .end_object();
    return w.take();
}

SetupStatus collect_setup_status(const SetupEnv& env, std::string host, std::uint16_t bridge_port,
                                 std::uint16_t listen_port) {
    SetupStatus s;
    s.terminals = discover_terminals(env);
    s.mt4_running = std::any_of(s.terminals.begin(), s.terminals.end(), [](const auto& t) { return t.running; });
    s.webrequest_blocked =
        std::any_of(s.terminals.begin(), s.terminals.end(), [](const auto& t) { return t.blocked_url.has_value(); });
    s.forward_needed = listen_port != 0 && listen_port != bridge_port;
    s.forward_ok = s.forward_needed ? probe_bridge_health(bridge_port) : listen_port != 0;
    s.hosts_ok = hosts_has_entry(host, env.hosts_file);
    s.host = std::move(host);
    s.bundled_ea_version = std::string(kCarriedEaVersion);
    s.bridge_port = bridge_port;
    s.listen_port = listen_port;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(g_latest_mutex);
        g_latest = std::make_pair(now, s);
    }
    return s;
}

std::optional<std::pair<std::chrono::steady_clock::time_point, SetupStatus>> latest_setup_status() {
    std::lock_guard lock(g_latest_mutex);
    return g_latest;
}

}  // namespace corvane::ea_setup
