// What reaches the local bridge: raw HTTP bytes read by the server's own parser with its limits,
// then handed to the router over a stand-in engine (fixed link keys, a fixed clock, a fresh
// lock-out and session table for every input).
// Rules: every request gets one of the bridge's statuses; a 405 names the allowed methods and only
// a 405 does; only a HEAD of a GET route leaves the body out; a hello that is answered gives the
// link's public key; an Expert Advisor that is turned away is reported with a clean account, chart
// and platform; the query decoder gives only the keys asked for, each once, in UTF-8.
#include <array>
#include <set>
#include <string>

#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "core/text/text.hpp"
#include "core/time/clock.hpp"
#include "engine/bridge/bridge_router.hpp"
#include "engine/bridge/key_check.hpp"
#include "engine/bridge/link_proofs.hpp"
#include "tests/fuzz/driver.hpp"

namespace {

namespace http = boost::beast::http;
using namespace corvane::bridge;
using corvane::fuzz::require;

constexpr std::size_t kHeaderLimit = 16 * 1024;

const std::shared_ptr<LinkKeyPair>& link_keys() {
    static const std::shared_ptr<LinkKeyPair> keys = [] {
        Key32 scalar{};
        for (std::size_t i = 0; i < scalar.size(); ++i) scalar[i] = static_cast<std::uint8_t>(i + 1);
        return LinkKeyPair::from_private(scalar);
    }();
    return keys;
}

void check_refused(const EaRefused& r) {
    require(r.account.size() <= 24, "a refused account is at most 24 characters", r.account);
    for (char c : r.account) require(c >= '0' && c <= '9', "a refused account is digits", r.account);
    require(r.chart.size() <= 24, "a refused chart is at most 24 characters", r.chart);
    for (char c : r.chart) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                        c == '-' || c == '.' || c == '_';
        require(ok, "a refused chart keeps only its own characters", r.chart);
    }
    require(r.platform == "MT4" || r.platform == "MT5", "a refused platform is MT4 or MT5", r.platform);
}

void check_answer(const HttpRequest& req, const HttpResponse& res) {
    static const std::set<int> statuses{200, 400, 401, 404, 405, 409, 426, 429};
    require(statuses.contains(res.status), "a bridge status", std::to_string(res.status));
    require((res.status == 405) == !res.allow.empty(), "only a 405 names the allowed methods", res.allow);
    if (res.omit_body) require(req.method == "HEAD", "only a HEAD leaves the body out", req.method);
    const std::string_view target = req.target;
    const std::string_view path = target.substr(0, target.find('?'));
    if (res.status == 200 && path == "/hello") {
        require(res.body == hex_lower(link_keys()->public_xy()), "an answered hello gives the link's key", res.body);
    }
    if (res.status == 426) require(res.body == kOutdatedText, "an outdated Expert Advisor is told so");
}

void route(const HttpRequest& req) {
    std::vector<EaRefused> refused;
    EngineLink engine;
    engine.dispatch_next_command = [](const PollFacts&) -> std::optional<std::string> { return "NOOP"; };
    engine.process_ack = [](const std::string&) {};
    engine.record_ea_refused = [&refused](const EaRefused& r) { refused.push_back(r); };
    auto router = bridge_router(std::move(engine), "0123456789abcdef0123456789abcdef", link_keys(),
                                std::make_shared<Lockout>(), std::make_shared<corvane::ManualClock>());
    const HttpResponse res = router->handle(req);
    check_answer(req, res);
    for (const auto& r : refused) check_refused(r);
}

void check_query(std::string_view query) {
    auto q = decode_query(query, {"login", "server", "platform", "chart", "proof"});
    if (!q) return;
    for (const auto& [k, v] : *q) {
        require(k == "login" || k == "server" || k == "platform" || k == "chart" || k == "proof",
                "the decoder gives only the keys asked for", k);
        require(corvane::text::is_valid_utf8(v), "a decoded value is UTF-8", v);
        const std::string_view t = trim_unicode(v);
        require(trim_unicode(t) == t, "trimming is done in one pass", v);
    }
}

}  // namespace

void fuzz_one(std::string_view data) {
    // The server's reading: the header within its limit, then the body for the routes that read it.
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    parser.body_limit(kBodyLimit);
    boost::system::error_code ec;
    std::size_t used = 0;
    while (!ec && !parser.is_header_done() && used < data.size()) {
        const std::size_t n = parser.put(boost::asio::buffer(data.data() + used, data.size() - used), ec);
        if (n == 0 && ec == http::error::need_more) break;
        used += n;
        if (ec == http::error::need_more) ec = {};
    }
    const bool over_limit = ec == http::error::body_limit;
    if (parser.is_header_done() && (!ec || over_limit)) {
        const auto& head = parser.get();
        HttpRequest req;
        req.method = std::string(head.method_string());
        req.target = std::string(head.target());
        bool whole = true;
        if (!over_limit && !parser.is_done()) {
            parser.eager(true);
            while (!ec && !parser.is_done() && used < data.size()) {
                const std::size_t n = parser.put(boost::asio::buffer(data.data() + used, data.size() - used), ec);
                if (n == 0 && ec == http::error::need_more) break;
                used += n;
                if (ec == http::error::need_more) ec = {};
            }
            if (!parser.is_done()) parser.put_eof(ec);
            whole = !ec && parser.is_done();
        }
        if (!over_limit && whole) {
            req.body = parser.get().body();
            require(req.body.size() <= kBodyLimit, "a body read is within the limit");
        }
        // A route that does not read its body is answered without it, whether it came whole or not.
        if ((whole && !over_limit) || !BridgeRouter(BridgeState{}).reads_body(req.method, req.target)) {
            if (!BridgeRouter(BridgeState{}).reads_body(req.method, req.target)) req.body.clear();
            route(req);
        }
        const std::string_view target = req.target;
        if (auto q = target.find('?'); q != std::string_view::npos) check_query(target.substr(q + 1));
    }

    // The router straight from the bytes: method, target and body on the first two lines.
    const auto nl1 = data.find('\n');
    if (nl1 == std::string_view::npos) return;
    const auto nl2 = data.find('\n', nl1 + 1);
    HttpRequest raw;
    raw.method = std::string(data.substr(0, nl1));
    raw.target = std::string(data.substr(nl1 + 1, nl2 == std::string_view::npos ? std::string_view::npos : nl2 - nl1 - 1));
    if (nl2 != std::string_view::npos) raw.body = std::string(data.substr(nl2 + 1, kBodyLimit));
    if (raw.method.size() <= 16 && raw.target.size() <= kHeaderLimit) route(raw);
}
