#include <utility>

#include "engine/bridge/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "core/log/log.hpp"
#include "core/net/accept_pause.hpp"

namespace corvane::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
constexpr const char* kTarget = "corvane_engine::bridge";

class SystemBinder final : public Binder {
public:
    std::expected<ListenSocket, std::error_code> bind_loopback(std::uint16_t port) override {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
        ListenSocket sock(fd, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0)
            return std::unexpected(std::error_code(errno, std::system_category()));
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return std::unexpected(std::error_code(errno, std::system_category()));
        return ListenSocket(sock.release(), ntohs(addr.sin_port));
    }
};

// Connections accepted beyond the cap while the ones closed to make room finish.
constexpr std::size_t kEvictionSlack = 32;

// One accepted connection as the accept loop sees it. Everything but `waiting` is touched only on
// the connection's strand; `waiting` and `evicted` are read by the accept loop.
struct Slot {
    asio::any_io_executor strand;
    beast::tcp_stream* stream = nullptr;  // while the connection's coroutine runs
    // Waiting for its request's header, or lingering after its answer: a connection the server may
    // close to serve a newer one.
    std::atomic<bool> waiting{true};
    bool evicted = false;  // under the registry's lock
    std::list<std::shared_ptr<Slot>>::iterator pos;
};
}  // namespace

ListenSocket& ListenSocket::operator=(ListenSocket&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        port_ = o.port_;
        o.fd_ = -1;
    }
    return *this;
}

