#include "engine/state/day_state.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/json/json_writer.hpp"
#include "core/log/log.hpp"
#include "core/time/time.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/emergency.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kLog = "corvane_engine::risk";

std::string zone_or_local(const std::string& zone) { return zone.empty() ? local_zone_name() : zone; }

CivilTime civil_in(std::int64_t ms, const std::string& zone) {
    auto z = to_zone(ms, zone);
    if (!z) return utc_civil(ms);
    return z->local;
}

double round_to(double v, int decimals) {
    double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;  // std::round rounds half away from zero
}

void opt_real(JsonSink& w, const std::optional<double>& v) {
    if (v && std::isfinite(*v)) w.real(*v);
    else w.null();
}

}  // namespace

std::string iso_week_key(int y, int m, int d) {
    std::int64_t days = days_from_civil(y, m, d);
    // 1970-01-01 was a Thursday: ISO weekday 4.
    int wd = static_cast<int>(((days % 7) + 7 + 3) % 7) + 1;
    std::int64_t thursday = days + (4 - wd);
    int ty, tm, td;
    civil_from_days(thursday, ty, tm, td);
    std::int64_t doy = thursday - days_from_civil(ty, 1, 1);
    int week = static_cast<int>(doy / 7) + 1;
    return fmt::format("{:04}-W{:02}", ty, week);
}

TradingDay trading_day(std::int64_t now_ms, std::uint32_t reset_hour, const std::string& zone_in) {
    const std::string zone = zone_or_local(zone_in);
    CivilTime shifted = civil_in(now_ms - static_cast<std::int64_t>(reset_hour) * 3'600'000, zone);
    TradingDay td;
    td.key = fmt::format("{:04}-{:02}-{:02}", shifted.year, shifted.month, shifted.day);
    td.week = iso_week_key(shifted.year, shifted.month, shifted.day);
    CivilTime start{shifted.year, shifted.month, shifted.day, static_cast<int>(reset_hour), 0, 0, 0};
    auto exact = from_zone(start, zone, LocalChoice::Refuse);
    if (exact) {
        td.start_ms = *exact;
    } else if (exact.error().message.find("ambiguous") != std::string::npos) {
        td.start_ms = from_zone(start, zone, LocalChoice::Earliest).value_or(now_ms);
    } else {
        td.start_ms = now_ms;
    }
    return td;
}

settings::RiskLimits engine_risk_limits(const Engine& e) {
    std::lock_guard lk(e.limits.mu);
    return e.limits.value;
}

void engine_set_risk_limits(Engine& e, settings::RiskLimits limits) {
    std::lock_guard lk(e.limits.mu);
    e.limits.value = std::move(limits);
}

Status save_daily_state(sql::Db& db, const std::string& day, const std::string& account,
                        double start_equity, bool loss_halted) {
    return db.run(
        "INSERT INTO daily_state (day, account, start_equity, loss_halted) VALUES (?1, ?2, ?3, ?4)\n"
        "             ON CONFLICT (day, account) DO UPDATE SET start_equity = ?3, loss_halted = ?4",
        day, account, start_equity, loss_halted ? 1 : 0);
}

Status sync_day_tracker(Engine& e, DayTracker& t, std::uint32_t reset_hour,
                        const std::string& account) {
    const TradingDay td = trading_day(e.clock->now_ms(), reset_hour, e.zone);
    if (t.day == td.key && t.account == account) return {};
    if (account.empty()) {
        t = DayTracker{};
        t.day = td.key;
        return {};
    }
    std::optional<double> start;
    bool halted = false;
    bool flattened = false;
    {
        auto db = e.db.lock();
        auto st = db->prepare("SELECT start_equity, loss_halted FROM daily_state WHERE day = ?1 AND account = ?2");
        if (!st) return std::unexpected(error_database(st.error().message));
        st->bind_all(td.key, account);
        auto has = st->step();
        if (!has) return std::unexpected(error_database(has.error().message));
        if (*has) {
            auto s = col_opt_f64(*st, 0);
            if (!s) return std::unexpected(error_database(s.error().message));
            // An opening of 0 or less is not a known opening (a halt cleared before any equity
            // was seen stores 0): the next snapshot sets it.
            if (*s && **s > 0) start = *s;
            halted = st->int64(1) != 0;
        }
        auto em = read_emergency(*db, account);
        flattened = em && *em && (**em).key == "daily:" + td.key;
    }
    t.start_equity = start;
    t.last_equity.reset();
    t.day = td.key;
    t.account = account;
    t.loss_halted = halted;
    t.flatten_started = flattened;
    return {};
}

