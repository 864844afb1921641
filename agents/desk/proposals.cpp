#include "agents/desk/proposals.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::desk {
namespace {

using records::SharedDb;

constexpr std::string_view kSelectById = "SELECT * FROM proposals WHERE id = ?1";

bool symbol_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' || c == '&' ||
           c == '-' || c == '.' || c == '_';
}

bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

class Columns {
public:
    explicit Columns(const sql::Stmt& st) {
        for (int i = 0; i < st.column_count(); ++i) index_.emplace(text::to_lower_ascii(st.column_name(i)), i);
    }
    Result<int> at(std::string_view name) const {
        auto it = index_.find(std::string(name));
        if (it == index_.end()) return fail(fmt::format("Invalid column name: {}", name));
        return it->second;
    }

private:
    std::map<std::string, int> index_;
};

Result<std::optional<bool>> opt_flag(const sql::Stmt& st, int col) {
    CORVANE_TRY(v, records::row_get_opt_i64(st, col));
    if (!*v) return std::optional<bool>{};
    return std::optional<bool>{**v != 0};
}

}  // namespace

Result<Proposal> read_proposal_row(const sql::Stmt& st) {
    Columns c(st);
    Proposal p;
#define CORVANE_COL(field, reader)                      \
    {                                                   \
        CORVANE_TRY(i_##field, c.at(#field));           \
        CORVANE_TRY(v_##field, reader(st, *i_##field)); \
        p.field = std::move(*v_##field);                \
    }
    using namespace records;
    CORVANE_COL(id, row_get_i64)
    CORVANE_COL(created_at, row_get_i64)
    CORVANE_COL(message_id, row_get_opt_i64)
    CORVANE_COL(kind, row_get_string)
    CORVANE_COL(symbol, row_get_string)
    CORVANE_COL(side, row_get_string)
    CORVANE_COL(ticket, row_get_i64)
    CORVANE_COL(risk_pct, row_get_f64)
    CORVANE_COL(sl_points, row_get_i64)
    CORVANE_COL(tp_points, row_get_i64)
    CORVANE_COL(confidence, row_get_string)
    CORVANE_COL(rationale, row_get_string)
    CORVANE_COL(expires_at, row_get_i64)
    CORVANE_COL(status, row_get_string)
    CORVANE_COL(decided_by, row_get_opt_string)
    CORVANE_COL(decided_at, row_get_opt_i64)
    CORVANE_COL(lots, row_get_opt_f64)
    CORVANE_COL(result, row_get_opt_string)
    CORVANE_COL(sl_price, row_get_f64)
    CORVANE_COL(tp_price, row_get_f64)
    CORVANE_COL(auto_note, row_get_opt_string)
    CORVANE_COL(quality, row_get_opt_i64)
    CORVANE_COL(quality_note, row_get_opt_string)
    CORVANE_COL(probability, row_get_opt_f64)
    CORVANE_COL(probability_adjusted, row_get_opt_f64)
    CORVANE_COL(hold_hours, row_get_opt_i64)
    CORVANE_COL(invalidation, row_get_opt_string)
    CORVANE_COL(cost_pct_r, row_get_opt_f64)
    CORVANE_COL(rule_fired, opt_flag)
    CORVANE_COL(rule_note, row_get_opt_string)
    CORVANE_COL(prompt_version, row_get_opt_string)
    CORVANE_COL(model, row_get_opt_string)
    CORVANE_COL(slippage_points, row_get_opt_f64)
    CORVANE_COL(lead_view, row_get_opt_string)
    CORVANE_COL(lead_note, row_get_opt_string)
    CORVANE_COL(plan_lots, row_get_opt_f64)
    CORVANE_COL(repeat_of, row_get_opt_i64)
    CORVANE_COL(repeat_note, row_get_opt_string)
    CORVANE_COL(no_room, row_get_opt_string)
    CORVANE_COL(plan_note, row_get_opt_string)
    CORVANE_COL(ev_r, row_get_opt_f64)
    CORVANE_COL(ev_note, row_get_opt_string)
#undef CORVANE_COL
    return p;
}

Result<std::int64_t> insert_proposal(SharedDb& db, std::optional<std::int64_t> message_id, const NewProposal& idea,
                                     std::string_view model, std::optional<ProposalRule> rule, double risk_pct,
                                     std::string_view prompt_version, std::int64_t now_ms) {
    const std::string kind = text::to_lower_ascii(idea.kind);
    std::string confidence = text::to_lower_ascii(idea.confidence);
    if (confidence != "high" && confidence != "medium" && confidence != "low") confidence = "low";
    const std::string symbol = text::to_upper_ascii(text::trim(idea.symbol));

    std::string side;
    std::int64_t ticket = 0, sl_points = 0, tp_points = 0;
    double risk = 0, sl_price = 0, tp_price = 0;
    if ((kind == "close" || kind == "modify") && idea.ticket >= 1) {
        ticket = idea.ticket;
        if (kind == "modify") {
            auto ok = [](double v) { return v == 0 || positive_finite(v); };
            if (!ok(idea.sl_price) || !ok(idea.tp_price) || (idea.sl_price == 0 && idea.tp_price == 0))
                return fail("modify proposal without a valid stop or target price");
            sl_price = idea.sl_price;
            tp_price = idea.tp_price;
        }
    } else if (kind == "open") {
        side = text::to_upper_ascii(idea.side);
        if (side != "BUY" && side != "SELL") return fail("open proposal without BUY/SELL");
        if (idea.sl_points <= 0) return fail("open proposal without a stop loss");
        sl_points = idea.sl_points;
        tp_points = std::max<std::int64_t>(idea.tp_points, 0);
        risk = risk_pct > 0 ? risk_pct : 0.5;
    } else {
        return fail("invalid proposal");
    }

    if (symbol.empty()) return fail("proposal without symbol");
    if (text::char_count(symbol) > 20 || !std::all_of(symbol.begin(), symbol.end(), symbol_char))
        return fail(fmt::format("'{}' is not a symbol name", symbol));

    std::optional<double> probability;
    std::optional<std::int64_t> hold_hours;
    std::optional<std::string> invalidation;
    if (kind == "open") {
        if (positive_finite(idea.probability)) probability = std::clamp(idea.probability, 0.05, 0.95);
        hold_hours = idea.hold_hours >= 1 ? std::min<std::int64_t>(idea.hold_hours, 720) : 24;
        std::string inv = text::truncate_chars(text::trim(idea.invalidation), 400);
        if (!inv.empty()) invalidation = std::move(inv);
    }
    const std::string rationale(text::trim(idea.rationale));
    const std::int64_t expires_at = now_ms + std::clamp<std::int64_t>(idea.valid_minutes, 5, 240) * 60'000;

    std::optional<std::int64_t> rule_id, rule_version_id;
    if (rule) {
        rule_id = rule->rule_id;
        rule_version_id = rule->rule_version_id;
    }
    auto g = db.lock();
    auto r = g->run(
        "INSERT INTO proposals (created_at, message_id, kind, symbol, side, ticket, risk_pct, sl_points, tp_points, "
        "confidence, rationale, expires_at, status, sl_price, tp_price, probability, hold_hours, invalidation, "
        "prompt_version, model, rule_id, rule_version_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "'pending', ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)",
        now_ms, message_id, kind, symbol, side, ticket, risk, sl_points, tp_points, confidence, rationale, expires_at,
        sl_price, tp_price, probability, hold_hours, invalidation, prompt_version, model, rule_id, rule_version_id);
    if (!r) return std::unexpected(r.error());
    return g->last_insert_rowid();
}

Result<std::optional<Proposal>> load_proposal(SharedDb& db, std::int64_t id) {
    auto g = db.lock();
    CORVANE_TRY(st, g->prepare(kSelectById));
    st->bind(1, id);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<Proposal>{};
    CORVANE_TRY(p, read_proposal_row(*st));
    return std::optional<Proposal>{std::move(*p)};
}

Result<std::vector<Proposal>> query_proposals(SharedDb& db, std::optional<std::string> status, std::int64_t limit) {
    auto g = db.lock();
    CORVANE_TRY(st, g->prepare("SELECT * FROM proposals WHERE (?1 IS NULL OR status = ?1) ORDER BY id DESC LIMIT ?2"));
    st->bind(1, status).bind(2, limit);
    std::vector<Proposal> out;
    for (;;) {
        CORVANE_TRY(has, st->step());
        if (!*has) break;
        CORVANE_TRY(p, read_proposal_row(*st));
        out.push_back(std::move(*p));
    }
    return out;
}

Result<std::int64_t> expire_proposals(SharedDb& db, std::int64_t now_ms) {
    auto g = db.lock();
    auto r = g->run("UPDATE proposals SET status = 'expired', decided_at = ?1 WHERE status = 'pending' AND "
                    "expires_at <= ?1",
                    now_ms);
    if (!r) return std::unexpected(r.error());
    return static_cast<std::int64_t>(g->changes());
}

Status set_auto_note(SharedDb& db, std::int64_t id, std::string_view note) {
    auto g = db.lock();
    return g->run("UPDATE proposals SET auto_note = ?2 WHERE id = ?1", id, note);
}

Status reject_pending_proposal(SharedDb& db, std::int64_t id, std::int64_t now_ms) {
    auto g = db.lock();
    auto r = g->run("UPDATE proposals SET status = 'rejected', decided_by = 'user', decided_at = ?2 WHERE id = ?1 "
                    "AND status = 'pending'",
                    id, now_ms);
    if (!r) return r;
    if (g->changes() == 0) return fail("proposal is no longer pending");
    return {};
}

std::optional<double> proposal_entry_price(SharedDb& db, std::int64_t id) {
    auto g = db.lock();
    auto st = g->prepare("SELECT entry_price FROM proposals WHERE id = ?1");
    if (!st) return std::nullopt;
    st->bind(1, id);
    auto has = st->step();
    if (!has || !*has || st->is_null(0)) return std::nullopt;
    return st->real(0);
}

std::optional<std::string> price_drift_check(std::string_view side, std::optional<double> entry,
                                             std::optional<double> live, std::int64_t sl_points, double point,
                                             double max_drift_pct) {
    if (!(max_drift_pct > 0)) return std::nullopt;
    if (!entry || !positive_finite(*entry))
        return "the price this idea was made at wasn't recorded, so auto mode can't check how far price has moved since";
    if (!live || !positive_finite(*live)) return "no live quote to check how far price has moved since the idea";
    if (!(point > 0) || sl_points <= 0) return "the stop distance isn't known, so the move since the idea can't be measured";
    const double m = (*live - *entry) * (is_buy(side) ? 1.0 : -1.0) / point;
    const double pct = std::abs(m) / static_cast<double>(sl_points) * 100.0;
    if (!(pct > max_drift_pct + 1e-9)) return std::nullopt;
    return fmt::format("price has moved {} points {} since the idea ({}% of its {}-point stop; auto mode allows {}%), so "
                       "the setup is no longer the one proposed",
                       text::number_fixed(std::abs(m), 0), m > 0 ? "toward the target (a worse entry)" : "toward the stop",
                       text::number_fixed(pct, 0), sl_points, text::number_text(max_drift_pct));
}

Result<bool> claim_proposal(SharedDb& db, std::int64_t id, std::string_view decider, std::int64_t now_ms) {
    auto g = db.lock();
    auto r = g->run("UPDATE proposals SET status = 'executing', decided_by = ?2, decided_at = ?3 WHERE id = ?1 AND "
                    "status = 'pending' AND expires_at > ?3",
                    id, decider, now_ms);
    if (!r) return std::unexpected(r.error());
    return g->changes() > 0;
}

Status record_execution_outcome(SharedDb& db, std::int64_t id, const ExecutionOutcome& o) {
    auto write = [&]() -> Status {
        auto g = db.lock();
        return g->run("UPDATE proposals SET status = ?2, lots = ?3, result = ?4, slippage_points = COALESCE(?5, "
                      "slippage_points), risk_pct = COALESCE(?6, risk_pct), ticket = CASE WHEN kind = 'open' AND ?7 "
                      "IS NOT NULL THEN ?7 ELSE ticket END, account_id = COALESCE(?8, account_id) WHERE id = ?1",
                      id, o.status, o.lots, o.result, o.slippage_points, o.risk_pct, o.ticket, o.account_id);
    };
    auto r = write();
    if (r) return r;
    LOG_WARN("corvane_agents::desk", "proposal #{}: its outcome couldn't be written ({}); trying once more", id,
             r.error().message);
    return write();
}

Status record_fill_facts(SharedDb& db, std::int64_t id, double fill_price, std::optional<double> spread_points,
                         std::optional<double> shortfall_points) {
    auto g = db.lock();
    return g->run("UPDATE proposals SET fill_price = ?2, exec_spread_points = ?3, shortfall_points = ?4 WHERE id = ?1",
                  id, fill_price, spread_points, shortfall_points);
}

Result<std::int64_t> fail_interrupted_executions(SharedDb& db, std::int64_t now_ms) {
    auto g = db.lock();
    return sql::in_transaction(g.db(), [&]() -> Result<std::int64_t> {
        struct Row {
            std::int64_t id;
            std::string kind;
            std::int64_t ticket;
            std::optional<std::string> command_id;
        };
        std::vector<Row> rows;
        {
            CORVANE_TRY(st, g->prepare("SELECT p.id, p.kind, p.ticket, (SELECT i.command_id FROM strat_intents i "
                                       "WHERE i.proposal_id = p.id AND i.command_id IS NOT NULL ORDER BY i.created_ms "
                                       "DESC LIMIT 1) FROM proposals p WHERE p.status = 'executing' ORDER BY p.id"));
            for (;;) {
                CORVANE_TRY(has, st->step());
                if (!*has) break;
                rows.push_back({st->int64(0), st->text(1), st->int64(2), st->text_or_null(3)});
            }
        }
        for (const Row& r : rows) {
            std::string look;
            if (r.kind == "open")
                look = r.command_id ? fmt::format("an order with comment qz-{}", *r.command_id)
                                    : std::string("an order this proposal opened");
            else
                look = fmt::format("position #{}", r.ticket);
            const std::string result = fmt::format(
                "the app stopped before this order's outcome was recorded; check MetaTrader for {}", look);
            auto u = g->run("UPDATE proposals SET status = 'failed', result = ?2, decided_at = COALESCE(decided_at, ?3) "
                            "WHERE id = ?1 AND status = 'executing'",
                            r.id, result, now_ms);
            if (!u) return std::unexpected(u.error());
        }
        return static_cast<std::int64_t>(rows.size());
    });
}

Result<std::int64_t> insert_chat_message(SharedDb& db, std::string_view role, std::string_view content,
                                         std::string_view kind, std::optional<std::string> provider,
                                         std::int64_t now_ms) {
    auto g = db.lock();
    auto r = g->run("INSERT INTO chat_messages (created_at, role, content, kind, provider) VALUES (?1, ?2, ?3, ?4, ?5)",
                    now_ms, role, content, kind, provider.value_or(std::string()));
    if (!r) return std::unexpected(r.error());
    return g->last_insert_rowid();
}

}  // namespace corvane::desk
