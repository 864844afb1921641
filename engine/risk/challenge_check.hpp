#pragma once
// The challenge's checks of new orders (lot and position limits, weekend and news rules, and the
// worst case at the stop against the loss floors with the safety buffer) and the short reason a
// challenge blocks new orders.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agents/challenges/challenge.hpp"
#include "core/risk/blackout.hpp"
#include "engine/risk/risk_text.hpp"
#include "engine/risk/snapshot_types.hpp"
#include "engine/wire/command.hpp"

namespace corvane::engine {
class Engine;
}

namespace corvane::risk {

// The floors and rooms of a challenge at a moment, with a given equity.
struct ChallengeFloors {
    std::optional<double> daily_floor;    // only with today's day record and a daily limit
    std::optional<double> overall_floor;  // only with a maximum loss
    double buffer = 0;                    // start balance × buffer_pct ÷ 100
};
ChallengeFloors challenge_floors(const Challenge& c, std::int64_t now_ms);

// The challenge of the account the engine trades on, and the challenge's news blackouts.
struct ChallengeInputs {
    std::optional<Challenge> challenge;
    std::vector<Blackout> news;
};

// The engine's two challenge cells, each behind its own mutex; readers copy and release.
class ChallengeCell {
public:
    std::optional<Challenge> get() const;
    void set(std::optional<Challenge> c);
    // Runs `change` on the tracked challenge under the cell's lock; when it answers true (it
    // changed the challenge) a copy of the changed challenge is returned.
    std::optional<Challenge> update(const std::function<bool(Challenge&)>& change);
    std::vector<Blackout> news() const;
    void set_news(std::vector<Blackout> news);

private:
    mutable std::mutex mu_;
    std::optional<Challenge> challenge_;
    mutable std::mutex news_mu_;
    std::vector<Blackout> news_;
};

// A copy of the challenge when it runs on the current account (byte for byte), else nothing.
std::optional<Challenge> active_challenge(const ChallengeCell& cell, const std::optional<std::string>& account);
ChallengeInputs challenge_inputs(const ChallengeCell& cell, const std::optional<std::string>& account);
// The engine's current account: the one orders go to, else the last heartbeat's.
std::optional<std::string> challenge_account(const engine::Engine& engine);

std::optional<std::string> challenge_block_reason(const Challenge& c, std::int64_t now_ms);

// Nothing or the first refusal; the snapshot steps run only when one is given.
Verdict challenge_checks(const ChallengeInputs& inputs, const engine::EngineCommand& request,
                         const TerminalSnapshot* snapshot, std::int64_t now_ms);

}  // namespace corvane::risk
