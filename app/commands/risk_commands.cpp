#include "app/commands/risk_commands.hpp"

#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "agents/challenges/challenge.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "engine/guard/challenge_progress.hpp"
#include "engine/guard/emergency_close.hpp"
#include "engine/guard/entry_controls.hpp"
#include "engine/path/pretrade.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

using dispatch::Args;
using risk::Challenge;

constexpr const char* kLog = "corvane_desktop_lib::commands";

Result<Json> ordered(const std::string& text) { return shell::json_text_answer(text); }
Result<Json> error_text(const Error& e) { return std::unexpected(Error{e.message, e.code}); }

struct Shared {
    RiskContext ctx;
    // The challenge commands run one at a time, so two of them never build on the same copy.
    std::mutex challenge_mu;
};

Result<risk::Blackout> read_new_blackout(const Args& a) {
    auto rec = a.record("blackout", "struct NewBlackout");
    if (!rec) return std::unexpected(rec.error());
    const Json& o = **rec;
    risk::Blackout b;
    auto field = [&](const char* k) -> const Json* {
        auto it = o.find(k);
        return it == o.end() || it->is_null() ? nullptr : &*it;
    };
    for (const char* k : {"start_ms", "end_ms"}) {
        const Json* v = field(k);
        if (!v) return std::unexpected(a.invalid("blackout", fmt::format("missing field `{}`", k)));
        auto n = json_as_i64(*v);
        if (!n) return std::unexpected(a.invalid("blackout", n.error().message));
        (std::string_view(k) == "start_ms" ? b.start_ms : b.end_ms) = *n;
    }
    if (const Json* v = field("symbols")) {
        auto list = dispatch::read_string_list(*v);
        if (!list) return std::unexpected(a.invalid("blackout", list.error().message));
        b.symbols = std::move(*list);
    }
    b.reason.clear();
    if (const Json* v = field("reason")) {
        auto s = json_as_string(*v);
        if (!s) return std::unexpected(a.invalid("blackout", s.error().message));
        b.reason = std::move(*s);
    }
    b.source = "manual";
    if (const Json* v = field("source")) {
        auto s = json_as_string(*v);
        if (!s) return std::unexpected(a.invalid("blackout", s.error().message));
        b.source = std::move(*s);
    }
    return b;
}

Result<risk::ChallengeRules> read_rules(const Args& a) {
    auto rec = a.record("rules", "struct ChallengeRules");
    if (!rec) return std::unexpected(rec.error());
    auto r = risk::parse_challenge_rules(to_json(**rec));
    if (!r) return std::unexpected(a.invalid("rules", r.error().message));
    return r;
}

bool balance_ok(double v) { return std::isfinite(v) && v > 0 && v < 1e12; }

std::string clean_name(std::string_view raw) { return text::truncate_chars(text::trim(raw), 60); }

Result<Json> overview_answer(engine::Engine& engine) {
    auto o = engine::challenge_progress(engine);
    if (!o) return std::unexpected(Error{"no challenge is running", {}});
    return ordered(engine::challenge_overview_json(*o));
}

Error no_records() { return Error{"the records database is not open", {}}; }

// The challenge's news windows from the economic calendar: the high-impact events from 6 hours ago
// to 8 days ahead when the running challenge forbids trading the news; none otherwise.
void sync_challenge_news_blackouts(engine::Engine& engine, records::SharedDb* history) {
    auto c = engine.challenge.get();
    std::vector<risk::Blackout> list;
    if (c && c->rules.no_news && history) {
        const std::int64_t now = engine.clock->now_ms();
        std::vector<risk::NewsEvent> events;
        {
            auto g = history->lock();
            auto st = g.db().prepare(
                "SELECT at_ms, currency, title, impact FROM calendar_events WHERE at_ms >= ?1 AND at_ms <= ?2 "
                "ORDER BY at_ms");
            if (st) {
                st->bind_all(now - 21'600'000, now + 691'200'000);
                for (;;) {
                    auto row = st->step();
                    if (!row) {
                        LOG_WARN(kLog, "couldn't read the calendar for the challenge's news rule: {}", row.error().message);
                        break;
                    }
                    if (!*row) break;
                    events.push_back({st->int64(0), st->text(1), st->text(2), st->text(3)});
                }
            } else {
                LOG_WARN(kLog, "couldn't read the calendar for the challenge's news rule: {}", st.error().message);
            }
        }
        list = risk::challenge_news_blackouts(events, risk::news_half_width_ms(c->rules.news_minutes));
    }
    engine::engine_set_challenge_blackouts(engine, std::move(list));
}

}  // namespace

void sync_challenge_blackouts(engine::Engine& engine, std::shared_ptr<records::SharedDb> history_db) {
    if (!history_db) return;
    sync_challenge_news_blackouts(engine, history_db.get());
}

