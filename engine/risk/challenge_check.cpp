#include "engine/risk/challenge_check.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/state/engine.hpp"

namespace corvane::risk {

namespace {

std::optional<double> daily_room(const ChallengeFloors& f, double equity) {
    if (!f.daily_floor) return std::nullopt;
    return equity - *f.daily_floor;
}

std::optional<double> overall_room(const ChallengeFloors& f, double equity) {
    if (!f.overall_floor) return std::nullopt;
    return equity - *f.overall_floor;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The firm's weekday (1 = Monday ... 7 = Sunday) and minute of the day.
std::pair<int, int> firm_clock(const ChallengeRules& r, std::int64_t now_ms) {
    std::int64_t local = now_ms + static_cast<std::int64_t>(zone_offset_minutes(r.zone, now_ms)) * 60'000LL;
    std::int64_t day = floor_div(local, 86'400'000LL);
    int minute = static_cast<int>((local - day * 86'400'000LL) / 60'000LL);
    // 1970-01-01 was a Thursday (4).
    int weekday = static_cast<int>(((day % 7) + 7 + 3) % 7) + 1;
    return {weekday, minute};
}

}  // namespace

ChallengeFloors challenge_floors(const Challenge& c, std::int64_t now_ms) {
    ChallengeFloors f;
    const auto& r = c.rules;
    if (r.daily_loss_pct > 0.0) {
        if (auto d = challenge_day_record(c, now_ms)) {
            double b = r.daily_basis == DailyBasis::Balance  ? d->start_balance
                       : r.daily_basis == DailyBasis::Equity ? d->start_equity
                                                             : std::max(d->start_balance, d->start_equity);
            double p = r.daily_of_day_start ? b : c.start_balance;
            f.daily_floor = b - r.daily_loss_pct * p / 100.0;
        }
    }
    if (r.max_loss_pct > 0.0) {
        double a = r.max_loss_pct * c.start_balance / 100.0;
        if (r.drawdown == Drawdown::Static) {
            f.overall_floor = c.start_balance - a;
        } else {
            double h = c.state.equity_high ? std::max(*c.state.equity_high, c.start_balance) : c.start_balance;
            double floor = h - a;
            if (r.trail_locks_at_start) floor = std::min(floor, c.start_balance);
            f.overall_floor = floor;
        }
    }
    double pct = std::isfinite(r.buffer_pct) && r.buffer_pct > 0.0 ? r.buffer_pct : 0.0;
    f.buffer = c.start_balance * pct / 100.0;
    return f;
}

std::optional<Challenge> ChallengeCell::get() const {
    std::lock_guard lk(mu_);
    return challenge_;
}

void ChallengeCell::set(std::optional<Challenge> c) {
    std::lock_guard lk(mu_);
    challenge_ = std::move(c);
}

std::optional<Challenge> ChallengeCell::update(const std::function<bool(Challenge&)>& change) {
    std::lock_guard lk(mu_);
    if (!challenge_ || !change(*challenge_)) return std::nullopt;
    return challenge_;
}

std::vector<Blackout> ChallengeCell::news() const {
    std::lock_guard lk(news_mu_);
    return news_;
}

void ChallengeCell::set_news(std::vector<Blackout> news) {
    std::lock_guard lk(news_mu_);
    news_ = std::move(news);
}

std::optional<Challenge> active_challenge(const ChallengeCell& cell, const std::optional<std::string>& account) {
    if (!account) return std::nullopt;
    auto c = cell.get();
    if (!c || c->account != *account) return std::nullopt;
    return c;
}

ChallengeInputs challenge_inputs(const ChallengeCell& cell, const std::optional<std::string>& account) {
    ChallengeInputs in;
    in.challenge = active_challenge(cell, account);
    if (in.challenge) in.news = cell.news();
    return in;
}

std::optional<std::string> challenge_account(const engine::Engine& engine) {
    if (auto bound = engine::engine_account(engine)) return bound;
    return engine::heartbeat_account(engine);
}

std::optional<std::string> challenge_block_reason(const Challenge& c, std::int64_t now_ms) {
    if (c.state.status == "failed") return fmt::format("challenge failed: {}", c.state.reason);
    if (!c.state.equity) return std::nullopt;
    auto f = challenge_floors(c, now_ms);
    if (auto room = daily_room(f, *c.state.equity); room && *room <= f.buffer) {
        return "challenge: no room left today before the daily loss limit (safety buffer included)";
    }
    if (auto room = overall_room(f, *c.state.equity); room && *room <= f.buffer) {
        return "challenge: no room left before the maximum loss (safety buffer included)";
    }
    return std::nullopt;
}

Verdict challenge_checks(const ChallengeInputs& inputs, const engine::EngineCommand& request,
                         const TerminalSnapshot* snapshot, std::int64_t now_ms) {
    const auto* order = std::get_if<engine::cmd::Order>(&request);
    if (!inputs.challenge || !order) return std::nullopt;
    const Challenge& c = *inputs.challenge;
    const ChallengeRules& r = c.rules;

    if (c.state.status == "failed") {
        return refuse("CHALLENGE_FAILED",
                      fmt::format("the challenge failed ({}); end it on the Challenge page to trade this account "
                                  "without it",
                                  c.state.reason));
    }
    if (r.max_lots > 0.0 && order->lots > r.max_lots + kEps) {
        return refuse("CHALLENGE_MAX_LOTS", fmt::format("{} lots is above the challenge's {} lot limit",
                                                        plain_number(order->lots), plain_number(r.max_lots)));
    }
    if (r.no_weekend) {
        auto [weekday, minute] = firm_clock(r, now_ms);
        const int reset = static_cast<int>(r.reset_hour * 60 + r.reset_minute);
        bool closed = weekday == 6 || (weekday == 5 && minute / 60 >= static_cast<int>(r.weekend_cutoff_hour)) ||
                      (weekday == 7 && (reset < 720 || minute < reset));
        if (closed) {
            return refuse("CHALLENGE_WEEKEND",
                          fmt::format("the challenge allows no weekend holding: no new orders from Friday {:02}:00 "
                                      "firm time until the market reopens",
                                      r.weekend_cutoff_hour));
        }
    }
    if (r.no_news) {
        for (const auto& b : inputs.news) {
            if (blackout_covers(b, order->symbol, now_ms)) {
                return refuse("CHALLENGE_NEWS",
                              fmt::format("the challenge restricts news trading: {} (±{} min)",
                                          b.reason.empty() ? "high-impact release" : b.reason, r.news_minutes));
            }
        }
    }
    if ((r.daily_loss_pct > 0.0 || r.max_loss_pct > 0.0) && order->sl_points == 0) {
        return refuse("CHALLENGE_STOP_REQUIRED",
                      "a challenge order needs a stop loss, so its worst case can be checked against the room left "
                      "before the loss limits");
    }
    const auto floors = challenge_floors(c, now_ms);
    if (c.state.equity) {
        const double eq = *c.state.equity;
        if (auto room = daily_room(floors, eq); room && *room <= floors.buffer) {
            return refuse("CHALLENGE_DAILY_LOSS",
                          fmt::format("only {} left today before the challenge's daily loss limit, inside the {} "
                                      "safety buffer",
                                      fixed_number(std::max(*room, 0.0), 2), fixed_number(floors.buffer, 2)));
        }
        if (auto room = overall_room(floors, eq); room && *room <= floors.buffer) {
            return refuse("CHALLENGE_MAX_LOSS",
                          fmt::format("only {} left before the challenge's maximum loss, inside the {} safety buffer",
                                      fixed_number(std::max(*room, 0.0), 2), fixed_number(floors.buffer, 2)));
        }
    }
    if (!snapshot) return std::nullopt;

    std::uint32_t open = 0;
    for (const auto& row : snapshot->rows) open += row.is_market ? 1 : 0;
    if (r.max_positions > 0 && open >= r.max_positions) {
        return refuse("CHALLENGE_MAX_POSITIONS",
                      fmt::format("{} positions open (challenge limit {})", open, r.max_positions));
    }
    auto daily = daily_room(floors, snapshot->equity);
    auto overall = overall_room(floors, snapshot->equity);
    double room = 0;
    bool daily_binds = false;
    if (daily && overall) {
        daily_binds = *daily <= *overall;
        room = std::min(*daily, *overall);
    } else if (daily) {
        daily_binds = true;
        room = *daily;
    } else if (overall) {
        room = *overall;
    } else {
        return std::nullopt;
    }
    const auto& spec = snapshot->spec;
    if (!spec || !(spec->point > 0.0) || !(spec->tick_size > 0.0) || !(spec->tick_value > 0.0)) {
        return refuse("CHALLENGE_RISK_UNKNOWN",
                      "the terminal did not report tick value, so the trade's worst case can't be checked against "
                      "the challenge limits");
    }
    const double w = order->lots * (spec->point * order->sl_points / spec->tick_size * spec->tick_value);
    const double usable = room - floors.buffer;
    if (usable + kEps < w) {
        return refuse("CHALLENGE_ROOM",
                      fmt::format("the stop would lose {}; the challenge leaves {} {} after the {} safety buffer (open "
                                  "trades included)",
                                  fixed_number(w, 2), fixed_number(std::max(usable, 0.0), 2),
                                  daily_binds ? "today before the daily loss limit" : "before the maximum loss",
                                  fixed_number(floors.buffer, 2)));
    }
    return std::nullopt;
}

}  // namespace corvane::risk
