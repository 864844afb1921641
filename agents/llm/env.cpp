#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "agents/llm/request.hpp"
#include "platform/net/transfer.hpp"

namespace corvane::llm {

HttpSend transfer_send() {
    return [](const HttpCall& call, const std::stop_token& stop) -> std::expected<HttpReply, HttpFailure> {
        net::HttpRequest r;
        r.method = call.method;
        r.url = call.url;
        r.headers = call.headers;
        r.body = call.body;
        r.secret_headers = {"x-api-key"};
        r.timeout = std::max(call.timeout, std::chrono::milliseconds(1));
        r.connect_timeout = std::min(r.timeout, std::chrono::milliseconds(10'000));
        r.max_body = std::size_t{64} << 20;
        r.cancelled = [stop] { return stop.stop_requested(); };
        auto got = net::transfer(r);
        if (!got) {
            return std::unexpected(HttpFailure{net::fetch_error_text(got.error()),
                                               got.error().kind == net::FetchErrorKind::TimedOut,
                                               stop.stop_requested()});
        }
        HttpReply reply;
        reply.status = got->status;
        for (const auto& [k, v] : got->headers) reply.headers.try_emplace(k, v);
        reply.body = std::move(got->body);
        return reply;
    };
}

LlmEnv default_llm_env() {
    static const std::string origin = anthropic_origin_from_environment();
    LlmEnv env;
    env.http = transfer_send();
    env.anthropic_origin = origin;
    const char* offline = std::getenv("CORVANE_OFFLINE");
    env.offline = offline != nullptr && std::string_view(offline) == "1";
    return env;
}

}  // namespace corvane::llm
