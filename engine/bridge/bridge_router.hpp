#pragma once
// The bridge's router: six routes the Expert Advisor uses, the state every handler shares for one
// serving period, and the plain request/answer records the HTTP server hands over. No Asio here.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/bridge/link_proofs.hpp"

namespace corvane {
class Clock;
}

namespace corvane::bridge {

class Lockout;

inline constexpr std::size_t kBodyLimit = 262'240;
inline constexpr std::size_t kMaxSessions = 32;
inline constexpr std::int64_t kLegacyWarnQuietMs = 300'000;
inline constexpr std::string_view kOutdatedText =
    "This Gantrel is out of date. Update it from the Orrelby Corvane app (Settings > Connect MetaTrader).";
inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
inline constexpr std::string_view kOctetStream = "application/octet-stream";

struct HttpRequest {
    std::string method;  // "GET", "POST", "HEAD", ...
    std::string target;  // path and query as sent
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string content_type;  // empty: no Content-Type header
    std::string body;
    std::string allow;  // the Allow header of a 405
    bool omit_body = false;  // HEAD: headers only
};

// What the engine learns from one poll.
struct PollFacts {
    std::string account;
    std::string version;
    std::string chart;
    std::string platform;
};

// The last Expert Advisor the bridge turned away, as the engine keeps and reports it.
struct EaRefused {
    std::string account;   // ASCII digits, at most 24
    std::string platform;  // "MT4" or "MT5"
    std::string chart;     // letters, digits, "#-._", at most 24
    bool empty_key = false;
    bool outdated = false;
};

EaRefused make_ea_refused(const std::optional<std::string>& account, const std::optional<std::string>& chart,
                          const std::optional<std::string>& platform, bool empty_key, bool outdated);
// "MT5" when the value is exactly three bytes reading "mt5" in any case, else "MT4".
std::string normalise_platform(const std::optional<std::string>& platform);

// The engine operations the exchange uses. Each is synchronous and waits only for engine locks.
struct EngineLink {
    std::function<std::optional<std::string>(const PollFacts&)> dispatch_next_command;
    std::function<void(const std::string&)> process_ack;
    std::function<void(const EaRefused&)> record_ea_refused;
};

// One open session of an Expert Advisor.
struct Session {
    std::string account;
    std::string version;
    std::string chart;
    std::string platform;
    SessionKeys keys;
    std::uint64_t last_seq = 0;
    std::int64_t last_seen_ms = 0;
};

struct SessionTable {
    std::mutex mu;
    std::map<SessionId, Session> sessions;
};

// Shared by every handler of one serving period.
struct BridgeState {
    EngineLink engine;
    std::shared_ptr<const std::string> api_key;
    std::shared_ptr<const LinkKeyPair> link_keys;
    std::shared_ptr<SessionTable> sessions;
    std::shared_ptr<Lockout> lockout;
    std::shared_ptr<const Clock> clock;
};

// The process-wide time of the last legacy poll (epoch ms).
std::int64_t swap_legacy_poll_clock(std::int64_t now_ms);

class BridgeRouter {
public:
    explicit BridgeRouter(BridgeState state) : state_(std::move(state)) {}
    // Whether the route of this request reads its body whole (within kBodyLimit).
    bool reads_body(std::string_view method, std::string_view target) const;
    HttpResponse handle(const HttpRequest& request) const;
    const BridgeState& state() const { return state_; }

private:
    BridgeState state_;
};

// A router for one serving period: a fresh, empty session table every call.
std::shared_ptr<BridgeRouter> bridge_router(EngineLink engine, std::string api_key,
                                            std::shared_ptr<const LinkKeyPair> link_keys,
                                            std::shared_ptr<Lockout> lockout, std::shared_ptr<const Clock> clock);

// Query decoding as the routes use it: "k=v" pairs split on "&", "+" as a blank, percent escapes.
// Nothing when an escape is malformed, a decoded value is not UTF-8, or one of `keys` repeats.
std::optional<std::map<std::string, std::string>> decode_query(std::string_view query,
                                                               std::initializer_list<std::string_view> keys);

// Filled volume of an order reply's fields: 0 when placed, the finite positive FILLED_LOTS
// otherwise, nothing when FILL_STATE is missing or the volume does not read.
std::optional<double> reply_filled_lots(const std::map<std::string, std::string, std::less<>>& fields);

// Unicode white space trimmed from both ends.
std::string_view trim_unicode(std::string_view text);

}  // namespace corvane::bridge
