#include "engine/bridge/bridge_router.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "engine/bridge/key_check.hpp"

namespace corvane::bridge {

namespace {

constexpr const char* kTarget = "corvane_engine::bridge";

// Decodes one code point at i; returns its length (1 for an invalid byte, value 0xFFFD).
std::size_t decode_cp(std::string_view s, std::size_t i, char32_t& cp) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        cp = 0xFFFD;
        return 1;
    }
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return len;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool valid_utf8(std::string_view s) {
    return utf8_lossy(as_bytes(s)) == s;
}

bool is_ascii_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

HttpResponse empty(int status) { return HttpResponse{status, {}, {}, {}, false}; }

HttpResponse outdated() { return HttpResponse{426, std::string(kTextPlain), std::string(kOutdatedText), {}, false}; }

std::optional<std::string> lookup(const std::map<std::string, std::string>& q, const char* key) {
    auto it = q.find(key);
    if (it == q.end()) return std::nullopt;
    return it->second;
}

std::atomic<std::int64_t> g_legacy_poll_ms{0};

std::string_view path_of(std::string_view target) {
    auto q = target.find('?');
    return q == std::string_view::npos ? target : target.substr(0, q);
}

std::string_view query_of(std::string_view target) {
    auto q = target.find('?');
    return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

std::string to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp;
        std::size_t len = decode_cp(text, begin, cp);
        if (!is_unicode_space(cp)) break;
        begin += len;
    }
    std::size_t end = begin, i = begin;
    while (i < text.size()) {
        char32_t cp;
        std::size_t len = decode_cp(text, i, cp);
        i += len;
        if (!is_unicode_space(cp)) end = i;
    }
    return text.substr(begin, end - begin);
}

std::string normalise_platform(const std::optional<std::string>& platform) {
    if (platform && platform->size() == 3) {
        const std::string& p = *platform;
        if ((p[0] == 'm' || p[0] == 'M') && (p[1] == 't' || p[1] == 'T') && p[2] == '5') return "MT5";
    }
    return "MT4";
}

EaRefused make_ea_refused(const std::optional<std::string>& account, const std::optional<std::string>& chart,
                          const std::optional<std::string>& platform, bool empty_key, bool outdated) {
    EaRefused r;
    if (account)
        for (char c : *account)
            if (c >= '0' && c <= '9' && r.account.size() < 24) r.account.push_back(c);
    if (chart)
        for (char c : *chart) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                      c == '-' || c == '.' || c == '_';
            if (ok && r.chart.size() < 24) r.chart.push_back(c);
        }
    r.platform = normalise_platform(platform);
    r.empty_key = empty_key;
    r.outdated = outdated;
    return r;
}

std::int64_t swap_legacy_poll_clock(std::int64_t now) { return g_legacy_poll_ms.exchange(now); }

std::optional<std::map<std::string, std::string>> decode_query(std::string_view query,
                                                               std::initializer_list<std::string_view> keys) {
    std::map<std::string, std::string> out;
    auto decode = [](std::string_view in) -> std::optional<std::string> {
        std::string s;
        s.reserve(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            char c = in[i];
            if (c == '+') {
                s.push_back(' ');
            } else if (c == '%') {
                if (i + 2 >= in.size()) return std::nullopt;
                unsigned v = 0;
                auto r = std::from_chars(in.data() + i + 1, in.data() + i + 3, v, 16);
                if (r.ec != std::errc() || r.ptr != in.data() + i + 3) return std::nullopt;
                s.push_back(static_cast<char>(v));
                i += 2;
            } else {
                s.push_back(c);
            }
        }
        if (!valid_utf8(s)) return std::nullopt;
        return s;
    };
    std::size_t pos = 0;
    while (pos <= query.size() && !query.empty()) {
        std::size_t amp = query.find('&', pos);
        std::string_view pair = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            auto key = decode(pair.substr(0, eq));
            auto value = decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
            if (!key || !value) return std::nullopt;
            bool known = false;
            for (auto k : keys) known = known || k == *key;
            if (known) {
                if (out.contains(*key)) return std::nullopt;
                out.emplace(std::move(*key), std::move(*value));
            }
        }
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    return out;
}

