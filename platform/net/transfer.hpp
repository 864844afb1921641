#pragma once
// One HTTP(S) request through libcurl: the transfer layer under the outside-data clients (the
// guarded client) and the model providers. No redirects are followed here, no proxy from the
// environment is used, and connect and total time-outs and a body limit always apply. With
// CORVANE_OFFLINE=1 only loopback hosts are reached and no name is looked up.
//
// Errors are values of their own kind: a kind word and a chain of causes that never hold the
// requested address or its query.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/url.hpp"

namespace corvane::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    // Names (any case) of further headers that carry a secret; with Authorization and Cookie they
    // are dropped when a redirect leads to another host.
    std::vector<std::string> secret_headers;
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds timeout{60'000};  // the whole transfer
    std::size_t max_body = std::size_t{20} << 20;
    // When set, the body is handed over in pieces as it arrives (and not kept); false stops the
    // transfer.
    std::function<bool(std::string_view)> on_data;
    // Polled during the transfer; true stops it.
    std::function<bool()> cancelled;
};

struct HttpAnswer {
    int status = 0;
    Headers headers;  // names in lower case, in the order received
    std::string body;
    // The first header of that name (lower case), or none.
    std::optional<std::string> header(std::string_view name) const;
};

enum class FetchErrorKind { TimedOut, Connect, Request };

struct FetchError {
    FetchErrorKind kind = FetchErrorKind::Request;
    std::vector<std::string> causes;  // from the top down; never the address
    // The body went past the request's max_body (the transfer was stopped there).
    bool body_too_large = false;
    bool operator==(const FetchError&) const = default;
};

template <class T>
using Fetched = std::expected<T, FetchError>;

// "timed out", "could not connect" or "request failed", then ": cause" for each cause.
std::string fetch_error_text(const FetchError& error);
std::string_view fetch_error_kind_word(FetchErrorKind kind);

// What a caller may add to one transfer: pinned addresses for host names (curl looks none of
// them up again) and a check of every address actually connected to (a refusal sentence stops
// that connection).
struct TransferHooks {
    struct Pin {
        std::string host;
        std::uint16_t port = 0;
        std::vector<IpAddress> addresses;
    };
    std::vector<Pin> pins;
    std::function<std::optional<std::string>(const IpAddress&, std::uint16_t port)> check_peer;
};

// One request; the answer whatever its status. Only http and https.
Fetched<HttpAnswer> transfer(const HttpRequest& request, const TransferHooks& hooks = {});

}  // namespace corvane::net
