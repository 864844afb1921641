// The gateway: HTTP on 127.0.0.1 for the windows' pages. Routes:
//   GET  /, /<asset>       the built-in web UI (no token: the page reads its token from the fragment)
//   POST /ipc/<command>    Bearer token; JSON arguments or an application/octet-stream payload
//   GET  /events           Bearer token; server-sent events for the token's window
//   GET  /shell/tray, POST /shell/tray      Bearer token of the main window; the tray panel
//   GET  /test/state, POST /test/<action>   only with the test control on
// Every request must name the gateway itself as Host (and as Origin when one is sent). The header
// is judged before any of the body is read: a refused request is answered without reading its body.
//
// Limits: a request's header must arrive within 10 s (an idle kept-alive connection counts as a
// request not yet sent); a connection that has not yet shown a window's token is one of at most 64
// such connections, the oldest closed when a newer one arrives; when the process runs out of file
// descriptors the oldest of them is closed to make room, and accept failures pause the accept loop
// and are logged at most once per 10 s.
#include <utility>

#include "platform/shell/gateway.hpp"

#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/net/accept_pause.hpp"
#include "platform/shell/answer.hpp"
#include "platform/shell/event_queue.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::shell {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

constexpr const char* kLog = "corvane_desktop_lib::shell";
constexpr std::uint64_t kMaxBody = 256ull * 1024 * 1024;  // an authorised IPC call
constexpr std::uint64_t kSmallBody = 64 * 1024;           // every other authorised route
constexpr std::uint32_t kMaxHeader = 64 * 1024;
constexpr auto kVettedIdleTimeout = std::chrono::seconds(120);
constexpr auto kBodyTimeout = std::chrono::seconds(60);
constexpr auto kLingerTimeout = std::chrono::milliseconds(500);
constexpr std::size_t kLingerBytes = 1024 * 1024;
constexpr auto kBrokenListenerPause = std::chrono::seconds(1);

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

std::string_view sv(boost::beast::string_view s) { return {s.data(), s.size()}; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool valid_command_name(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Lets threads outside the gateway post work to it only while it runs.
struct Life {
    std::mutex mutex;
    bool alive = true;
    net::io_context* ioc = nullptr;

    template <class F>
    void post(F&& f) {
        std::lock_guard lock(mutex);
        if (alive) net::post(*ioc, std::forward<F>(f));
    }
};

class GatewayImpl;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, GatewayImpl& gw)
        : socket_(std::move(socket)), gw_(gw), deadline_(socket_.get_executor()), timer_(socket_.get_executor()) {}

    void start() { read(); }
    void abort();
    void flush_events();

    // Where this connection stands in the gateway's list of connections without a token.
    std::optional<std::list<std::shared_ptr<Session>>::iterator> unvetted_pos;

private:
    void read();
    void on_header(beast::error_code ec);
    void on_body(beast::error_code ec, std::string label);
    void arm_deadline(std::chrono::steady_clock::duration d);
    void disarm_deadline();
    void refuse(http::status status, std::string_view sentence);
    void linger();
    void handle(Request& req, const std::string& label);
    void handle_ipc(Request& req, const std::string& label, std::string_view command);
    void handle_events(const std::string& label);
    void handle_tray(Request& req, const std::string& label);
    void handle_test(Request& req, std::string_view action);
    void send(Response res);
    Response make(http::status status, std::string_view type, std::string body, const Request& req) const;
    Response json_answer(http::status status, const Json& value, const Request& req) const {
        return make(status, "application/json", answer_text(value), req);
    }
    void keep_alive_tick();
    void watch_close();
    void close();

    tcp::socket socket_;
    GatewayImpl& gw_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool closed_ = false;
    bool vetted_ = false;  // a request of this connection carried a window's token
    net::steady_timer deadline_;
    std::uint64_t deadline_gen_ = 0;
    std::size_t lingered_ = 0;

    // Event stream state (GET /events only).
    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::string label_;
    net::steady_timer timer_;
    std::string out_;
    bool writing_ = false;
    char discard_[256];
};

