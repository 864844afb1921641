#pragma once
// Two small looks at the local bridge set-up: whether the bridge answers its health route on a
// port of 127.0.0.1, and whether the hosts file points a host name at 127.0.0.1.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace corvane::ea_setup {

// "GET /health" to 127.0.0.1:port (800 ms to connect, 800 ms per read): true when the answer is an
// HTTP/1.x status 200 whose text ends in "ok".
bool probe_bridge_health(std::uint16_t port);

// Whether a line of the hosts file whose first word is "127.0.0.1" names host (ASCII letters
// compared without regard to case; everything from "#" on ignored). False when the file cannot be
// read or is not UTF-8.
bool hosts_has_entry(std::string_view host, const std::filesystem::path& hosts_file = "/etc/hosts");

}  // namespace corvane::ea_setup
