#pragma once
// A loopback stand-in for the model services in tests and demonstrations: it speaks the Messages
// API format (POST /v1/messages, GET /v1/models) and the local model server's format (POST
// /api/chat, GET /api/tags) from scripted replies, on 127.0.0.1 and a port the system chooses, and
// records every request (method, path with query, headers, body).
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::fakes {

struct FakeReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // before answering; cut short when the server stops
};

struct SeenRequest {
    std::string method;
    std::string path;                            // with the query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// A reply as a script names it: {"status", "headers": {name: value}, "body" (text, or any JSON
// value written compactly), "delay_ms"}.
Result<FakeReply> fake_reply_from_json(const Json& value);

class FakeLlmServer {
public:
    // Starts listening on 127.0.0.1:0.
    FakeLlmServer();
    ~FakeLlmServer();
    FakeLlmServer(const FakeLlmServer&) = delete;
    FakeLlmServer& operator=(const FakeLlmServer&) = delete;

    std::uint16_t port() const;
    std::string base_url() const;  // "http://127.0.0.1:{port}"

    // The replies of a route ("POST /v1/messages", "POST /api/chat", "GET /v1/models",
    // "GET /api/tags") are taken in order; once they are used up the route's last reply repeats, or
    // its built-in success reply when none was queued.
    void queue(const std::string& route, FakeReply reply);
    // Loads {"routes": {"POST /api/chat": [reply, ...], ...}}.
    Status load_script(const Json& script);

    std::vector<SeenRequest> requests() const;
    // Called with each request as it arrives (the program's log).
    void on_request(std::function<void(const SeenRequest&)> fn);

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The built-in success replies.
std::string fake_message_reply(const std::string& text, const std::string& stop_reason = "end_turn");
std::string fake_ollama_reply(const std::string& text);

}  // namespace corvane::fakes
