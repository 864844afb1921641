#pragma once
// The simulated Expert Advisor's side of the bridge link: hello with its proof, session open over
// a fresh P-256 key agreement, sealed exchanges ("N" polls, "A" replies) and the poll loop. Its
// crypto is written here from the protocol, independent of the bridge's own code.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/sim_ea/http_client.hpp"

namespace corvane::sim_ea {

// The protocol constants, as the bridge holds them.
inline constexpr const char* kLinkHelloTag = "CVB-HELLO";
inline constexpr const char* kLinkOpenTag = "CVBO";
inline constexpr std::uint8_t kLabelCipher = 0x63, kLabelMac = 0x6D, kLabelSession = 0x73;
inline constexpr std::uint8_t kDirFromEa = 0x45, kDirFromApp = 0x41;

using Bytes = std::vector<std::uint8_t>;

struct LinkKeys {
    std::array<std::uint8_t, 32> cipher{};
    std::array<std::uint8_t, 32> mac{};
    std::array<std::uint8_t, 8> id{};
};

// The EA's crypto, exposed for known-answer tests.
std::string link_hello_proof(const std::string& api_key, const std::string& login, const std::string& server,
                             const std::string& platform);
LinkKeys link_session_keys(const std::array<std::uint8_t, 32>& secret, const Bytes& opener);
Bytes link_seal(const LinkKeys& keys, std::uint8_t dir, std::uint64_t seq, const std::string& payload);
// Payload and seq of a frame sent in `dir`; nothing when it does not open.
std::optional<std::pair<std::uint64_t, std::string>> link_open(const LinkKeys& keys, std::uint8_t dir,
                                                               const std::string& frame);

struct LinkConfig {
    BaseUrl base;
    std::string api_key;
    std::string login = "10001";
    std::string server = "Sim-Demo";
    std::string platform = "MT5";
    std::string chart = "EURUSD";
    std::string version = "3.05";
    bool send_proof = true;
};

struct LinkError {
    int status = 0;  // HTTP status, 0 when there was no answer
    std::string text;
};

class EaLink {
public:
    explicit EaLink(LinkConfig config);
    ~EaLink();

    // GET /hello (with the proof) and POST /open.
    std::expected<void, LinkError> connect();
    bool connected() const { return keys_.has_value(); }
    // Forgets the session (as a dropped link does); the next call needs connect() again.
    void disconnect() { keys_.reset(); }
    // One "N" exchange: the dispatch line, or empty when nothing waits.
    std::expected<std::string, LinkError> poll();
    // One "A" exchange with a reply line.
    std::expected<void, LinkError> ack(const std::string& reply);
    // Sends any plaintext with the next sequence number (tests of the bridge's answers).
    std::expected<std::string, LinkError> exchange(const std::string& plaintext);
    const LinkConfig& config() const { return config_; }

private:
    LinkConfig config_;
    std::optional<LinkKeys> keys_;
    std::uint64_t seq_ = 0;
};

// What the terminal made of one dispatched command.
struct Execution {
    std::vector<std::string> replies;  // reply lines (with REQ_ID), delivered in order
    int delay_ms = 0;                  // wait before delivering
    bool disconnect = false;           // the link drops before delivering: the replies are lost
};

// What the loop does with a dispatched command.
struct ServeHooks {
    // Executes the command of a dispatch line "@{id}|{wire}" once.
    std::function<Execution(const std::string& dispatch_line)> execute;
    // Told after a command was executed, with its wire line.
    std::function<void(const std::string& wire)> on_command;
    // Told about connection trouble (one sentence, never the key).
    std::function<void(const std::string& note)> on_note;
    // Told after each successful hello and open.
    std::function<void()> on_connected;
    std::chrono::milliseconds poll_interval{1000};
};

// Polls until `stop` is set: reconnects after a lost session, executes each command once and
// delivers its replies (a reply whose delivery fails is sent again over a new session; it is never
// executed again).
void serve_link(EaLink& link, const ServeHooks& hooks, const std::atomic<bool>& stop);

}  // namespace corvane::sim_ea
