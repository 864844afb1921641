#include "platform/net/transfer.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/text/text.hpp"
#include "platform/net/address.hpp"

namespace corvane::net {
namespace {

void global_init() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

struct Context {
    const HttpRequest* request = nullptr;
    const TransferHooks* hooks = nullptr;
    bool offline = false;
    HttpAnswer answer;
    std::size_t received = 0;
    bool too_large = false;
    bool stopped = false;
    std::optional<std::string> refusal;  // why the check refused a connection
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ctx = static_cast<Context*>(user);
    const std::size_t n = size * count;
    ctx->received += n;
    if (ctx->received > ctx->request->max_body) {
        ctx->too_large = true;
        return 0;
    }
    if (ctx->request->on_data) {
        if (!ctx->request->on_data(std::string_view(data, n))) {
            ctx->stopped = true;
            return 0;
        }
    } else {
        ctx->answer.body.append(data, n);
    }
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ctx = static_cast<Context*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        ctx->answer.headers.clear();  // a new response (after 100 Continue)
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name = text::to_lower_ascii(text::trim_ascii(line.substr(0, colon)));
    std::string value(text::trim_ascii(line.substr(colon + 1)));
    ctx->answer.headers.emplace_back(std::move(name), std::move(value));
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ctx = static_cast<Context*>(user);
    if (ctx->request->cancelled && ctx->request->cancelled()) {
        ctx->stopped = true;
        return 1;
    }
    return 0;
}

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* ctx = static_cast<Context*>(user);
    IpAddress ip;
    std::uint16_t port = 0;
    if (address->family == AF_INET) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&address->addr);
        std::memcpy(ip.bytes.data(), &sa->sin_addr, 4);
        port = ntohs(sa->sin_port);
    } else if (address->family == AF_INET6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&address->addr);
        ip.v6 = true;
        std::memcpy(ip.bytes.data(), &sa->sin6_addr, 16);
        port = ntohs(sa->sin6_port);
    } else {
        ctx->refusal = "only internet addresses are connected to";
        return CURL_SOCKET_BAD;
    }
    if (ctx->offline && !is_loopback_address(ip)) {
        ctx->refusal = "offline: no request leaves this computer";
        return CURL_SOCKET_BAD;
    }
    if (ctx->hooks->check_peer) {
        if (auto refused = ctx->hooks->check_peer(ip, port)) {
            ctx->refusal = std::move(*refused);
            return CURL_SOCKET_BAD;
        }
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string seconds_text(std::chrono::milliseconds ms) {
    return text::number_text(static_cast<double>(ms.count()) / 1000.0);
}

std::string os_error_text(long os_errno) {
    if (os_errno == 0) return "the connection failed";
    std::string s = std::strerror(static_cast<int>(os_errno));
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

FetchError connect_error(std::string cause) { return FetchError{FetchErrorKind::Connect, {std::move(cause)}}; }

struct Slist {
    curl_slist* list = nullptr;
    ~Slist() { curl_slist_free_all(list); }
    void add(const std::string& s) { list = curl_slist_append(list, s.c_str()); }
};

std::string pin_entry(const TransferHooks::Pin& pin) {
    std::string out = pin.host + ":" + std::to_string(pin.port) + ":";
    for (std::size_t i = 0; i < pin.addresses.size(); ++i) {
        if (i) out += ",";
        out += pin.addresses[i].v6 ? "[" + pin.addresses[i].text() + "]" : pin.addresses[i].text();
    }
    return out;
}

}  // namespace

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::iequals_ascii(k, name)) return v;
    return std::nullopt;
}

std::string_view fetch_error_kind_word(FetchErrorKind kind) {
    switch (kind) {
    case FetchErrorKind::TimedOut: return "timed out";
    case FetchErrorKind::Connect: return "could not connect";
    case FetchErrorKind::Request: return "request failed";
    }
    return "request failed";
}

std::string fetch_error_text(const FetchError& error) {
    std::string out(fetch_error_kind_word(error.kind));
    for (const auto& cause : error.causes) out += ": " + cause;
    return out;
}

Fetched<HttpAnswer> transfer(const HttpRequest& request, const TransferHooks& hooks) {
    global_init();
    auto url = parse_url(request.url);
    if (!url) return std::unexpected(FetchError{FetchErrorKind::Request, {"not a valid address (" + url.error().message + ")"}});
    if (url->scheme != "http" && url->scheme != "https")
        return std::unexpected(FetchError{FetchErrorKind::Request, {"the address must start with http:// or https://"}});

    Context ctx;
    ctx.request = &request;
    ctx.hooks = &hooks;
    ctx.offline = offline_mode();

    Slist resolve;
    for (const auto& pin : hooks.pins) resolve.add(pin_entry(pin));
    if (url->host_kind == HostKind::Domain) {
        bool pinned = std::any_of(hooks.pins.begin(), hooks.pins.end(), [&](const TransferHooks::Pin& p) {
            return text::iequals_ascii(p.host, url->host) && p.port == url->effective_port();
        });
        if (!pinned && url->host == "localhost") {
            // Never asked of the resolver: localhost is this computer.
            resolve.add("localhost:" + std::to_string(url->effective_port()) + ":127.0.0.1");
            pinned = true;
        }
        if (!pinned && ctx.offline) return std::unexpected(connect_error("offline: no request leaves this computer"));
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(FetchError{FetchErrorKind::Request, {"the HTTP client could not start"}});
    CURL* h = curl.get();
    url->fragment.reset();
    const std::string target = url->href();
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    if (resolve.list) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.list);

    Slist headers;
    for (const auto& [k, v] : request.headers) headers.add(k + ": " + v);
    headers.add("Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK) {
        ctx.answer.status = static_cast<int>(status);
        return std::move(ctx.answer);
    }
    if (ctx.refusal) return std::unexpected(connect_error(*ctx.refusal));
    if (ctx.too_large)
        return std::unexpected(FetchError{FetchErrorKind::Request,
                                          {fmt::format("the answer is larger than {} bytes", request.max_body)},
                                          true});
    if (ctx.stopped) return std::unexpected(FetchError{FetchErrorKind::Request, {"the transfer was stopped"}});
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0)
            return std::unexpected(FetchError{FetchErrorKind::TimedOut,
                                              {"no connection within " + seconds_text(request.connect_timeout) + " s"}});
        return std::unexpected(FetchError{FetchErrorKind::TimedOut,
                                          {"no complete answer within " + seconds_text(request.timeout) + " s"}});
    }
    case CURLE_COULDNT_CONNECT: {
        long os_errno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        return std::unexpected(connect_error(os_error_text(os_errno)));
    }
    case CURLE_COULDNT_RESOLVE_HOST:
        return std::unexpected(connect_error("the host name could not be looked up"));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return std::unexpected(connect_error(std::string("the secure connection failed (") + curl_easy_strerror(rc) + ")"));
    default:
        return std::unexpected(FetchError{FetchErrorKind::Request, {curl_easy_strerror(rc)}});
    }
}

}  // namespace corvane::net
