#include "engine/guard/challenge_progress.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "core/json/json_writer.hpp"
#include "core/text/text.hpp"
#include "engine/risk/challenge_check.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"

namespace corvane::engine {
namespace {

using risk::Challenge;
using risk::ChallengeDay;
using risk::ChallengeZone;

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr double kEps = 0.000000001;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t offset_ms(ChallengeZone zone, std::int64_t t) {
    return static_cast<std::int64_t>(risk::zone_offset_minutes(zone, t)) * 60'000;
}

std::uint32_t reset_of(const risk::ChallengeRules& r) { return r.reset_hour * 60 + r.reset_minute; }

std::optional<double> target_of(const Challenge& c) {
    const std::size_t idx = (c.phase == 0 ? 1 : c.phase) - 1;
    if (idx < c.rules.targets_pct.size()) return c.rules.targets_pct[idx];
    return std::nullopt;
}

std::optional<double> reference_of(const Challenge& c, const ChallengeDay& d) {
    switch (c.rules.daily_basis) {
        case risk::DailyBasis::Balance: return d.start_balance;
        case risk::DailyBasis::Equity: return d.start_equity;
        case risk::DailyBasis::Higher: return std::max(d.start_balance, d.start_equity);
    }
    return std::nullopt;
}

struct Daily {
    std::optional<double> reference, limit, floor;
};
Daily daily_of(const Challenge& c, const std::optional<ChallengeDay>& today) {
    Daily d;
    if (!today) return d;
    d.reference = reference_of(c, *today);
    if (c.rules.daily_loss_pct > 0 && d.reference) {
        const double base = c.rules.daily_of_day_start ? *d.reference : c.start_balance;
        d.limit = c.rules.daily_loss_pct / 100.0 * base;
        d.floor = *d.reference - *d.limit;
    }
    return d;
}

struct Overall {
    std::optional<double> limit, floor;
};
Overall overall_of(const Challenge& c) {
    Overall o;
    if (!(c.rules.max_loss_pct > 0)) return o;
    o.limit = c.start_balance * c.rules.max_loss_pct / 100.0;
    if (c.rules.drawdown == risk::Drawdown::Static) {
        o.floor = c.start_balance - *o.limit;
    } else {
        const double high = c.state.equity_high ? std::max(*c.state.equity_high, c.start_balance) : c.start_balance;
        double floor = high - *o.limit;
        if (c.rules.trail_locks_at_start) floor = std::min(floor, c.start_balance);
        o.floor = floor;
    }
    return o;
}

std::optional<ChallengeDay> today_of(const Challenge& c, std::int64_t now) {
    return risk::challenge_day_record(c, now);
}

std::uint32_t traded_days(const Challenge& c) {
    std::uint32_t n = 0;
    for (const auto& d : c.state.days)
        if (d.traded) ++n;
    return n;
}

std::string num(double v) { return text::number_text(v); }

}  // namespace

std::int64_t challenge_day_start(std::int64_t t, ChallengeZone zone, std::uint32_t reset) {
    const std::int64_t local = t + offset_ms(zone, t);
    // The date the day began on (a day beginning at 12:00 or later is named after the next date;
    // going back one day undoes that here).
    const std::int64_t date = floor_div(local - static_cast<std::int64_t>(reset) * 60'000, kDayMs);
    const std::int64_t l = date * kDayMs + static_cast<std::int64_t>(reset) * 60'000;
    const std::int64_t u1 = l - offset_ms(zone, l);
    const std::int64_t u2 = l - offset_ms(zone, u1);
    return l - offset_ms(zone, u2);
}

std::int64_t challenge_next_reset(std::int64_t start, ChallengeZone zone, std::uint32_t reset) {
    return std::max(start + 22 * kHourMs, challenge_day_start(start + 25 * kHourMs, zone, reset));
}

std::optional<ChallengeConsistency> challenge_consistency(const std::vector<ChallengeDay>& days, double limit,
                                                          double start_balance, double balance) {
    if (!(limit > 0)) return std::nullopt;
    ChallengeConsistency c;
    c.limit_pct = limit;
    for (const auto& d : days) {
        const double p = d.balance - d.start_balance;
        if (p > c.best_day) {
            c.best_day = p;
            c.best_day_key = d.day;
        }
    }
    c.total_profit = balance - start_balance;
    if (c.total_profit > 0) {
        c.ratio_pct = c.best_day / c.total_profit * 100.0;
        c.ok = *c.ratio_pct <= limit + kEps;
    }
    if (c.best_day > 0) c.profit_needed = c.best_day / (limit / 100.0);
    return c;
}

std::vector<std::string> challenge_pass_missing(const Challenge& c) {
    std::vector<std::string> out;
    auto target = target_of(c);
    if (!target) return out;
    const double level = c.start_balance * (1 + *target / 100.0);
    const double bal = c.state.balance.value_or(0), eq = c.state.equity.value_or(0);
    if (!(bal + kEps >= level && eq + kEps >= level))
        out.push_back(fmt::format("profit target: balance and equity at {:.2f} or more", level));
    const std::uint32_t traded = traded_days(c);
    if (traded < c.rules.min_trading_days)
        out.push_back(fmt::format("{} more trading day(s)", c.rules.min_trading_days - traded));
    auto cons = challenge_consistency(c.state.days, c.rules.consistency_pct, c.start_balance,
                                      c.state.balance.value_or(0));
    if (cons && !cons->ok)
        out.push_back(fmt::format("consistency: best day {:.2f} is {:.0f}% of the profit (limit {}%)", cons->best_day,
                                  cons->ratio_pct.value_or(0), num(cons->limit_pct)));
    return out;
}

ChallengeEvaluation evaluate_challenge(Challenge& c, std::int64_t now, double equity, std::optional<double> balance,
                                       std::optional<double> open_pl, std::optional<std::uint32_t> positions) {
    ChallengeEvaluation ev;
    if (!std::isfinite(equity) || equity <= 0) return ev;
    if (balance && !(std::isfinite(*balance) && *balance > 0)) balance.reset();
    auto& s = c.state;
    const auto prev_balance = s.balance;
    const auto prev_equity = s.equity;
    const std::int64_t prev_last = s.last_ms;
    s.equity = equity;
    if (balance) s.balance = balance;
    if (open_pl) s.open_pl = open_pl;
    if (positions) s.positions = positions;
    s.last_ms = now;
    if (s.status != "active") return ev;

    const std::uint32_t reset = reset_of(c.rules);
    const std::string key = risk::challenge_day_of(now, c.rules.zone, reset);
    if (s.days.empty() || s.days.back().day != key) {
        const double bal_now = balance ? *balance : prev_balance ? *prev_balance : equity;
        const std::int64_t start = challenge_day_start(now, c.rules.zone, reset);
        const bool estimated = prev_last > 0 && start > prev_last && start - prev_last < kDayMs && now - start > 300'000;
        ChallengeDay d;
        d.day = key;
        d.start_balance = estimated && prev_balance ? std::max(bal_now, *prev_balance) : bal_now;
        d.start_equity = estimated && prev_equity ? std::max(equity, *prev_equity) : equity;
        d.start_flat = positions ? *positions == 0 : open_pl ? std::fabs(*open_pl) < kEps : false;
        d.balance = bal_now;
        d.estimated = estimated;
        s.days.push_back(std::move(d));
        ev.changed = true;
    }
    ChallengeDay& today = s.days.back();
    if (balance && std::fabs(*balance - today.balance) > 0.005) {
        today.balance = *balance;
        ev.changed = true;
    }
    if (!today.traded) {
        const bool by_positions = today.start_flat && positions && *positions > 0;
        const bool by_balance = std::fabs(today.balance - today.start_balance) > 0.005;
        const bool by_pl = today.start_flat && (!positions || *positions == 0) && open_pl && std::fabs(*open_pl) > kEps;
        if (by_positions || by_balance || by_pl) {
            today.traded = true;
            ev.changed = true;
        }
    }
    if (!s.equity_high || equity > *s.equity_high + 0.005) {
        s.equity_high = equity;
        ev.changed = true;
    }

    std::optional<std::string> failure;
    const Daily daily = daily_of(c, std::optional<ChallengeDay>(today));
    const Overall overall = overall_of(c);
    const auto target = target_of(c);
    if (c.rules.daily_loss_pct > 0 && daily.floor && equity <= *daily.floor + kEps) {
        failure = fmt::format("daily loss limit: equity {:.2f} reached the day's floor {:.2f} ({}% from {:.2f})", equity,
                              *daily.floor, num(c.rules.daily_loss_pct), *daily.reference);
    } else if (c.rules.max_loss_pct > 0 && overall.floor && equity <= *overall.floor + kEps) {
        failure = fmt::format("maximum loss: equity {:.2f} reached the floor {:.2f} ({}% {})", equity, *overall.floor,
                              num(c.rules.max_loss_pct),
                              c.rules.drawdown == risk::Drawdown::Trailing ? "trailing the equity high"
                                                                           : "below the starting balance");
    } else if (c.rules.max_days != 0 && target &&
               now >= c.start_ms + static_cast<std::int64_t>(c.rules.max_days) * kDayMs) {
        failure = fmt::format("time limit: {} days passed without reaching the target", c.rules.max_days);
    }
    const std::uint32_t phase = c.phase == 0 ? 1 : c.phase;
    if (failure) {
        s.status = "failed";
        s.reason = *failure;
        s.ended_ms = now;
        ev.changed = true;
        ev.notices.push_back(ChallengeNotice{
            "CHALLENGE_FAILED",
            fmt::format("Challenge {} phase {} failed: {}. New orders on this account are blocked until you end the "
                        "challenge.",
                        c.name, phase, *failure)});
    } else if (target && challenge_pass_missing(c).empty()) {
        s.status = "passed";
        s.reason = "profit target reached with the minimum trading days and the other rules met";
        s.ended_ms = now;
        ev.changed = true;
        ev.notices.push_back(ChallengeNotice{
            "CHALLENGE_PASSED",
            fmt::format("Challenge {} phase {} passed. Check the result with your firm before starting the next phase.",
                        c.name, phase)});
    }
    return ev;
}

std::vector<ChallengeNotice> engine_evaluate_challenge(Engine& engine, const std::string& account, double equity,
                                                       std::optional<double> balance, std::optional<double> open_pl,
                                                       std::optional<std::uint32_t> positions) {
    const std::int64_t now = engine.clock->now_ms();
    std::vector<ChallengeNotice> notices;
    auto changed = engine.challenge.update([&](Challenge& c) {
        if (c.account != account) return false;
        auto ev = evaluate_challenge(c, now, equity, balance, open_pl, positions);
        notices = std::move(ev.notices);
        return ev.changed;
    });
    if (changed) {
        std::function<void(const Challenge&)> listener;
        {
            std::lock_guard lk(engine.challenge_listener.mu);
            listener = engine.challenge_listener.value;
        }
        if (listener) listener(*changed);
    }
    for (const auto& n : notices) publish_risk_event(engine, n.code, n.text);
    return notices;
}

ChallengeOverview challenge_overview_at(const Challenge& c, std::int64_t now, double user_daily_loss_pct,
                                        double user_max_lots, std::optional<double> today_start_equity) {
    ChallengeOverview o;
    const auto& r = c.rules;
    const std::uint32_t reset = reset_of(r);
    o.id = c.id;
    o.name = c.name;
    o.account = c.account;
    o.phase = c.phase;
    o.phases = static_cast<std::uint32_t>(r.targets_pct.size());
    o.status = c.state.status;
    o.reason = c.state.reason;
    o.start_ms = c.start_ms;
    o.start_balance = c.start_balance;
    o.rules = r;
    o.day = risk::challenge_day_of(now, r.zone, reset);
    o.day_start_ms = challenge_day_start(now, r.zone, reset);
    o.next_reset_ms = challenge_next_reset(o.day_start_ms, r.zone, reset);
    o.balance = c.state.balance;
    o.equity = c.state.equity;
    o.open_pl = c.state.open_pl;
    o.equity_high = c.state.equity_high;

    const auto today = today_of(c, now);
    const Daily daily = daily_of(c, today);
    o.day_start_reference = daily.reference;
    o.day_estimated = today && today->estimated;
    o.daily_limit = daily.limit;
    o.daily_floor = daily.floor;
    if (daily.floor && o.equity) o.daily_room = *o.equity - *daily.floor;
    if (daily.reference && o.equity) o.daily_loss = std::max(0.0, *daily.reference - *o.equity);

    const Overall overall = overall_of(c);
    o.overall_limit = overall.limit;
    o.overall_floor = overall.floor;
    if (overall.floor && o.equity) {
        o.overall_room = *o.equity - *overall.floor;
        o.overall_drawdown = std::max(0.0, *overall.floor + *overall.limit - *o.equity);
    }

    if (user_daily_loss_pct > 0 && today_start_equity && *today_start_equity > 0 && o.equity)
        o.user_daily_room = *o.equity - *today_start_equity * (1 - user_daily_loss_pct / 100.0);
    if (o.daily_room && o.user_daily_room) o.effective_daily_room = std::min(*o.daily_room, *o.user_daily_room);
    else if (o.daily_room) o.effective_daily_room = o.daily_room;
    else o.effective_daily_room = o.user_daily_room;

    if (user_max_lots > 0 && r.max_lots > 0) o.effective_max_lots = std::min(user_max_lots, r.max_lots);
    else if (user_max_lots > 0) o.effective_max_lots = user_max_lots;
    else if (r.max_lots > 0) o.effective_max_lots = r.max_lots;

    o.target_pct = target_of(c);
    if (o.target_pct) o.target_money = c.start_balance * *o.target_pct / 100.0;
    if (o.balance) o.profit = *o.balance - c.start_balance;
    o.trading_days = traded_days(c);
    o.min_trading_days = r.min_trading_days;
    o.consistency = challenge_consistency(c.state.days, r.consistency_pct, c.start_balance,
                                          c.state.balance.value_or(c.start_balance));
    o.days_elapsed = now > c.start_ms ? static_cast<std::uint64_t>((now - c.start_ms) / kDayMs) : 0;
    if (r.max_days != 0)
        o.days_left = r.max_days > o.days_elapsed ? r.max_days - o.days_elapsed : 0;
    if (c.state.status == "active") o.pass_missing = challenge_pass_missing(c);
    if (c.state.status == "active" || c.state.status == "failed") o.blocked = risk::challenge_block_reason(c, now);

    {
        const std::int64_t local = now + offset_ms(r.zone, now);
        const std::int64_t days = floor_div(local, kDayMs);
        const std::int64_t minute = (local - days * kDayMs) / 60'000;
        const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 0 = Sunday; 1970-01-01 was a Thursday
        switch (weekday) {
            case 5: o.weekend_window = minute / 60 >= r.weekend_cutoff_hour; break;
            case 6: o.weekend_window = true; break;
            case 0: o.weekend_window = reset >= 720 ? minute < reset : true; break;
            default: o.weekend_window = false;
        }
        o.weekend_holding = o.weekend_window && r.no_weekend && c.state.positions && *c.state.positions > 0;
    }
    if (r.auto_flatten_pct > 0 && o.daily_limit) o.auto_flatten_at = *o.daily_limit * r.auto_flatten_pct / 100.0;
    o.buffer = c.start_balance * std::max(0.0, r.buffer_pct) / 100.0;
    return o;
}

std::optional<ChallengeOverview> challenge_progress(Engine& engine) {
    auto c = engine.challenge.get();
    if (!c) return std::nullopt;
    const auto limits = engine_risk_limits(engine);
    std::optional<double> start_equity;
    if (auto today = today_state(engine)) start_equity = today->start_equity;
    const std::int64_t now = engine.clock->now_ms();
    return challenge_overview_at(*c, now, limits.daily_loss_limit_pct, limits.max_lots, start_equity);
}

std::string challenge_overview_json(const ChallengeOverview& o) {
    JsonTextWriter w(false, NumberForm::Stored);
    auto real = [&](const char* k, std::optional<double> v) {
        w.key(k);
        if (v && std::isfinite(*v)) w.real(*v);
        else w.null();
    };
    w.begin_object();
    w.key("id"); w.integer(o.id);
    w.key("name"); w.string(o.name);
    w.key("account"); w.string(o.account);
    w.key("phase"); w.uinteger(o.phase);
    w.key("phases"); w.uinteger(o.phases);
    w.key("status"); w.string(o.status);
    w.key("reason"); w.string(o.reason);
    w.key("start_ms"); w.integer(o.start_ms);
    real("start_balance", o.start_balance);
    std::string head = w.take();
    // The rules keep their own writer's form.
    head += ",\"rules\":" + risk::challenge_rules_json(o.rules);

    JsonTextWriter t(false, NumberForm::Stored);
    t.begin_object();
    auto treal = [&](const char* k, std::optional<double> v) {
        t.key(k);
        if (v && std::isfinite(*v)) t.real(*v);
        else t.null();
    };
    t.key("day"); t.string(o.day);
    t.key("day_start_ms"); t.integer(o.day_start_ms);
    t.key("next_reset_ms"); t.integer(o.next_reset_ms);
    treal("balance", o.balance);
    treal("equity", o.equity);
    treal("open_pl", o.open_pl);
    treal("profit", o.profit);
    treal("target_pct", o.target_pct);
    treal("target_money", o.target_money);
    treal("day_start_reference", o.day_start_reference);
    t.key("day_estimated"); t.boolean(o.day_estimated);
    treal("daily_limit", o.daily_limit);
    treal("daily_loss", o.daily_loss);
    treal("daily_floor", o.daily_floor);
    treal("daily_room", o.daily_room);
    treal("overall_limit", o.overall_limit);
    treal("overall_floor", o.overall_floor);
    treal("overall_drawdown", o.overall_drawdown);
    treal("overall_room", o.overall_room);
    treal("equity_high", o.equity_high);
    treal("buffer", o.buffer);
    treal("user_daily_room", o.user_daily_room);
    treal("effective_daily_room", o.effective_daily_room);
    treal("effective_max_lots", o.effective_max_lots);
    t.key("trading_days"); t.uinteger(o.trading_days);
    t.key("min_trading_days"); t.uinteger(o.min_trading_days);
    t.key("consistency");
    if (!o.consistency) {
        t.null();
    } else {
        const auto& c = *o.consistency;
        t.begin_object();
        treal("limit_pct", c.limit_pct);
        treal("best_day", c.best_day);
        t.key("best_day_key"); if (c.best_day_key) t.string(*c.best_day_key); else t.null();
        treal("total_profit", c.total_profit);
        treal("ratio_pct", c.ratio_pct);
        t.key("ok"); t.boolean(c.ok);
        treal("profit_needed", c.profit_needed);
        t.end_object();
    }
    t.key("days_elapsed"); t.uinteger(o.days_elapsed);
    t.key("days_left"); if (o.days_left) t.uinteger(*o.days_left); else t.null();
    t.key("pass_missing");
    t.begin_array();
    for (const auto& m : o.pass_missing) t.string(m);
    t.end_array();
    t.key("blocked"); if (o.blocked) t.string(*o.blocked); else t.null();
    t.key("weekend_window"); t.boolean(o.weekend_window);
    t.key("weekend_holding"); t.boolean(o.weekend_holding);
    treal("auto_flatten_at", o.auto_flatten_at);
    t.end_object();
    std::string tail = t.take();
    // head is "{...members" (the object is still open); tail is "{members}".
    return head + "," + tail.substr(1);
}

void engine_set_challenge_blackouts(Engine& engine, std::vector<risk::Blackout> list) {
    engine.challenge.set_news(std::move(list));
}

}  // namespace corvane::engine
