#pragma once
// Making the Expert Advisor's address reach the bridge: the hosts-file entry for the bridge host
// and, when the bridge listens on another port than the one the Expert Advisor dials, a relay
// launch daemon that carries that port over. Both are added in one administrator run (macOS); the
// texts of that run are built here and handed to the administrator runner.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result/result.hpp"
#include "engine/ea_setup/setup_env.hpp"

namespace corvane::ea_setup {

// A host name a script may see: 1 to 253 characters of ASCII letters, digits, "-" and ".", in
// labels of 1 to 63 characters.
bool valid_host_name(std::string_view host);

// "127.0.0.1 " and the host.
std::string hosts_entry(std::string_view host);

// The AppleScript that appends the entry to /etc/hosts as administrator.
std::string hosts_only_applescript(std::string_view entry);

// The relay launch daemon's property list: 127.0.0.1:bridge_port carried to 127.0.0.1:listen_port.
std::string relay_plist(std::uint16_t bridge_port, std::uint16_t listen_port);

// The shell script of the full run (the hosts line only when add_hosts_line).
std::string relay_script(bool add_hosts_line, std::string_view entry, std::uint16_t bridge_port,
                         std::uint16_t listen_port);

// The AppleScript that runs a Base64-encoded shell script as administrator.
std::string full_run_applescript(std::string_view script_base64);

// Adds the hosts entry and, when needed, the port relay, then checks the result. Answers the
// success sentence or the failure sentence; blocks for the whole run (password prompt included).
Result<std::string> ensure_hosts_and_relay(const SetupEnv& env, std::string_view host, std::uint16_t bridge_port,
                                           std::uint16_t listen_port);

}  // namespace corvane::ea_setup