void register_risk_commands(dispatch::Dispatcher& d, RiskContext context) {
    auto sh = std::make_shared<Shared>();
    sh->ctx = std::move(context);

    d.register_handler("clear_pause", [sh](const Args&) -> Result<Json> {
        if (auto r = engine::set_entry_pause(*sh->ctx.engine, false, 0, ""); !r) return error_text(r.error());
        return Json(nullptr);
    });
    d.register_handler("acknowledge_max_loss", [sh](const Args&) -> Result<Json> {
        if (auto r = engine::acknowledge_max_loss_state(*sh->ctx.engine); !r)
            return std::unexpected(engine::error_database(r.error().message));
        return Json(nullptr);
    });
    d.register_handler("acknowledge_emergency", [sh](const Args&) -> Result<Json> {
        auto r = engine::acknowledge_emergency_close(*sh->ctx.engine);
        if (!r) return error_text(r.error());
        return Json(*r);
    });
    d.register_handler("acknowledge_unprotected", [sh](const Args& a) -> Result<Json> {
        auto ticket = a.i64("ticket");
        if (!ticket) return std::unexpected(ticket.error());
        auto& engine = *sh->ctx.engine;
        for (auto check : engine::load_protection_checks(engine)) {
            if (check.ticket != *ticket || check.state != engine::CheckState::Unprotected) continue;
            check.state = engine::CheckState::Acknowledged;
            {
                auto db = engine.db.lock();
                if (auto r = engine::save_protection_check(*db, check); !r)
                    return std::unexpected(engine::error_database(r.error().message));
            }
            LOG_WARN(kLog, "Ticket {} without a stop loss acknowledged; new orders are allowed again", *ticket);
            return Json(true);
        }
        return Json(false);
    });

    d.register_handler("list_blackouts", [sh](const Args&) -> Result<Json> {
        auto list = engine::engine_load_blackouts(*sh->ctx.engine);
        if (!list) return error_text(list.error());
        return ordered(engine::blackouts_json(*list));
    });
    d.register_handler("add_blackout", [sh](const Args& a) -> Result<Json> {
        auto b = read_new_blackout(a);
        if (!b) return std::unexpected(b.error());
        auto id = engine::engine_add_blackout(*sh->ctx.engine, *b);
        if (!id) return error_text(id.error());
        return Json(*id);
    });
    d.register_handler("remove_blackout", [sh](const Args& a) -> Result<Json> {
        auto id = a.i64("id");
        if (!id) return std::unexpected(id.error());
        auto r = engine::engine_remove_blackout(*sh->ctx.engine, *id);
        if (!r) return error_text(r.error());
        return Json(*r);
    });

    d.register_handler("unresolved_commands", [sh](const Args&) -> Result<Json> {
        auto list = engine::unresolved_commands(*sh->ctx.engine);
        if (!list) return error_text(list.error());
        return ordered(engine::unresolved_commands_json(*list));
    });
    d.register_handler("review_unresolved_command", [sh](const Args& a) -> Result<Json> {
        auto id = a.text("id");
        if (!id) return std::unexpected(id.error());
        auto r = engine::review_unresolved_command(*sh->ctx.engine, *id);
        if (!r) return error_text(r.error());
        return Json(*r);
    });

    // ---- challenges ----
    d.register_handler("challenge_presets", [](const Args&) -> Result<Json> {
        return ordered(risk::challenge_presets_json());
    });
    d.register_handler("challenge_overview", [sh](const Args&) -> Result<Json> {
        std::lock_guard one(sh->challenge_mu);
        bool calendar_on = true;
        if (sh->ctx.with_settings) sh->ctx.with_settings([&](settings::Settings& s) { calendar_on = s.calendar.enabled; });
        auto active = engine::challenge_progress(*sh->ctx.engine);
        if (!sh->ctx.history_db) return std::unexpected(no_records());
        std::vector<risk::ChallengeHistoryEntry> history;
        {
            auto g = sh->ctx.history_db->lock();
            auto h = risk::challenge_history(g.db(), 50);
            if (!h) return std::unexpected(Error{h.error().message, {}});
            history = std::move(*h);
        }
        return ordered(fmt::format(R"({{"active":{},"history":{},"calendar_off":{}}})",
                                   active ? engine::challenge_overview_json(*active) : "null",
                                   risk::challenge_history_json(history), calendar_on ? "false" : "true"));
    });
    d.register_handler("challenge_start", [sh](const Args& a) -> Result<Json> {
        auto name = a.text("name");
        if (!name) return std::unexpected(name.error());
        auto rules = read_rules(a);
        if (!rules) return std::unexpected(rules.error());
        auto balance = a.f64("startBalance");
        if (!balance) return std::unexpected(balance.error());
        auto start = a.opt_i64("startMs");
        if (!start) return std::unexpected(start.error());
        auto phase = a.opt_u32("phase");
        if (!phase) return std::unexpected(phase.error());

        std::lock_guard one(sh->challenge_mu);
        auto& engine = *sh->ctx.engine;
        if (auto bad = risk::validate_challenge_rules(*rules)) return std::unexpected(Error{*bad, {}});
        if (!balance_ok(*balance)) return std::unexpected(Error{"enter the account balance the phase starts with", {}});
        auto account = engine::engine_current_account(engine);
        if (!account)
            return std::unexpected(Error{"Connect MetaTrader first: a challenge belongs to the account it runs on.", {}});
        if (!sh->ctx.history_db) return std::unexpected(no_records());
        const std::int64_t now = engine.clock->now_ms();
        const std::uint32_t phases = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(rules->targets_pct.size()));
        Challenge c;
        c.name = clean_name(*name);
        if (c.name.empty()) c.name = "Challenge";
        c.account = *account;
        c.rules = *rules;
        c.start_balance = *balance;
        c.start_ms = *start && **start > 0 && **start <= now ? **start : now;
        c.phase = std::clamp<std::uint32_t>(phase->value_or(1), 1, phases);
        {
            auto g = sh->ctx.history_db->lock();
            auto id = risk::challenge_start_row(g.db(), c, std::nullopt, now);
            if (!id) return std::unexpected(Error{id.error().message, {}});
            c.id = *id;
            c.run_id = *id;
        }
        LOG_INFO(kLog, "challenge started");
        engine::engine_set_challenge(engine, std::move(c));
        sync_challenge_news_blackouts(engine, sh->ctx.history_db.get());
        return overview_answer(engine);
    });
    d.register_handler("challenge_update", [sh](const Args& a) -> Result<Json> {
        auto name = a.text("name");
        if (!name) return std::unexpected(name.error());
        auto rules = read_rules(a);
        if (!rules) return std::unexpected(rules.error());

        std::lock_guard one(sh->challenge_mu);
        auto& engine = *sh->ctx.engine;
        if (auto bad = risk::validate_challenge_rules(*rules)) return std::unexpected(Error{*bad, {}});
        auto c = engine.challenge.get();
        if (!c) return std::unexpected(Error{"no challenge is running", {}});
        if (auto n = clean_name(*name); !n.empty()) c->name = n;
        c->rules = *rules;
        if (!sh->ctx.history_db) return std::unexpected(no_records());
        {
            auto g = sh->ctx.history_db->lock();
            if (auto r = risk::challenge_update_row(g.db(), *c); !r) return std::unexpected(Error{r.error().message, {}});
        }
        LOG_INFO(kLog, "challenge rules changed");
        engine::engine_set_challenge(engine, std::move(c));
        sync_challenge_news_blackouts(engine, sh->ctx.history_db.get());
        return overview_answer(engine);
    });
    d.register_handler("challenge_next_phase", [sh](const Args& a) -> Result<Json> {
        auto balance = a.f64("startBalance");
        if (!balance) return std::unexpected(balance.error());
        std::lock_guard one(sh->challenge_mu);
        auto& engine = *sh->ctx.engine;
        if (!balance_ok(*balance)) return std::unexpected(Error{"enter the account balance the phase starts with", {}});
        auto cur = engine.challenge.get();
        if (!cur) return std::unexpected(Error{"no challenge is running", {}});
        if (cur->state.status != "passed")
            return std::unexpected(Error{"the next phase starts once this one has passed", {}});
        if (!sh->ctx.history_db) return std::unexpected(no_records());
        const std::int64_t now = engine.clock->now_ms();
        Challenge next;
        next.name = cur->name;
        next.account = cur->account;
        next.rules = cur->rules;
        next.phase = cur->phase + 1;
        next.start_balance = *balance;
        next.start_ms = now;
        {
            auto g = sh->ctx.history_db->lock();
            auto run = risk::challenge_run_id(g.db(), cur->id);
            if (!run) return std::unexpected(Error{run.error().message, {}});
            next.run_id = run->value_or(cur->id);
            auto id = risk::challenge_start_row(g.db(), next, next.run_id, now);
            if (!id) return std::unexpected(Error{id.error().message, {}});
            next.id = *id;
        }
        LOG_INFO(kLog, "{}", next.phase <= next.rules.targets_pct.size() ? "challenge next phase" : "challenge funded stage");
        engine::engine_set_challenge(engine, std::move(next));
        return overview_answer(engine);
    });
    d.register_handler("challenge_end", [sh](const Args&) -> Result<Json> {
        std::lock_guard one(sh->challenge_mu);
        auto& engine = *sh->ctx.engine;
        if (!sh->ctx.history_db) return std::unexpected(no_records());
        auto cur = engine.challenge.get();
        const std::int64_t now = engine.clock->now_ms();
        {
            auto g = sh->ctx.history_db->lock();
            Status r;
            if (cur) {
                r = risk::challenge_end_rows(g.db(), *cur, now);
            } else {
                r = sql::in_transaction(g.db(), [&]() -> Status {
                    if (auto s = g.db().run("UPDATE challenges SET status = 'ended', ended_ms = ?1 "
                                            "WHERE active = 1 AND status = 'active'",
                                            now);
                        !s)
                        return s;
                    return g.db().run("UPDATE challenges SET active = 0 WHERE active = 1");
                });
            }
            if (!r) return std::unexpected(Error{r.error().message, {}});
        }
        engine::engine_set_challenge(engine, std::nullopt);
        engine::engine_set_challenge_blackouts(engine, {});
        if (cur)
            LOG_INFO(kLog, "challenge \"{}\" phase {} ended ({}); its checks no longer apply", cur->name, cur->phase,
                     cur->state.status);
        return Json(nullptr);
    });
}

}  // namespace corvane::commands