class GatewayImpl final : public Gateway {
public:
    GatewayImpl(Shell& shell)
        : shell_(shell), acceptor_(ioc_), life_(std::make_shared<Life>()), pause_(ioc_) {
        life_->ioc = &ioc_;
    }

    ~GatewayImpl() override { stop(); }

    Status bind(std::uint16_t port) {
        beast::error_code ec;
        tcp::endpoint ep(net::ip::make_address_v4("127.0.0.1"), port);
        acceptor_.open(ep.protocol(), ec);
        if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(ep, ec);
        if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
        if (ec) return fail(fmt::format("the gateway could not listen on 127.0.0.1:{}: {}", port, ec.message()));
        port_ = acceptor_.local_endpoint().port();
        hosts_[0] = fmt::format("127.0.0.1:{}", port_);
        hosts_[1] = fmt::format("localhost:{}", port_);
        origins_[0] = fmt::format("http://127.0.0.1:{}", port_);
        origins_[1] = fmt::format("http://localhost:{}", port_);
        csp_ = fmt::format(
            "default-src 'self' http://127.0.0.1:{0}; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' http://127.0.0.1:{0}; "
            "object-src 'none'; base-uri 'self'; frame-src 'none'; form-action 'none'",
            port_);
        accept();
        thread_ = std::thread([this] { ioc_.run(); });
        return {};
    }

    std::uint16_t port() const override { return port_; }

    void stop() override {
        {
            std::lock_guard lock(life_->mutex);
            if (!life_->alive) return;
            life_->alive = false;
        }
        net::post(ioc_, [this] {
            beast::error_code ec;
            acceptor_.close(ec);
            pause_.cancel();
            unvetted_.clear();
            auto sessions = std::move(sessions_);
            for (auto& s : sessions) s->abort();
            ioc_.stop();
        });
        if (thread_.joinable()) thread_.join();
    }

    Shell& shell() { return shell_; }
    const std::shared_ptr<Life>& life() { return life_; }
    void forget(const std::shared_ptr<Session>& s) {
        vetted(*s);
        sessions_.erase(s);
    }
    // The connection showed a window's token: it no longer counts against the cap.
    void vetted(Session& s) {
        if (s.unvetted_pos) {
            unvetted_.erase(*s.unvetted_pos);
            s.unvetted_pos.reset();
        }
    }

    bool host_allowed(const Request& req) const {
        auto host = req.find(http::field::host);
        if (host == req.end()) return false;
        std::string h = lower(sv(host->value()));
        if (h != hosts_[0] && h != hosts_[1]) return false;
        auto origin = req.find(http::field::origin);
        if (origin != req.end()) {
            std::string o = lower(sv(origin->value()));
            if (o != origins_[0] && o != origins_[1]) return false;
        }
        return true;
    }

    const std::string& csp() const { return csp_; }

private:
    // Closes the connection without a token that waited longest; false when there is none.
    bool evict_oldest_unvetted() {
        if (unvetted_.empty()) return false;
        auto s = unvetted_.front();
        s->abort();  // frees its descriptor now
        forget(s);
        return true;
    }

    void accept() {
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) {
                if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
                auto pause = failures_.failed(ec.value(), ec.message());
                // Out of descriptors: one held by a connection without a token is given to the next.
                if (pause && net_out_of_descriptors(ec.value()) && evict_oldest_unvetted()) {
                    accept();
                    return;
                }
                pause_.expires_after(pause ? std::chrono::steady_clock::duration(*pause)
                                           : std::chrono::steady_clock::duration(kBrokenListenerPause));
                pause_.async_wait([this](beast::error_code wec) {
                    if (!wec && acceptor_.is_open()) accept();
                });
                return;
            }
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            auto s = std::make_shared<Session>(std::move(socket), *this);
            sessions_.insert(s);
            s->unvetted_pos = unvetted_.insert(unvetted_.end(), s);
            if (unvetted_.size() > std::max<std::size_t>(shell_.options().max_unvetted_connections, 1))
                evict_oldest_unvetted();
            s->start();
            accept();
        });
    }

    static bool net_out_of_descriptors(int v) { return corvane::net::out_of_descriptors(v); }

    Shell& shell_;
    net::io_context ioc_{1};
    tcp::acceptor acceptor_;
    std::shared_ptr<Life> life_;
    std::thread thread_;
    std::uint16_t port_ = 0;
    std::string hosts_[2];
    std::string origins_[2];
    std::string csp_;
    std::unordered_set<std::shared_ptr<Session>> sessions_;  // gateway thread only
    std::list<std::shared_ptr<Session>> unvetted_;              // oldest first; gateway thread only
    net::steady_timer pause_;
    corvane::net::AcceptFailures failures_{"gateway", kLog};
};