Result<TodayState> today_state(Engine& e) {
    const auto limits = engine_risk_limits(e);
    const std::string account = heartbeat_account(e).value_or("");
    const TradingDay td = trading_day(e.clock->now_ms(), limits.day_reset_hour, e.zone);
    TodayState out;
    {
        auto db = e.db.lock();
        auto n = db->query_int(
            "SELECT COUNT(*) FROM commands\n"
            "             WHERE created_at >= ?1\n"
            "               AND (wire LIKE 'BUY|%' OR wire LIKE 'SELL|%')\n"
            "               AND state IN ('dispatched', 'done', 'done_late', 'unknown', 'placed')",
            td.start_ms);
        if (!n) return std::unexpected(error_database(n.error().message));
        out.trades_today = static_cast<std::uint32_t>(n->value_or(0));
    }
    std::lock_guard lk(e.day.mu);
    if (auto r = sync_day_tracker(e, e.day.value, limits.day_reset_hour, account); !r)
        return std::unexpected(r.error());
    out.day = e.day.value.day;
    out.start_equity = e.day.value.start_equity;
    out.equity = e.day.value.last_equity;
    out.loss_halted = e.day.value.loss_halted;
    return out;
}

void record_daily_equity(Engine& e, const std::string& account, double equity) {
    if (account.empty() || !std::isfinite(equity)) return;
    const auto limits = engine_risk_limits(e);
    std::optional<RiskEvent> event;
    {
        std::lock_guard lk(e.day.mu);
        DayTracker& t = e.day.value;
        if (auto r = sync_day_tracker(e, t, limits.day_reset_hour, account); !r) {
            LOG_ERROR(kLog, "failed to update daily state: {}", r.error().message);
            return;
        }
        t.last_equity = equity;
        if (!t.start_equity) {
            auto db = e.db.lock();
            if (auto r = save_daily_state(*db, t.day, account, equity, false); !r) {
                LOG_ERROR(kLog, "failed to update daily state: {}", r.error().message);
                return;
            }
            t.start_equity = equity;
        }
        if (!t.loss_halted && *t.start_equity > 0 && limits.daily_loss_limit_pct > 0) {
            double loss = (*t.start_equity - equity) / *t.start_equity * 100.0;
            if (loss >= limits.daily_loss_limit_pct - 0.000000001) {
                t.loss_halted = true;
                {
                    auto db = e.db.lock();
                    if (auto r = save_daily_state(*db, t.day, account, *t.start_equity, true); !r)
                        LOG_ERROR(kLog, "failed to update daily state: {}", r.error().message);
                }
                // The halt is in force either way, so the trader is told either way.
                event = RiskEvent{"DAILY_LOSS_LIMIT",
                                  fmt::format("Daily loss limit hit: equity {:.2f} is {:.1f}% below "
                                              "today's start {:.2f}. New orders are blocked until "
                                              "the next trading day.",
                                              equity, loss, *t.start_equity)};
            }
        }
    }
    if (event) publish_risk_event(e, event->code, event->message);
}

