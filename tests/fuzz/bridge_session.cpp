// The protected exchange with the bridge: sessions opened and frames exchanged as an Expert
// Advisor holding one of four fixed key pairs would, with the sealing done here so the fuzzed
// bytes reach what the router reads inside the frames (the opener's lines, the exchange payload).
//
// The input is a list of records split on 0xFF bytes (never part of UTF-8). A record's first byte says what to send; the
// rest is the payload sealed into the frame.
//   0x80 set: POST /open. 0x03 the key pair; 0x40 sealed at sequence 1; 0x20 one tag byte changed;
//             0x10 the opener is not a curve point; 0x08 the bridge key and a line end go first.
//   else:     POST /x. 0x03 the key pair; 0x30 the sequence: last + 1, last again, last + 2^32, or
//             the largest; 0x08 one tag byte changed; 0x04 sealed in the application's direction.
// Rules: each answer has the status a model of the session table and the key lock-out predicts;
// an answer with a frame opens with the session's keys in the application's direction at the
// sequence asked; the facts of a poll are the opener's lines, trimmed; an acknowledgement hands
// over the payload as UTF-8; an Expert Advisor turned away is reported with clean fields.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/text/text.hpp"
#include "core/time/clock.hpp"
#include "engine/bridge/bridge_router.hpp"
#include "engine/bridge/key_check.hpp"
#include "engine/bridge/link_proofs.hpp"
#include "tests/fuzz/driver.hpp"