std::optional<double> reply_filled_lots(const std::map<std::string, std::string, std::less<>>& fields) {
    auto state = fields.find("FILL_STATE");
    if (state == fields.end()) return std::nullopt;
    if (state->second == "PLACED") return 0.0;
    auto lots = fields.find("FILLED_LOTS");
    if (lots == fields.end()) return std::nullopt;
    const std::string& t = lots->second;
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    if (!std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

namespace {

HttpResponse handle_hello(const BridgeState& st, std::string_view query) {
    auto q = decode_query(query, {"login", "server", "platform", "chart", "proof"});
    if (!q) return empty(400);
    auto raw_platform = lookup(*q, "platform");
    std::string platform = normalise_platform(raw_platform);
    std::string login(trim_unicode(lookup(*q, "login").value_or("")));
    std::string server(trim_unicode(lookup(*q, "server").value_or("")));
    bool login_ok = !login.empty() && login.size() <= 20 && is_ascii_digits(login);
    bool server_ok = !server.empty();
    if (server_ok) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < server.size();) {
            char32_t cp;
            i += decode_cp(server, i, cp);
            ++count;
        }
        server_ok = count <= 80;
        for (std::size_t i = 0; server_ok && i < server.size();) {
            char32_t cp;
            i += decode_cp(server, i, cp);
            if (cp < 32 || (cp >= 127 && cp <= 159)) server_ok = false;
        }
    }
    if (!login_ok || !server_ok) {
        if (st.engine.record_ea_refused)
            st.engine.record_ea_refused(make_ea_refused(login, std::nullopt, platform, false, true));
        return outdated();
    }
    if (auto proof = lookup(*q, "proof")) {
        std::string given(trim_unicode(*proof));
        for (char& c : given)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        std::string expected = hello_proof(*st.api_key, login, server, platform);
        int verdict = check_ea_key(given, expected, *st.lockout, *st.clock);
        if (verdict == 401) {
            if (st.engine.record_ea_refused)
                st.engine.record_ea_refused(make_ea_refused(login, lookup(*q, "chart"), platform, given.empty(), false));
            return empty(401);
        }
        if (verdict == 429) return empty(429);
    }
    return HttpResponse{200, std::string(kTextPlain), hex_lower(st.link_keys->public_xy()), {}, false};
}

HttpResponse handle_open(const BridgeState& st, const std::string& body) {
    if (body.size() < kOpenerSize + kFrameOverhead) return empty(400);
    ByteView all = as_bytes(body);
    ByteView opener = all.first(kOpenerSize);
    auto secret = st.link_keys->agree(opener);
    if (!secret) return empty(400);
    SessionKeys keys = derive_session_keys(*secret, opener);
    auto frame = open_frame(keys, all.subspan(kOpenerSize));
    if (!frame || frame->seq != 0) return empty(400);
    std::string text = utf8_lossy(frame->payload);
    std::string pieces[5];
    std::size_t pos = 0;
    for (int i = 0; i < 5 && pos <= text.size(); ++i) {
        std::size_t lf = text.find('\n', pos);
        std::string_view piece = std::string_view(text).substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        pieces[i] = std::string(trim_unicode(piece));
        if (lf == std::string::npos) break;
        pos = lf + 1;
    }
    int verdict = check_ea_key(pieces[0], *st.api_key, *st.lockout, *st.clock);
    if (verdict == 401) {
        if (st.engine.record_ea_refused)
            st.engine.record_ea_refused(make_ea_refused(pieces[1], pieces[4], pieces[2], pieces[0].empty(), false));
        return empty(401);
    }
    if (verdict == 429) return empty(429);
    static constexpr std::string_view ok = "ok";
    Bytes sealed = seal_frame(keys, 0, as_bytes(ok));
    std::int64_t now = std::max<std::int64_t>(0, st.clock->now_ms());
    {
        std::lock_guard lock(st.sessions->mu);
        auto& table = st.sessions->sessions;
        while (table.size() >= kMaxSessions) {
            auto oldest = table.begin();
            for (auto it = table.begin(); it != table.end(); ++it)
                if (it->second.last_seen_ms < oldest->second.last_seen_ms) oldest = it;
            table.erase(oldest);
        }
        Session s{pieces[1], pieces[3], pieces[4], pieces[2], keys, 0, now};
        table.insert_or_assign(keys.session_id, std::move(s));
    }
    return HttpResponse{200, std::string(kOctetStream), to_string(sealed), {}, false};
}

HttpResponse handle_exchange(const BridgeState& st, const std::string& body) {
    if (body.size() < 8) return empty(400);
    SessionId id{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(body.data()), 8, id.begin());
    SessionKeys keys;
    {
        std::lock_guard lock(st.sessions->mu);
        auto it = st.sessions->sessions.find(id);
        if (it == st.sessions->sessions.end()) return empty(401);
        keys = it->second.keys;
    }
    auto frame = open_frame(keys, as_bytes(body));
    if (!frame) return empty(401);
    PollFacts facts;
    {
        std::lock_guard lock(st.sessions->mu);
        auto it = st.sessions->sessions.find(id);
        if (it == st.sessions->sessions.end()) return empty(401);
        if (frame->seq <= it->second.last_seq) return empty(409);
        it->second.last_seq = frame->seq;
        it->second.last_seen_ms = std::max<std::int64_t>(0, st.clock->now_ms());
        facts = PollFacts{it->second.account, it->second.version, it->second.chart, it->second.platform};
    }
    if (frame->payload.empty()) return empty(400);
    std::string answer;
    switch (frame->payload[0]) {
        case 'A':
            if (st.engine.process_ack) st.engine.process_ack(utf8_lossy(ByteView(frame->payload).subspan(1)));
            break;
        case 'N':
            if (st.engine.dispatch_next_command)
                if (auto line = st.engine.dispatch_next_command(facts)) answer = std::move(*line);
            break;
        default:
            return empty(400);
    }
    Bytes sealed = seal_frame(keys, frame->seq, as_bytes(answer));
    return HttpResponse{200, std::string(kOctetStream), to_string(sealed), {}, false};
}

HttpResponse handle_legacy_next(const BridgeState& st, std::string_view query) {
    auto q = decode_query(query, {"account", "chart", "platform"});
    if (!q) return empty(400);
    if (st.engine.record_ea_refused)
        st.engine.record_ea_refused(
            make_ea_refused(lookup(*q, "account"), lookup(*q, "chart"), lookup(*q, "platform"), false, true));
    std::int64_t now = std::max<std::int64_t>(0, st.clock->now_ms());
    std::int64_t previous = swap_legacy_poll_clock(now);
    if (now - previous > kLegacyWarnQuietMs)
        LOG_WARN(kTarget,
                 "an Gantrel older than v3 is running in MetaTrader: the app no longer answers it. Update it under "
                 "Settings \u2192 Connect MetaTrader, then attach it to the chart again");
    return outdated();
}

struct Route {
    std::string_view path;
    std::string_view method;
};
constexpr Route kRoutes[] = {{"/hello", "GET"}, {"/open", "POST"}, {"/x", "POST"},
                             {"/next", "GET"},  {"/ack", "POST"},  {"/health", "GET"}};

}  // namespace