Status clear_loss_halt(Engine& e) {
    std::lock_guard lk(e.day.mu);
    DayTracker& t = e.day.value;
    if (t.account.empty()) return {};
    double opening = t.last_equity ? *t.last_equity : t.start_equity ? *t.start_equity : 0.0;
    {
        auto db = e.db.lock();
        if (auto r = save_daily_state(*db, t.day, t.account, opening, false); !r)
            return std::unexpected(Error{r.error().message, std::string(errc::kDatabase)});
    }
    // An opening of 0 means none is known yet: the next snapshot sets it, so the daily limit
    // stays in force for the rest of the day.
    t.start_equity = opening > 0 ? std::optional<double>(opening) : std::nullopt;
    t.loss_halted = false;
    return {};
}

Result<std::optional<AccountState>> load_account_state(sql::Db& db, const std::string& account) {
    auto st = db.prepare(
        "SELECT baseline_equity, hwm_equity, week, week_start_equity, max_loss_halted, weekly_halted, "
        "paused_until_ms, pause_reason\n                 FROM account_state WHERE account = ?1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, account);
    auto has = st->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return std::optional<AccountState>{};
    AccountState s;
    s.account = account;
    auto b = col_opt_f64(*st, 0);
    auto h = col_opt_f64(*st, 1);
    auto w = col_text(*st, 2);
    auto ws = col_opt_f64(*st, 3);
    auto p = col_opt_i64(*st, 6);
    auto pr = col_text(*st, 7);
    if (!b) return std::unexpected(b.error());
    if (!h) return std::unexpected(h.error());
    if (!w) return std::unexpected(w.error());
    if (!ws) return std::unexpected(ws.error());
    if (!p) return std::unexpected(p.error());
    if (!pr) return std::unexpected(pr.error());
    s.baseline_equity = *b;
    s.hwm_equity = *h;
    s.week = *w;
    s.week_start_equity = *ws;
    s.max_loss_halted = st->int64(4) != 0;
    s.weekly_halted = st->int64(5) != 0;
    s.paused_until_ms = *p;
    s.pause_reason = *pr;
    return std::optional<AccountState>{std::move(s)};
}

Status save_account_state(sql::Db& db, const AccountState& s) {
    std::int64_t now = corvane::now_ms();
    if (now < 0) now = 0;
    return db.run(
        "INSERT INTO account_state (account, baseline_equity, hwm_equity, week, week_start_equity, "
        "max_loss_halted, weekly_halted, paused_until_ms, pause_reason, updated_at)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
        "             ON CONFLICT (account) DO UPDATE SET baseline_equity = ?2, hwm_equity = ?3, "
        "week = ?4, week_start_equity = ?5,\n"
        "                 max_loss_halted = ?6, weekly_halted = ?7, paused_until_ms = ?8, "
        "pause_reason = ?9, updated_at = ?10",
        s.account, s.baseline_equity, s.hwm_equity, s.week, s.week_start_equity,
        s.max_loss_halted ? 1 : 0, s.weekly_halted ? 1 : 0, s.paused_until_ms, s.pause_reason, now);
}

void record_account_equity(Engine& e, const std::string& account, double equity,
                           std::optional<double> margin) {
    if (account.empty() || !std::isfinite(equity) || equity <= 0) return;
    const auto limits = engine_risk_limits(e);
    const std::int64_t now = e.clock->now_ms();
    const std::string week = trading_day(now, limits.day_reset_hour, e.zone).week;
    std::vector<RiskEvent> events;
    {
        std::lock_guard lk(e.account_state.mu);
        AccountState& s = e.account_state.value;
        if (s.account != account) {
            std::optional<AccountState> loaded;
            {
                auto db = e.db.lock();
                auto r = load_account_state(*db, account);
                if (!r) {
                    LOG_ERROR(kLog, "failed to update account risk state: {}", r.error().message);
                    return;
                }
                loaded = std::move(*r);
            }
            s = loaded ? std::move(*loaded) : AccountState{};
            s.account = account;
            e.account_state_dirty = false;
        }
        bool changed = false;
        s.equity = equity;
        s.margin_pct = margin ? std::optional<double>(*margin / equity * 100.0) : std::nullopt;
        if (!s.baseline_equity) {
            s.baseline_equity = equity;
            changed = true;
        }
        if (!s.hwm_equity || *s.hwm_equity < equity) {
            s.hwm_equity = equity;
            changed = true;
        }
        if (s.week != week) {
            s.week = week;
            s.week_start_equity = equity;
            changed = true;
            if (s.weekly_halted) {
                s.weekly_halted = false;
                events.push_back({"WEEKLY_LOSS_LIMIT", "New week: the weekly loss halt is lifted."});
            }
        }
        if (s.paused_until_ms && *s.paused_until_ms <= now) {
            s.paused_until_ms.reset();
            s.pause_reason.clear();
            changed = true;
        }
        std::optional<double> ref = s.baseline_equity;
        if (limits.trail_max_loss && s.hwm_equity) ref = s.hwm_equity;
        if (ref && *ref > 0) {
            double dd = round_to(std::max(0.0, (*ref - equity) / *ref * 100.0), 4);
            if (!s.max_loss_halted && limits.max_loss_pct > 0 &&
                dd >= limits.max_loss_pct - 0.000000001) {
                s.max_loss_halted = true;
                changed = true;
                double labelled = limits.trail_max_loss ? s.hwm_equity.value_or(0)
                                                        : s.baseline_equity.value_or(0);
                events.push_back(
                    {"MAX_LOSS_LIMIT",
                     fmt::format("Maximum loss reached: equity {:.2f} is {:.1f}% below {} {:.2f}. New "
                                 "orders are blocked until you acknowledge it under Risk limits.",
                                 equity, dd,
                                 limits.trail_max_loss ? "the high-water mark" : "the baseline",
                                 labelled)});
            }
        }
        if (!s.weekly_halted && s.week_start_equity && *s.week_start_equity > 0 &&
            limits.weekly_loss_limit_pct > 0) {
            double wl = (*s.week_start_equity - equity) / *s.week_start_equity * 100.0;
            if (wl >= limits.weekly_loss_limit_pct - 0.000000001) {
                s.weekly_halted = true;
                changed = true;
                events.push_back({"WEEKLY_LOSS_LIMIT",
                                  fmt::format("Weekly loss limit reached: equity {:.2f} is {:.1f}% "
                                              "below the week's opening {:.2f}. New orders are "
                                              "blocked until next week.",
                                              equity, wl, *s.week_start_equity)});
            }
        }
        // A write that failed before is tried again with this reply, change or not.
        if (changed || e.account_state_dirty) {
            auto db = e.db.lock();
            if (auto r = save_account_state(*db, s); !r) {
                LOG_ERROR(kLog, "failed to update account risk state: {}", r.error().message);
                e.account_state_dirty = true;
            } else {
                e.account_state_dirty = false;
            }
        }
    }
    // The halts are in force in memory either way, so their notices go out either way.
    for (auto& ev : events) publish_risk_event(e, std::move(ev.code), std::move(ev.message));
}

std::optional<std::string> account_block_reason(const AccountState& s, std::int64_t now) {
    if (s.max_loss_halted)
        return "maximum loss reached; acknowledge it under Risk limits to trade again";
    if (s.weekly_halted) return "weekly loss limit reached; new orders stop until next week";
    if (s.paused_until_ms && now < *s.paused_until_ms)
        return s.pause_reason.empty() ? std::string("paused after a run of losses") : s.pause_reason;
    return std::nullopt;
}

Status acknowledge_max_loss_state(Engine& e) {
    double baseline_logged = 0;
    {
        std::lock_guard lk(e.account_state.mu);
        AccountState& s = e.account_state.value;
        if (s.account.empty()) return {};
        std::optional<double> base = s.equity ? s.equity : s.baseline_equity;
        s.baseline_equity = base;
        s.hwm_equity = base;
        s.max_loss_halted = false;
        auto db = e.db.lock();
        if (auto r = save_account_state(*db, s); !r) {
            e.account_state_dirty = true;
            return std::unexpected(Error{r.error().message, std::string(errc::kDatabase)});
        }
        e.account_state_dirty = false;
        baseline_logged = base.value_or(0);
    }
    LOG_WARN(kLog, "Maximum-loss halt acknowledged; the loss baseline is now {:.2f}", baseline_logged);
    return {};
}

AccountState risk_state(Engine& e) {
    const auto limits = engine_risk_limits(e);
    AccountState s;
    {
        std::lock_guard lk(e.account_state.mu);
        s = e.account_state.value;
    }
    s.drawdown_pct.reset();
    if (s.equity) {
        std::optional<double> ref = s.baseline_equity;
        if (limits.trail_max_loss && s.hwm_equity) ref = s.hwm_equity;
        if (ref && *ref > 0)
            s.drawdown_pct = round_to(round_to(std::max(0.0, (*ref - *s.equity) / *ref * 100.0), 4), 2);
    }
    double mult = 1;
    if (limits.drawdown_ladder) {
        double dd = s.drawdown_pct.value_or(0);
        if (dd >= 15) mult = 0.25;
        else if (dd >= 10) mult = 0.5;
        else if (dd >= 5) mult = 0.75;
    }
    const double cap = limits.max_risk_per_trade_pct > 0 ? limits.max_risk_per_trade_pct
                                                         : std::numeric_limits<double>::infinity();
    const double base = limits.default_risk_pct > 0 ? limits.default_risk_pct : std::min(cap, 0.5);
    double sizing = round_to(std::min(mult * base, cap), 3);
    s.weekend_cut = false;
    if (limits.weekend_half_size) {
        CivilTime local = civil_in(e.clock->now_ms(), zone_or_local(e.zone));
        int wd = static_cast<int>(((days_from_civil(local.year, local.month, local.day) % 7) + 7 + 3) % 7) + 1;
        bool cut = (wd == 5 && local.hour >= 12) || wd == 6 || (wd == 7 && local.hour < 22);
        if (cut) {
            s.weekend_cut = true;
            mult /= 2;
            sizing = round_to(sizing / 2, 3);
        }
    }
    s.risk_multiplier = mult;
    s.sizing_risk_pct = sizing;
    return s;
}

std::string risk_state_json(const AccountState& s) {
    JsonTextWriter w(false, NumberForm::Stored);
    w.begin_object();
    w.key("account"); w.string(s.account);
    w.key("baseline_equity"); opt_real(w, s.baseline_equity);
    w.key("hwm_equity"); opt_real(w, s.hwm_equity);
    w.key("week"); w.string(s.week);
    w.key("week_start_equity"); opt_real(w, s.week_start_equity);
    w.key("equity"); opt_real(w, s.equity);
    w.key("max_loss_halted"); w.boolean(s.max_loss_halted);
    w.key("weekly_halted"); w.boolean(s.weekly_halted);
    w.key("paused_until_ms");
    if (s.paused_until_ms) w.integer(*s.paused_until_ms); else w.null();
    w.key("pause_reason"); w.string(s.pause_reason);
    w.key("drawdown_pct"); opt_real(w, s.drawdown_pct);
    w.key("risk_multiplier"); w.real(s.risk_multiplier);
    w.key("sizing_risk_pct"); w.real(s.sizing_risk_pct);
    w.key("margin_pct"); opt_real(w, s.margin_pct);
    w.key("weekend_cut"); w.boolean(s.weekend_cut);
    w.end_object();
    return w.take();
}

std::string today_state_json(const TodayState& s) {
    JsonTextWriter w(false, NumberForm::Stored);
    w.begin_object();
    w.key("day"); w.string(s.day);
    w.key("start_equity"); opt_real(w, s.start_equity);
    w.key("equity"); opt_real(w, s.equity);
    w.key("loss_halted"); w.boolean(s.loss_halted);
    w.key("trades_today"); w.uinteger(s.trades_today);
    w.end_object();
    return w.take();
}

}  // namespace corvane::engine