// The handle the shell holds for an open event stream: a queue and a way to wake the writer.
struct Session::Sink final : EventSink {
    EventQueue queue;
    std::weak_ptr<Session> session;
    std::shared_ptr<Life> life;

    void push(std::string frame) override {
        if (queue.push(std::move(frame))) {
            life->post([w = session] {
                if (auto s = w.lock()) s->flush_events();
            });
        }
    }
};

void Session::arm_deadline(std::chrono::steady_clock::duration d) {
    const std::uint64_t gen = ++deadline_gen_;
    deadline_.expires_after(d);
    deadline_.async_wait([self = shared_from_this(), gen](beast::error_code ec) {
        if (ec || gen != self->deadline_gen_ || self->closed_) return;
        self->close();
    });
}

void Session::disarm_deadline() {
    ++deadline_gen_;
    deadline_.cancel();
}

void Session::read() {
    parser_.emplace();
    parser_->header_limit(kMaxHeader);
    // Only a declared length beyond every route's limit fails the header read; each route's own limit is
    // applied once the request has passed its checks, before any of the body is read.
    parser_->body_limit(kMaxBody);
    arm_deadline(vetted_ ? std::chrono::steady_clock::duration(kVettedIdleTimeout)
                         : std::chrono::steady_clock::duration(gw_.shell().options().header_timeout));
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

// Answers and closes without reading the rest of the request.
void Session::refuse(http::status status, std::string_view sentence) {
    Request shape;
    shape.keep_alive(false);
    send(json_answer(status, Json(std::string(sentence)), shape));
}

void Session::on_header(beast::error_code ec) {
    disarm_deadline();
    if (ec) {
        if (ec == http::error::body_limit) {
            refuse(http::status::payload_too_large, "the request is too large");
            return;
        }
        close();
        return;
    }
    const auto& head = parser_->get();
    std::string_view target(head.target().data(), head.target().size());
    if (auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);

    if (!gw_.host_allowed(head)) {
        refuse(http::status::forbidden, "this address is not served here");
        return;
    }
    const bool has_body = (parser_->content_length() && *parser_->content_length() > 0) || parser_->chunked();
    const bool is_ipc = target.starts_with("/ipc/");
    const bool is_events = target == "/events";
    const bool is_test = target.starts_with("/test/") && gw_.shell().options().test_control;
    const bool is_tray = target == "/shell/tray";
    std::string label;
    if (is_ipc || is_events || is_test || is_tray) {
        // Token: the window comes from the shell's map, never from the request.
        std::optional<std::string> found;
        auto auth = head.find(http::field::authorization);
        if (auth != head.end()) {
            std::string_view value(auth->value().data(), auth->value().size());
            if (value.size() > 7 && lower(value.substr(0, 7)) == "bearer ") {
                found = gw_.shell().window_label_for_token(value.substr(7));
            }
        }
        if (!found) {
            refuse(http::status::unauthorized, "the window token is missing or wrong");
            return;
        }
        label = std::move(*found);
        if (!vetted_) {
            vetted_ = true;
            gw_.vetted(*this);
        }
        const std::uint64_t limit = is_ipc ? kMaxBody : kSmallBody;
        if (parser_->content_length() && *parser_->content_length() > limit) {
            refuse(http::status::payload_too_large, "the request is too large");
            return;
        }
        parser_->body_limit(limit);
    } else if (has_body) {
        // The web UI's files take no body: answer without reading it and close.
        Request req = parser_->release();
        req.keep_alive(false);
        handle(req, label);
        return;
    }
    if (parser_->is_done()) {
        Request req = parser_->release();
        handle(req, label);
        return;
    }
    arm_deadline(kBodyTimeout);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this(), label = std::move(label)](beast::error_code ec, std::size_t) mutable {
                         self->on_body(ec, std::move(label));
                     });
}

