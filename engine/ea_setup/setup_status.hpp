#pragma once
// The state of the MetaTrader set-up in one record: the hosts entry, the port relay, and every
// terminal found with its Expert Advisor. Each snapshot is also kept as the latest one.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ea_setup/discovery.hpp"
#include "engine/ea_setup/setup_env.hpp"

namespace corvane::ea_setup {

struct SetupStatus {
    std::string host;
    bool hosts_ok = false;
    std::string hosts_path = "/etc/hosts";
    std::vector<MtTerminal> terminals;
    std::string bundled_ea_version;
    bool can_compile = true;
    bool mt4_running = false;
    bool webrequest_blocked = false;
    bool forward_needed = false;
    bool forward_ok = false;
    std::uint16_t bridge_port = 0;
    std::uint16_t listen_port = 0;
};

std::string setup_status_json(const SetupStatus& s);

// Discovery, the forwarding check (a health probe only when the ports differ) and the hosts check;
// never fails. Replaces the latest snapshot.
SetupStatus collect_setup_status(const SetupEnv& env, std::string host, std::uint16_t bridge_port,
                                 std::uint16_t listen_port);

// The latest snapshot and the monotonic time it was taken, if any.
std::optional<std::pair<std::chrono::steady_clock::time_point, SetupStatus>> latest_setup_status();

}  // namespace corvane::ea_setup