namespace {

using namespace corvane::bridge;
using corvane::fuzz::require;

constexpr std::string_view kApiKey = "0123456789abcdef0123456789abcdef";

std::shared_ptr<LinkKeyPair> pair_from(std::uint8_t seed) {
    Key32 scalar{};
    for (std::size_t i = 0; i < scalar.size(); ++i) scalar[i] = static_cast<std::uint8_t>(seed + i);
    auto pair = LinkKeyPair::from_private(scalar);
    require(pair != nullptr, "a fixed scalar makes a key pair");
    return pair;
}

const std::shared_ptr<LinkKeyPair>& link_keys() {
    static const auto keys = pair_from(1);
    return keys;
}

// What one Expert Advisor key pair sends and expects.
struct Peer {
    std::array<std::uint8_t, 64> opener{};
    SessionKeys keys;
};

const std::array<Peer, 4>& peers() {
    static const auto all = [] {
        std::array<Peer, 4> out;
        for (std::uint8_t i = 0; i < out.size(); ++i) {
            auto pair = pair_from(static_cast<std::uint8_t>(0x40 + 0x20 * i));
            out[i].opener = pair->public_xy();
            auto secret = pair->agree(link_keys()->public_xy());
            require(secret.has_value(), "the link's key is a curve point");
            out[i].keys = derive_session_keys(*secret, out[i].opener);
        }
        return out;
    }();
    return all;
}

std::string to_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The opener's lines as the bridge is to read them: up to five, each trimmed.
std::array<std::string, 5> opener_lines(const Bytes& payload) {
    const std::string text = utf8_lossy(payload);
    std::array<std::string, 5> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t end = text.find('\n', start);
        lines[i] = std::string(trim_unicode(std::string_view(text).substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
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

// The model: which key pairs hold a session, their last sequence and their facts.
struct Open {
    std::uint64_t last_seq = 0;
    PollFacts facts;
};

void check_frame(const HttpResponse& res, const SessionKeys& keys, std::uint64_t seq, std::string_view payload) {
    require(res.content_type == kOctetStream, "a frame is sent as bytes", res.content_type);
    auto opened = open_frame_dir(keys, kDirApp, as_bytes(res.body));
    require(opened.has_value(), "an answer opens with the session's keys");
    require(opened->seq == seq, "an answer carries the sequence asked");
    require(to_text(opened->payload) == payload, "an answer carries what the engine said", to_text(opened->payload));
}

}  // namespace

void fuzz_one(std::string_view data) {
    std::vector<EaRefused> refused;
    std::optional<PollFacts> polled;
    std::optional<std::string> acked;
    EngineLink engine;
    engine.dispatch_next_command = [&polled](const PollFacts& f) -> std::optional<std::string> {
        polled = f;
        if (f.account == "0") return std::nullopt;
        return "POLL " + f.account + "|" + f.chart;
    };
    engine.process_ack = [&acked](const std::string& text) { acked = text; };
    engine.record_ea_refused = [&refused](const EaRefused& r) { refused.push_back(r); };
    const auto router = bridge_router(std::move(engine), std::string(kApiKey), link_keys(),
                                      std::make_shared<Lockout>(), std::make_shared<corvane::ManualClock>());

    std::array<std::optional<Open>, 4> model;
    std::uint32_t wrong_keys = 0;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\xff', start);
        if (end == std::string_view::npos) end = data.size();
        const std::string_view record = data.substr(start, end - start);
        start = end + 1;
        if (record.empty()) continue;
        const auto ctrl = static_cast<std::uint8_t>(record[0]);
        std::string payload(record.substr(1));
        const std::size_t who = ctrl & 0x03;
        const Peer& peer = peers()[who];
        polled.reset();
        acked.reset();
        refused.clear();

        if (ctrl & 0x80) {
            if (ctrl & 0x08) payload = std::string(kApiKey) + "\n" + payload;
            const std::uint64_t seq = (ctrl & 0x40) ? 1 : 0;
            Bytes body(peer.opener.begin(), peer.opener.end());
            if (ctrl & 0x10) body[63] ^= 0x01;
            Bytes frame = seal_frame_dir(peer.keys, kDirEa, seq, as_bytes(payload));
            if (ctrl & 0x20) frame.back() ^= 0x01;
            body.insert(body.end(), frame.begin(), frame.end());
            const HttpResponse res = router->handle(HttpRequest{"POST", "/open", to_text(body)});
            if (ctrl & 0x70) {
                require(res.status == 400, "an opener that does not open is refused", std::to_string(res.status));
                continue;
            }
            const auto lines = opener_lines(Bytes(payload.begin(), payload.end()));
            if (lines[0] == kApiKey) {
                require(res.status == 200, "the right key opens a session", std::to_string(res.status));
                check_frame(res, peer.keys, 0, "ok");
                model[who] = Open{0, PollFacts{lines[1], lines[3], lines[4], lines[2]}};
            } else {
                const int expected = wrong_keys > kLockoutAfter ? 429 : 401;
                require(res.status == expected, "a wrong key is turned away, then locked out",
                        std::to_string(res.status));
                if (expected == 401) require(refused.size() == 1, "a wrong key is reported");
                ++wrong_keys;
            }
            for (const auto& r : refused) check_refused(r);
            continue;
        }

        std::uint64_t last = model[who] ? model[who]->last_seq : 0;
        std::uint64_t seq = 0;
        switch ((ctrl >> 4) & 0x03) {
            case 0: seq = last + 1; break;
            case 1: seq = last; break;
            case 2: seq = last + (std::uint64_t{1} << 32); break;
            default: seq = std::numeric_limits<std::uint64_t>::max(); break;
        }
        Bytes frame = seal_frame_dir(peer.keys, (ctrl & 0x04) ? kDirApp : kDirEa, seq, as_bytes(payload));
        if (ctrl & 0x08) frame.back() ^= 0x01;
        const HttpResponse res = router->handle(HttpRequest{"POST", "/x", to_text(frame)});
        const std::string status = std::to_string(res.status);
        if (!model[who] || (ctrl & 0x0C)) {
            require(res.status == 401, "a frame without its session is turned away", status);
            continue;
        }
        if (seq <= last) {
            require(res.status == 409, "a sequence used before is refused", status);
            continue;
        }
        model[who]->last_seq = seq;
        if (payload.empty() || (payload[0] != 'A' && payload[0] != 'N')) {
            require(res.status == 400, "an exchange that is neither a poll nor an acknowledgement is refused", status);
            continue;
        }
        require(res.status == 200, "an exchange in sequence is answered", status);
        if (payload[0] == 'A') {
            require(acked.has_value() && !polled, "an acknowledgement reaches the engine");
            require(corvane::text::is_valid_utf8(*acked), "an acknowledgement is UTF-8", *acked);
            const std::string_view rest = std::string_view(payload).substr(1);
            if (corvane::text::is_valid_utf8(rest)) require(*acked == rest, "an acknowledgement is kept whole", *acked);
            check_frame(res, peer.keys, seq, "");
        } else {
            require(polled.has_value() && !acked, "a poll reaches the engine");
            const PollFacts& want = model[who]->facts;
            require(polled->account == want.account && polled->version == want.version &&
                        polled->chart == want.chart && polled->platform == want.platform,
                    "a poll gives the opener's facts", polled->account);
            check_frame(res, peer.keys, seq, polled->account == "0" ? "" : "POLL " + want.account + "|" + want.chart);
        }
    }
}