void Session::on_body(beast::error_code ec, std::string label) {
    disarm_deadline();
    if (ec) {
        if (ec == http::error::body_limit) {
            refuse(http::status::payload_too_large, "the request is too large");
            return;
        }
        close();
        return;
    }
    Request req = parser_->release();
    handle(req, label);
}

Response Session::make(http::status status, std::string_view type, std::string body, const Request& req) const {
    Response res{status, 11};
    res.set(http::field::content_type, boost::beast::string_view(type.data(), type.size()));
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

void Session::send(Response res) {
    auto sp = std::make_shared<Response>(std::move(res));
    http::async_write(socket_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
        if (ec) {
            self->close();
            return;
        }
        if (sp->need_eof()) {
            self->linger();
            return;
        }
        self->read();
    });
}

// After the last answer: stop sending, and read what the client still sends for a moment (at most
// 1 MB) so that closing with unread bytes does not reset the connection before it reads the answer.
void Session::linger() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    lingered_ = 0;
    arm_deadline(kLingerTimeout);
    struct Reader {
        std::shared_ptr<Session> self;
        void operator()(beast::error_code ec, std::size_t n) {
            self->lingered_ += n;
            if (ec || self->closed_ || self->lingered_ >= kLingerBytes) {
                self->close();
                return;
            }
            self->socket_.async_read_some(net::buffer(self->discard_), std::move(*this));
        }
    };
    Reader{shared_from_this()}(beast::error_code{}, 0);
}

void Session::handle(Request& req, const std::string& label) {
    std::string_view target(req.target().data(), req.target().size());
    if (auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);

    const bool is_ipc = target.starts_with("/ipc/");
    const bool is_events = target == "/events";
    const bool is_test = target.starts_with("/test/") && gw_.shell().options().test_control;
    const bool is_tray = target == "/shell/tray";
    if (!is_ipc && !is_events && !is_test && !is_tray) {
        if (req.method() != http::verb::get && req.method() != http::verb::head) {
            send(make(http::status::method_not_allowed, "text/plain; charset=utf-8", "", req));
            return;
        }
        std::string_view path = target == "/" ? std::string_view("/index.html") : target;
        for (const auto& asset : gw_.shell().options().assets) {
            if (asset.path == path) {
                auto res = make(http::status::ok, asset.media_type, std::string(asset.bytes), req);
                res.set("Content-Security-Policy", gw_.csp());
                if (req.method() == http::verb::head) {
                    res.body().clear();
                    res.content_length(asset.bytes.size());
                }
                send(std::move(res));
                return;
            }
        }
        send(make(http::status::not_found, "text/plain; charset=utf-8", "not found", req));
        return;
    }

    if (is_ipc) {
        if (req.method() != http::verb::post) {
            send(make(http::status::method_not_allowed, "text/plain; charset=utf-8", "", req));
            return;
        }
        handle_ipc(req, label, target.substr(5));
    } else if (is_events) {
        if (req.method() != http::verb::get) {
            send(make(http::status::method_not_allowed, "text/plain; charset=utf-8", "", req));
            return;
        }
        handle_events(label);
    } else if (is_tray) {
        handle_tray(req, label);
    } else {
        handle_test(req, target.substr(6));
    }
}