bool BridgeRouter::reads_body(std::string_view method, std::string_view target) const {
    std::string_view path = path_of(target);
    return method == "POST" && (path == "/open" || path == "/x");
}

HttpResponse BridgeRouter::handle(const HttpRequest& req) const {
    std::string_view path = path_of(req.target);
    const Route* route = nullptr;
    for (const Route& r : kRoutes)
        if (r.path == path) route = &r;
    if (route == nullptr) return empty(404);
    bool head = req.method == "HEAD" && route->method == "GET";
    if (req.method != route->method && !head) {
        HttpResponse r = empty(405);
        r.allow = route->method == "GET" ? "GET,HEAD" : std::string(route->method);
        return r;
    }
    HttpResponse out;
    std::string_view query = query_of(req.target);
    if (path == "/hello") out = handle_hello(state_, query);
    else if (path == "/open") out = handle_open(state_, req.body);
    else if (path == "/x") out = handle_exchange(state_, req.body);
    else if (path == "/next") out = handle_legacy_next(state_, query);
    else if (path == "/ack") out = outdated();
    else out = HttpResponse{200, std::string(kTextPlain), "ok", {}, false};
    out.omit_body = head;
    return out;
}

std::shared_ptr<BridgeRouter> bridge_router(EngineLink engine, std::string api_key,
                                            std::shared_ptr<const LinkKeyPair> link_keys,
                                            std::shared_ptr<Lockout> lockout, std::shared_ptr<const Clock> clock) {
    BridgeState st;
    st.engine = std::move(engine);
    st.api_key = std::make_shared<const std::string>(std::move(api_key));
    st.link_keys = std::move(link_keys);
    st.sessions = std::make_shared<SessionTable>();
    st.lockout = lockout ? std::move(lockout) : process_lockout();
    st.clock = clock ? std::move(clock) : system_clock();
    return std::make_shared<BridgeRouter>(std::move(st));
}

}  // namespace corvane::bridge