ListenSocket::~ListenSocket() {
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<Binder> system_binder() { return std::make_shared<SystemBinder>(); }

HttpHandler router_handler(std::shared_ptr<const BridgeRouter> router) {
    HttpHandler h;
    h.reads_body = [router](std::string_view m, std::string_view t) { return router->reads_body(m, t); };
    h.handle = [router](const HttpRequest& r) { return router->handle(r); };
    return h;
}

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    // Declared before the io_context: connection frames destroyed with it still touch them.
    std::atomic<std::size_t> active{0};
    std::atomic<bool> stopped{false};
    std::optional<std::error_code> failure;
    HttpHandler handler;
    ServeOptions options;
    std::uint16_t port = 0;
    std::mutex slots_mu;
    std::list<std::shared_ptr<Slot>> slots;  // oldest first
    net::AcceptFailures accept_failures{"bridge server", kTarget};
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};

    // Closes the oldest connection that still waits for its request's header (or lingers after its
    // answer). The Expert Advisor sends each request whole, so its connections are never the ones
    // waiting: a client holding slots with half-sent requests cannot keep its polls out.
    bool evict_oldest_waiting() {
        std::shared_ptr<Slot> victim;
        {
            std::lock_guard lock(slots_mu);
            for (auto& s : slots) {
                if (!s->evicted && s->waiting.load()) {
                    s->evicted = true;
                    victim = s;
                    break;
                }
            }
        }
        if (!victim) return false;
        asio::post(victim->strand, [victim] {
            if (victim->stream && victim->waiting.load()) {
                boost::system::error_code ec;
                victim->stream->socket().close(ec);
            }
        });
        return true;
    }

    asio::awaitable<void> accept_loop() {
        asio::steady_timer pause(ioc);
        for (;;) {
            const std::size_t now_active = active.load();
            if (now_active >= options.max_connections &&
                (now_active >= options.max_connections + kEvictionSlack || !evict_oldest_waiting())) {
                // Every slot serves a request: leave new connections in the kernel's backlog until one frees.
                pause.expires_after(std::chrono::milliseconds(2));
                boost::system::error_code ignored;
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                if (stopped) co_return;
                continue;
            }
            boost::system::error_code ec;
            auto strand = asio::make_strand(ioc);
            tcp::socket sock(strand);
            co_await acceptor.async_accept(sock, asio::redirect_error(asio::use_awaitable, ec));
            if (stopped) co_return;
            if (ec) {
                if (auto wait = accept_failures.failed(ec.value(), ec.message())) {
                    // Out of descriptors: one held by a waiting connection goes to the next one.
                    if (net::out_of_descriptors(ec.value()) && evict_oldest_waiting()) continue;
                    pause.expires_after(*wait);
                    boost::system::error_code ignored;
                    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                    continue;
                }
                failure = std::error_code(ec.value(), std::system_category());
                ioc.stop();
                co_return;
            }
            active.fetch_add(1);
            auto slot = std::make_shared<Slot>();
            slot->strand = strand;
            {
                std::lock_guard lock(slots_mu);
                slot->pos = slots.insert(slots.end(), slot);
            }
            asio::co_spawn(strand, connection(std::move(sock), slot), asio::detached);
        }
    }

    static http::response<http::string_body> to_beast(const HttpResponse& r, unsigned version) {
        http::response<http::string_body> res{static_cast<http::status>(r.status), version};
        res.set(http::field::connection, "close");
        if (!r.content_type.empty()) res.set(http::field::content_type, r.content_type);
        if (!r.allow.empty()) res.set(http::field::allow, r.allow);
        res.body() = r.body;
        res.prepare_payload();
        if (r.omit_body) {
            res.body().clear();  // Content-Length stays that of the GET answer
        }
        res.keep_alive(false);
        return res;
    }

    asio::awaitable<void> connection(tcp::socket sock, std::shared_ptr<Slot> slot) {
        beast::tcp_stream stream(std::move(sock));
        struct Release {
            Impl& impl;
            std::shared_ptr<Slot>& slot;
            ~Release() {
                slot->stream = nullptr;
                {
                    std::lock_guard lock(impl.slots_mu);
                    impl.slots.erase(slot->pos);
                }
                impl.active.fetch_sub(1);
            }
        } release{*this, slot};
        slot->stream = &stream;
        beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
        parser.body_limit(options.body_limit);
        boost::system::error_code ec;
        stream.expires_after(options.header_timeout);
        co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        slot->waiting = false;
        // A declared length beyond the limit stops the parser inside the header; the start line is read.
        bool over_limit = ec == http::error::body_limit;
        if (ec && !over_limit) {
            if (ec != beast::error::timeout && ec != http::error::end_of_stream && ec != asio::error::eof &&
                ec != asio::error::connection_reset && ec != asio::error::operation_aborted) {
                HttpResponse bad{400, {}, {}, {}, false};
                stream.expires_after(options.header_timeout);
                auto res = to_beast(bad, 11);
                boost::system::error_code wec;
                co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, wec));
            }
            stream.socket().shutdown(tcp::socket::shutdown_both, ec);
            co_return;
        }
        auto& head = parser.get();
        HttpRequest req;
        req.method = std::string(head.method_string());
        req.target = std::string(head.target());
        unsigned version = head.version();
        HttpResponse res;
        bool has_body = !over_limit && ((parser.content_length() && *parser.content_length() > 0) || parser.chunked());
        bool answered = false;
        if (over_limit && handler.reads_body(req.method, req.target)) {
            res = HttpResponse{413, std::string(kTextPlain), "Failed to buffer the request body: length limit exceeded",
                               {}, false};
            answered = true;
        } else if (over_limit) {
            // The route does not read the body: answer it without.
        } else if (handler.reads_body(req.method, req.target)) {
            stream.expires_after(options.body_timeout);
            if (!parser.is_done())
                co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            if (ec == http::error::body_limit) {
                res = HttpResponse{413, std::string(kTextPlain),
                                   "Failed to buffer the request body: length limit exceeded", {}, false};
                answered = true;
            } else if (ec) {
                res = HttpResponse{400, std::string(kTextPlain), "Failed to buffer the request body: " + ec.message(),
                                   {}, false};
                answered = true;
            } else {
                req.body = std::move(parser.get().body());
            }
        } else if (has_body && !parser.is_done()) {
            // The route does not use the body; drain a small one so closing does not reset the answer.
            stream.expires_after(options.body_timeout);
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        }
        if (!answered) {
            try {
                res = handler.handle(req);
            } catch (const std::exception& e) {
                auto path = head.target().substr(0, head.target().find('?'));
                LOG_ERROR(kTarget, "bridge handler failed on {}: {}", std::string(path.substr(0, 16)), e.what());
                stream.socket().shutdown(tcp::socket::shutdown_both, ec);
                co_return;
            }
        }
        auto out = to_beast(res, version == 10 ? 10 : 11);
        stream.expires_after(options.body_timeout);
        boost::system::error_code wec;
        if (res.omit_body) {
            http::response_serializer<http::string_body> sr{out};
            co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, wec));
        } else {
            co_await http::async_write(stream, out, asio::redirect_error(asio::use_awaitable, wec));
        }
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        slot->waiting = true;
        // Give the client a moment to read before the socket closes.
        stream.expires_after(std::chrono::milliseconds(500));
        char sink[256];
        for (;;) {
            std::size_t n = co_await stream.async_read_some(asio::buffer(sink),
                                                            asio::redirect_error(asio::use_awaitable, ec));
            if (ec || n == 0) break;
        }
        stream.socket().close(ec);
    }
};

HttpServer::HttpServer(ListenSocket listener, HttpHandler handler, ServeOptions options)
    : impl_(std::make_shared<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->options = options;
    impl_->port = listener.port();
    impl_->acceptor.assign(tcp::v4(), listener.release());
}

HttpServer::~HttpServer() {
    stop();
}

std::uint16_t HttpServer::port() const { return impl_->port; }

std::optional<std::error_code> HttpServer::serve() {
    auto impl = impl_;
    if (impl->stopped) return std::nullopt;
    asio::co_spawn(impl->ioc, impl->accept_loop(), asio::detached);
    std::vector<std::thread> helpers;
    for (int i = 1; i < impl->options.threads; ++i) helpers.emplace_back([impl] { impl->ioc.run(); });
    impl->ioc.run();
    impl->ioc.stop();
    for (auto& t : helpers) t.join();
    boost::system::error_code ec;
    impl->acceptor.close(ec);
    if (impl->stopped) return std::nullopt;
    return impl->failure;
}

void HttpServer::stop() {
    impl_->stopped = true;
    impl_->ioc.stop();
}

}  // namespace corvane::bridge
