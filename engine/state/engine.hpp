#pragma once
// The trading engine's one live record. Each part has its own lock; no operation holds the whole
// record, and most take one lock at a time. Where two are held together the order is: account
// state or day tracker first, then the database; the queue lock before a reply channel's lock.
//
// Build one with make_engine (start-up recovery runs there) and share it by std::shared_ptr.
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/settings/risk_limits.hpp"
#include "core/time/clock.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/events/events.hpp"
#include "engine/queue/in_flight.hpp"
#include "engine/queue/queue_types.hpp"
#include "engine/risk/challenge_check.hpp"
#include "engine/state/order_lock.hpp"
#include "engine/state/protection.hpp"

namespace corvane::engine {

using SteadyTime = std::chrono::steady_clock::time_point;

struct EngineDurations {
    std::chrono::milliseconds pickup_limit{10'000};
    std::chrono::milliseconds reply_wait{20'000};
    std::chrono::milliseconds online_window{5'000};
};

// The bound account's last accepted poll.
struct Heartbeat {
    std::string account;
    SteadyTime at{};
};

struct AccountBinding {
    std::string account;
    bool explicit_set = false;  // false: learned from the first Expert Advisor that polled
};

// Value of one Expert Advisor instance (key: account, chart).
struct EaInstanceSeen {
    SteadyTime at{};
    std::optional<std::string> version;
    std::string platform;
};

// The last Expert Advisor the bridge turned away.
struct EaRefused {
    std::string account;
    std::string platform;  // "MT4" or "MT5"
    std::string chart;
    std::optional<std::string> link;
    bool empty_key = false;
    bool outdated = false;
};

// One trading day of one account at a time.
struct DayTracker {
    std::optional<double> start_equity;
    std::optional<double> last_equity;
    std::string day;      // "%Y-%m-%d"; empty at start
    std::string account;  // empty at start
    bool loss_halted = false;
    bool flatten_started = false;
};

// The state of one account at a time; the persisted fields are the columns of account_state.
struct AccountState {
    std::string account;
    std::optional<double> baseline_equity;
    std::optional<double> hwm_equity;
    std::string week;  // "%G-W%V"
    std::optional<double> week_start_equity;
    std::optional<double> equity;
    bool max_loss_halted = false;
    bool weekly_halted = false;
    std::optional<std::int64_t> paused_until_ms;
    std::string pause_reason;
    std::optional<double> drawdown_pct;
    double risk_multiplier = 0;
    double sizing_risk_pct = 0;
    std::optional<double> margin_pct;
    bool weekend_cut = false;

    bool operator==(const AccountState&) const = default;
};

template <class T>
struct Guarded {
    mutable std::mutex mu;
    T value{};
};

class Engine {
public:
    // `zone` names the zone of the trading day; empty means the computer's local zone.
    Engine(sql::Db db, EngineDurations durations, std::shared_ptr<Clock> clock,
           std::string zone = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // 1. command queue
    std::mutex queue_mu;
    QueueInner queue;
    // 2. database (engine_db_lock)
    EngineDb db;
    // 3. risk limits in force
    Guarded<settings::RiskLimits> limits;
    // 4-7. connection facts
    Guarded<std::optional<Heartbeat>> heartbeat;
    Guarded<std::map<std::pair<std::string, std::string>, EaInstanceSeen>> instances;
    Guarded<std::optional<AccountBinding>> binding;
    Guarded<std::optional<std::pair<SteadyTime, EaRefused>>> refused;
    // 8-9. day and account risk state
    Guarded<DayTracker> day;
    Guarded<AccountState> account_state;
    // Set (under account_state's lock) when the last write of the account state failed, so the
    // next reply writes it again even without a change.
    bool account_state_dirty = false;
    // 11. event channel
    std::shared_ptr<EventChannel> events;
    // 12. clock (wall time and monotonic instants) and the zone of the trading day
    std::shared_ptr<Clock> clock;
    std::string zone;
    // 16. the latest pre-trade measurement per symbol
    Guarded<std::map<std::string, PreTradeQuote, std::less<>>> pretrade_quotes;
    // 19. in-flight estimates of orders not yet settled, by command id
    Guarded<std::map<std::string, Estimate, std::less<>>> in_flight_estimates;
    // 20. orders in flight that a reply already showed among MetaTrader's positions
    Guarded<std::set<std::string, std::less<>>> seen_in_book;
    // 21. positions without a stop already reported (mirror of no_stop_told)
    Guarded<std::set<std::pair<std::string, std::int64_t>>> told_positions;
    // 22. when the risk monitor last asked for positions without a stop
    Guarded<SteadyTime> monitor_instant;
    // 23. command counter
    std::atomic<std::uint32_t> command_counter{0};
    // 24. durations
    EngineDurations durations;
    // 25. the order lock (checked trade requests, the emergency close while it sends)
    FifoLock order_lock;
    // 18. the emergency lock: the risk monitor's emergency-close step takes it without waiting
    // (busy: the step is skipped this tick); the trader's acknowledgement waits for it
    std::mutex emergency_lock;
    // 26. the tracked prop-firm challenge and its news blackouts
    risk::ChallengeCell challenge;
    // 27. told of every change the engine makes to the challenge (called with no engine lock held)
    Guarded<std::function<void(const risk::Challenge&)>> challenge_listener;
    // 29. checked orders between their snapshot and their place in the queue (see the dispatch)
    std::atomic<int> preparing_orders{0};
    // 28. told when orders start going to an account (the bound login, and the terminal's platform
    // when a poll made the binding; empty otherwise); called with no engine lock held
    Guarded<std::function<void(const std::string& login, const std::string& platform)>> binding_listener;

    // Wakes every caller waiting for a reply so it re-reads the clock (tests that move a manual
    // clock call this after each move; the system clock needs no help).
    void wake_waiters();
};

using EngineHandle = std::shared_ptr<Engine>;

// The account orders go to (the binding), or nothing.
std::optional<std::string> engine_account(const Engine& engine);
// Calls the binding listener (when one is set) with the login and platform.
void notify_binding_listener(const Engine& engine, const std::string& login, const std::string& platform);
// The heartbeat's account, or nothing.
std::optional<std::string> heartbeat_account(const Engine& engine);
// Sends an event on the engine's channel (dropped when nobody listens).
void emit_engine_event(const Engine& engine, EngineEvent event);
// Logs the message as a warning and sends a risk event.
void publish_risk_event(const Engine& engine, std::string code, std::string message);

}  // namespace corvane::engine