void Session::handle_ipc(Request& req, const std::string& label, std::string_view command) {
    // Only the main window's malformed names end here; every other window's call, whatever its name,
    // goes to the command guard, which refuses it.
    if (label == kMainWindow && !valid_command_name(command)) {
        send(json_answer(http::status::not_found, Json(fmt::format("Command {} not found", command)), req));
        return;
    }
    Invocation inv;
    inv.label = label;
    inv.command = std::string(command);
    auto type = req.find(http::field::content_type);
    bool raw = type != req.end() && lower(sv(type->value())).starts_with("application/octet-stream");
    if (raw) {
        inv.args = nullptr;
        inv.raw = std::move(req.body());
    } else if (req.body().find_first_not_of(" \t\r\n") == std::string::npos) {
        inv.args = nullptr;
    } else {
        // Read as the record readers read: a repeated key is refused, naming the argument it is in.
        std::string member;
        auto parsed = parse_json_strict(req.body(), member);
        if (!parsed) {
            const std::string& why = parsed.error().message;
            std::string text = why.starts_with("duplicate field") && !member.empty()
                                   ? fmt::format("invalid args `{}` for command `{}`: {}", member, command, why)
                                   : fmt::format("the arguments are not valid JSON: {}", why);
            send(json_answer(http::status::bad_request, Json(std::move(text)), req));
            return;
        }
        inv.args = std::move(*parsed);
    }

    // Answered once: by the handler's reply, or, when every copy of the reply is dropped unanswered,
    // with a sentence instead of leaving the page waiting for ever.
    struct Pending {
        std::weak_ptr<Session> session;
        std::shared_ptr<Life> life;
        bool keep = true;
        std::string name;
        std::atomic<bool> done{false};

        void answer(Result<Json> result) {
            if (done.exchange(true)) return;
            life->post([weak = session, keep = keep, name = name, result = std::move(result)]() mutable {
                auto self = weak.lock();
                if (!self || self->closed_) return;
                Request shape;
                shape.keep_alive(keep);
                if (result) {
                    self->send(self->json_answer(http::status::ok, *result, shape));
                } else if (result.error().code == kCommandNotFound) {
                    self->send(self->json_answer(http::status::not_found,
                                                 Json(fmt::format("Command {} not found", name)), shape));
                } else {
                    self->send(self->json_answer(http::status::bad_request, Json(result.error().message), shape));
                }
            });
        }
        ~Pending() {
            if (!done.load()) answer(fail("the command ended without an answer"));
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->session = weak_from_this();
    pending->life = gw_.life();
    pending->keep = req.keep_alive();
    pending->name = inv.command;
    Reply reply = [pending](Result<Json> result) { pending->answer(std::move(result)); };
    try {
        gw_.shell().invoke(std::move(inv), std::move(reply));
    } catch (const std::exception& e) {
        LOG_ERROR(kLog, "command {} failed: {}", command, e.what());
        pending->answer(fail(fmt::format("the command failed unexpectedly: {}", e.what())));
    }
}

void Session::handle_events(const std::string& label) {
    label_ = label;
    sink_ = std::make_shared<Sink>();
    sink_->session = weak_from_this();
    sink_->life = gw_.life();
    out_ =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/event-stream; charset=utf-8\r\n"
        "Cache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "Connection: close\r\n"
        "\r\n"
        ": open\n\n";
    writing_ = true;
    net::async_write(socket_, net::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) {
            self->close();
            return;
        }
        self->gw_.shell().attach_stream(self->label_, self->sink_);
        self->watch_close();
        self->keep_alive_tick();
        self->flush_events();
    });
}

void Session::flush_events() {
    if (closed_ || writing_ || !sink_) return;
    auto frames = sink_->queue.take_all();
    if (frames.empty()) return;
    out_.clear();
    for (auto& f : frames) out_ += f;
    writing_ = true;
    net::async_write(socket_, net::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) {
            self->close();
            return;
        }
        self->flush_events();
    });
}

void Session::keep_alive_tick() {
    timer_.expires_after(gw_.shell().options().keep_alive);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec || self->closed_) return;
        self->sink_->queue.push(": keep-alive\n\n");
        self->flush_events();
        self->keep_alive_tick();
    });
}

// The page sends nothing on an event stream: a read completes only when it goes away.
void Session::watch_close() {
    socket_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            self->close();
            return;
        }
        self->watch_close();
    });
}

