#pragma once
// The simulated Expert Advisor's HTTP client: one request per connection ("Connection: close"),
// plain sockets, as the terminal's web request function behaves.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::sim_ea {

struct BaseUrl {
    std::string host;  // IPv4 literal or "localhost"
    std::uint16_t port = 80;
};

// "http://host[:port][/]"; nothing for anything else.
std::optional<BaseUrl> parse_base_url(const std::string& url);

struct HttpReply {
    int status = 0;  // 0: no answer (connection refused, time-out, unreadable)
    std::string content_type;
    std::string body;
    std::string error;  // why there is no answer
};

HttpReply http_request(const BaseUrl& base, const std::string& method, const std::string& target,
                       const std::string& body = {}, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Percent-encoding for query values.
std::string url_encode(const std::string& text);

}  // namespace corvane::sim_ea