// The tray panel of the main window's page: its state, and a chosen menu item ({"id"}).
void Session::handle_tray(Request& req, const std::string& label) {
    Shell& shell = gw_.shell();
    if (label != kMainWindow) {
        send(json_answer(http::status::forbidden, Json("the tray belongs to the main window"), req));
        return;
    }
    if (req.method() == http::verb::get) {
        send(json_answer(http::status::ok, shell.tray_state(), req));
        return;
    }
    if (req.method() != http::verb::post) {
        send(make(http::status::method_not_allowed, "text/plain; charset=utf-8", "", req));
        return;
    }
    auto body = parse_json(std::string_view(req.body()));
    if (!body || !body->is_object() || !body->contains("id") || !(*body)["id"].is_string()) {
        send(json_answer(http::status::bad_request, Json("choose a tray item by its id"), req));
        return;
    }
    Json event = Json::object();
    event["kind"] = "menu";
    event["id"] = (*body)["id"];
    shell.deliver_tray_event(event);
    send(json_answer(http::status::ok, Json(true), req));
}

void Session::handle_test(Request& req, std::string_view action) {
    Shell& shell = gw_.shell();
    if (action == "state" && req.method() == http::verb::get) {
        send(json_answer(http::status::ok, shell.test_state(), req));
        return;
    }
    if (req.method() != http::verb::post) {
        send(json_answer(http::status::not_found, Json("no such test action"), req));
        return;
    }
    auto body = parse_json(req.body().empty() ? std::string_view("{}") : std::string_view(req.body()));
    if (!body || !body->is_object()) {
        send(json_answer(http::status::bad_request, Json("the test action needs a JSON object"), req));
        return;
    }
    const Json& b = *body;
    auto text = [&](const char* key) { return b.contains(key) && b[key].is_string() ? b[key].get<std::string>() : ""; };
    if (action == "window-event") {
        WindowEvent ev{text("label"), text("event"), b.contains("detail") ? b["detail"] : Json()};
        shell.deliver_window_event(ev);
    } else if (action == "tray-event") {
        shell.deliver_tray_event(b);
    } else if (action == "native-close") {
        // As the window's own close button: through the native desktop, which asks the shell.
        if (!shell.request_native_close(text("label"))) {
            send(json_answer(http::status::not_found, Json("no native desktop"), req));
            return;
        }
    } else if (action == "native-navigate") {
        if (!shell.request_native_navigation(text("label"), text("url"))) {
            send(json_answer(http::status::not_found, Json("no native desktop"), req));
            return;
        }
    } else if (action == "emit") {
        Json payload = b.contains("payload") ? b["payload"] : Json();
        Status s = b.contains("label") ? shell.emit_to_window(text("label"), text("event"), payload)
                                       : shell.emit_event(text("event"), payload);
        if (!s) {
            send(json_answer(http::status::bad_request, Json(s.error().message), req));
            return;
        }
    } else if (auto ran = shell.run_test_action(action, b)) {
        if (!*ran) {
            send(json_answer(http::status::bad_request, Json(ran->error().message), req));
            return;
        }
        send(json_answer(http::status::ok, **ran, req));
        return;
    } else {
        send(json_answer(http::status::not_found, Json("no such test action"), req));
        return;
    }
    send(json_answer(http::status::ok, Json(true), req));
}

void Session::abort() {
    closed_ = true;
    beast::error_code ec;
    timer_.cancel();
    deadline_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    if (sink_) {
        gw_.shell().detach_stream(label_, sink_);
        sink_.reset();
    }
}

void Session::close() {
    if (closed_) return;
    abort();
    gw_.forget(shared_from_this());
}

}  // namespace

Result<std::unique_ptr<Gateway>> start_gateway(Shell& shell, std::uint16_t port) {
    auto gw = std::make_unique<GatewayImpl>(shell);
    auto bound = gw->bind(port);
    if (!bound) return std::unexpected(bound.error());
    return std::unique_ptr<Gateway>(std::move(gw));
}

}  // namespace corvane::shell
