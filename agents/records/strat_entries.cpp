#include "agents/records/strat_entries.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "agents/records/identity.hpp"
#include "agents/records/savepoint.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::records {
namespace {

constexpr const char* kLog = "corvane_agents::records";
constexpr std::size_t kChainLimit = 50;

constexpr std::string_view kEntryColumns =
    "SELECT id, account_id, ns, open_ticket, opened_ms, intent_id, proposal_id, channel, captured_ref_id, "
    "captured_plan_id, captured_state, evidence, mgmt_snapshot, created_ms FROM strat_entries ";

std::optional<Json> json_or_absent(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto v = parse_json(*text);
    if (!v) return std::nullopt;
    return std::move(*v);
}

Result<StratEntry> read_entry(const sql::Stmt& st) {
    StratEntry e;
    CORVANE_TRY(id, row_get_i64(st, 0));
    CORVANE_TRY(account, row_get_i64(st, 1));
    CORVANE_TRY(ns, row_get_string(st, 2));
    CORVANE_TRY(ticket, row_get_i64(st, 3));
    CORVANE_TRY(opened, row_get_i64(st, 4));
    CORVANE_TRY(intent, row_get_opt_string(st, 5));
    CORVANE_TRY(proposal, row_get_opt_i64(st, 6));
    CORVANE_TRY(channel, row_get_string(st, 7));
    CORVANE_TRY(ref, row_get_opt_i64(st, 8));
    CORVANE_TRY(plan, row_get_opt_i64(st, 9));
    CORVANE_TRY(state, row_get_string(st, 10));
    CORVANE_TRY(evidence, row_get_opt_string(st, 11));
    CORVANE_TRY(mgmt, row_get_opt_string(st, 12));
    CORVANE_TRY(created, row_get_i64(st, 13));
    e.id = *id;
    e.account_id = *account;
    e.ns = std::move(*ns);
    e.open_ticket = *ticket;
    e.opened_ms = *opened;
    e.intent_id = std::move(*intent);
    e.proposal_id = *proposal;
    e.channel = std::move(*channel);
    e.captured_ref_id = *ref;
    e.captured_plan_id = *plan;
    e.captured_state = std::move(*state);
    e.evidence = json_or_absent(*evidence);
    e.mgmt_snapshot = json_or_absent(*mgmt);
    e.created_ms = *created;
    return e;
}

template <class... A>
Result<std::optional<StratEntry>> one_entry(sql::Db& db, std::string_view where, const A&... args) {
    CORVANE_TRY(st, db.prepare(std::string(kEntryColumns) + std::string(where)));
    st->bind_all(args...);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<StratEntry>{};
    CORVANE_TRY(e, read_entry(*st));
    return std::optional<StratEntry>{std::move(*e)};
}

// The first active closed trade a query finds: (id, ext_id).
template <class... A>
Result<std::optional<std::pair<std::int64_t, std::int64_t>>> first_trade(sql::Db& db, std::string_view sql,
                                                                          const A&... args) {
    CORVANE_TRY(st, db.prepare(sql));
    st->bind_all(args...);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<std::pair<std::int64_t, std::int64_t>>{};
    CORVANE_TRY(id, row_get_i64(*st, 0));
    CORVANE_TRY(ext, row_get_i64(*st, 1));
    return std::optional<std::pair<std::int64_t, std::int64_t>>{std::pair{*id, *ext}};
}

Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(); }

// An entry the backfill may fill: nothing captured, no idea, no intent, no evidence (the same test
// the table's trigger applies to a first fill).
bool reusable_placeholder(const StratEntry& e) {
    return e.captured_state == "not_recorded" && !e.proposal_id && !e.captured_ref_id && !e.captured_plan_id &&
           !e.intent_id && !e.evidence;
}

}  // namespace

Result<std::optional<StratEntry>> strat_entry_by_ticket(sql::Db& db, std::int64_t account_id, std::string_view ns,
                                                        std::int64_t open_ticket) {
    return one_entry(db, "WHERE account_id = ?1 AND ns = ?2 AND open_ticket = ?3", account_id, ns, open_ticket);
}

Result<std::optional<StratEntry>> strat_entry_by_id(sql::Db& db, std::int64_t id) {
    return one_entry(db, "WHERE id = ?1", id);
}

// The entries whose ids the statement's first column lists, in its order.
static Result<std::vector<StratEntry>> entries_of_ids(sql::Db& db, sql::Stmt& st) {
    std::vector<std::int64_t> ids;
    for (;;) {
        CORVANE_TRY(has, st.step());
        if (!*has) break;
        CORVANE_TRY(id, row_get_i64(st, 0));
        ids.push_back(*id);
    }
    std::vector<StratEntry> out;
    for (auto id : ids) {
        CORVANE_TRY(e, strat_entry_by_id(db, id));
        if (*e) out.push_back(std::move(**e));
    }
    return out;
}

Result<std::vector<StratEntry>> strat_entries_where(sql::Db& db, EntrySelection selection,
                                                    std::optional<std::int64_t> value) {
    std::string_view sql;
    switch (selection) {
        case EntrySelection::All:
            sql = "SELECT id FROM strat_entries WHERE 1 = 1 ORDER BY id";
            break;
        case EntrySelection::OfAccount:
            sql = "SELECT id FROM strat_entries WHERE account_id = ?1 ORDER BY id";
            break;
    }
    CORVANE_TRY(st, db.prepare(sql));
    // The statement's own parameter count decides: a value too many or too few fails the first step.
    if (value) st->bind_all(*value);
    else st->bind_all();
    return entries_of_ids(db, *st);
}

Result<std::vector<StratEntry>> strat_entries_with_open_tickets(sql::Db& db, std::int64_t account_id,
                                                                const std::vector<std::int64_t>& tickets) {
    Json list = Json::array();
    for (auto t : tickets) list.push_back(t);
    CORVANE_TRY(st, db.prepare("SELECT id FROM strat_entries WHERE account_id = ?1 AND open_ticket IN "
                               "(SELECT value FROM json_each(?2)) ORDER BY id"));
    st->bind(1, account_id).bind(2, to_json(list));
    return entries_of_ids(db, *st);
}

std::string_view piece_link_text(PieceLink link) {
    switch (link) {
        case PieceLink::OwnTicket: return "own_ticket";
        case PieceLink::PositionId: return "position_id";
        case PieceLink::Mt4Chain: return "mt4_chain";
    }
    return "own_ticket";
}

Result<std::optional<std::string>> closed_trade_ext_kind(sql::Db& db, std::int64_t account_id) {
    if (account_id == 1) return std::optional<std::string>{"legacy"};
    CORVANE_TRY(platform, db.query_text("SELECT platform FROM trading_accounts WHERE id = ?1", account_id));
    CORVANE_TRY(found, db.query_int("SELECT COUNT(*) FROM trading_accounts WHERE id = ?1", account_id));
    if (found->value_or(0) == 0) return std::optional<std::string>{};
    const std::string p = platform->value_or("");
    return std::optional<std::string>{p.size() == 3 && text::iequals_ascii(p, "mt5") ? "mt5_close" : "mt4_ticket"};
}

Result<std::vector<ClosingPiece>> entry_closing_pieces(sql::Db& db, std::int64_t account_id, std::string_view ns,
                                                       std::int64_t open_ticket) {
    std::vector<ClosingPiece> pieces;
    std::set<std::int64_t> taken;
    CORVANE_TRY(own, first_trade(db,
                                 "SELECT id, ext_id FROM closed_trades WHERE account_id = ?1 AND ext_kind = ?2 "
                                 "AND ext_id = ?3 AND status = 'active' ORDER BY id LIMIT 1",
                                 account_id, ns, open_ticket));
    if (*own) {
        pieces.push_back({(*own)->first, open_ticket, PieceLink::OwnTicket});
        taken.insert((*own)->first);
    }
    if (ns == "mt5_close") {
        CORVANE_TRY(st, db.prepare("SELECT id, ext_id FROM closed_trades WHERE account_id = ?1 "
                                   "AND ext_kind = 'mt5_close' AND position_id = ?2 AND status = 'active' "
                                   "ORDER BY close_ms, id"));
        st->bind(1, account_id).bind(2, open_ticket);
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            CORVANE_TRY(id, row_get_i64(*st, 0));
            CORVANE_TRY(ext, row_get_i64(*st, 1));
            if (taken.insert(*id).second) pieces.push_back({*id, *ext, PieceLink::PositionId});
        }
        return pieces;
    }
    std::int64_t current = open_ticket;
    for (std::size_t links = 0; links < kChainLimit; ++links) {
        // The pattern is made from the ticket number only.
        const std::string pattern = fmt::format("%from #{}", current);
        CORVANE_TRY(next, first_trade(db,
                                      "SELECT t.id, t.ext_id FROM closed_trades t WHERE t.account_id = ?1 "
                                      "AND t.ext_kind = ?2 AND t.ext_id <> ?3 AND t.status = 'active' "
                                      "AND (t.comment LIKE ?4 OR EXISTS (SELECT 1 FROM trade_observations o "
                                      "WHERE o.trade_id = t.id AND o.parent_ext_id = ?3)) "
                                      "ORDER BY t.open_ms, t.id LIMIT 1",
                                      account_id, ns, current, pattern));
        if (!*next || taken.contains((*next)->first)) break;
        taken.insert((*next)->first);
        pieces.push_back({(*next)->first, (*next)->second, PieceLink::Mt4Chain});
        current = (*next)->second;
    }
    return pieces;
}

Result<std::vector<ClosingPiece>> position_pieces(sql::Db& db, std::int64_t account_id, std::int64_t ticket) {
    CORVANE_TRY(ns, closed_trade_ext_kind(db, account_id));
    if (!*ns) return std::vector<ClosingPiece>{};
    return entry_closing_pieces(db, account_id, **ns, ticket);
}

Result<std::uint64_t> link_entry_pieces(sql::Db& db, const std::vector<StratEntry>& entries, std::int64_t linked_ms) {
    if (entries.empty()) return std::uint64_t{0};
    CORVANE_TRY(conflicts, open_conflict_trade_ids(db));
    struct Claim {
        ClosingPiece piece;
        std::int64_t entry_id;
    };
    std::vector<Claim> claims;
    for (const auto& e : entries) {
        CORVANE_TRY(pieces, position_pieces(db, e.account_id, e.open_ticket));
        for (const auto& p : *pieces) claims.push_back({p, e.id});
    }
    std::stable_sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
        auto key = [](const Claim& c) {
            return std::tuple(c.piece.link == PieceLink::OwnTicket ? 0 : 1, c.entry_id, c.piece.trade_id);
        };
        return key(a) < key(b);
    });
    return in_savepoint(db, [&]() -> Result<std::uint64_t> {
        std::uint64_t linked = 0;
        for (const auto& c : claims) {
            if (conflicts->contains(c.piece.trade_id)) continue;
            if (auto r = db.run("INSERT OR IGNORE INTO strat_pieces (trade_id, entry_id, link, linked_ms) "
                                "VALUES (?1, ?2, ?3, ?4)",
                                c.piece.trade_id, c.entry_id, piece_link_text(c.piece.link), linked_ms);
                !r)
                return std::unexpected(r.error());
            linked += static_cast<std::uint64_t>(db.changes());
        }
        return linked;
    });
}

std::optional<std::string> side_from_text(std::string_view t) {
    const std::string up = text::to_upper_ascii(text::trim(t));
    if (up == "BUY" || up == "SELL") return up;
    return std::nullopt;
}

Result<std::optional<std::int64_t>> ai_plan_id_for_proposal(sql::Db& db, std::int64_t proposal_id) {
    return db.query_int("SELECT MIN(id) FROM strat_plans WHERE proposal_id = ?1 AND origin = 'ai'", proposal_id);
}

Result<std::optional<std::int64_t>> ai_plan_for_proposal(sql::Db& db, std::int64_t proposal_id,
                                                         std::int64_t created_ms) {
    CORVANE_TRY(existing, ai_plan_id_for_proposal(db, proposal_id));
    if (*existing) return *existing;
    CORVANE_TRY(st, db.prepare("SELECT kind, symbol, side, rationale, invalidation, model, prompt_version, risk_pct, "
                               "sl_points, tp_points, probability, hold_hours, confidence FROM proposals WHERE id = ?1"));
    st->bind(1, proposal_id);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<std::int64_t>{};
    CORVANE_TRY(kind, row_get_string(*st, 0));
    CORVANE_TRY(symbol, row_get_string(*st, 1));
    CORVANE_TRY(side_text, row_get_string(*st, 2));
    CORVANE_TRY(rationale, row_get_string(*st, 3));
    CORVANE_TRY(invalidation, row_get_opt_string(*st, 4));
    CORVANE_TRY(model, row_get_opt_string(*st, 5));
    CORVANE_TRY(prompt, row_get_opt_string(*st, 6));
    CORVANE_TRY(risk, row_get_f64(*st, 7));
    CORVANE_TRY(sl, row_get_i64(*st, 8));
    CORVANE_TRY(tp, row_get_i64(*st, 9));
    CORVANE_TRY(probability, row_get_opt_f64(*st, 10));
    CORVANE_TRY(hold, row_get_opt_i64(*st, 11));
    CORVANE_TRY(confidence, row_get_string(*st, 12));
    const auto side = side_from_text(*side_text);
    const std::string_view sym = text::trim(*symbol);
    if (*kind != "open" || !side || sym.empty()) return std::optional<std::int64_t>{};
    Json params = {{"sl_points", *sl}, {"tp_points", *tp}, {"confidence", *confidence}};
    if (*risk > 0) params["risk_pct"] = finite_or_null(*risk);
    if (*probability) params["probability"] = finite_or_null(**probability);
    if (*hold) params["hold_hours"] = **hold;
    if (auto r = db.run("INSERT INTO strat_plans (origin, proposal_id, model, prompt_version, symbol, side, rationale, "
                        "invalidation, params, created_ms) VALUES ('ai', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                        proposal_id, *model, *prompt, text::truncate_chars(text::to_upper_ascii(sym), 40), *side,
                        text::truncate_chars(text::trim(*rationale), 4000),
                        text::truncate_chars(text::trim(invalidation->value_or("")), 1000), to_json(params),
                        created_ms);
        !r)
        return std::unexpected(r.error());
    return std::optional<std::int64_t>{db.last_insert_rowid()};
}

Result<std::optional<NewStratRef>> rule_version_backfill_ref(sql::Db& db, std::int64_t rule_id,
                                                             std::int64_t version_id) {
    CORVANE_TRY(st, db.prepare("SELECT rule_id, version, config, name_at_creation, behaviour_fp FROM rule_versions "
                               "WHERE id = ?1"));
    st->bind(1, version_id);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<NewStratRef>{};
    CORVANE_TRY(rid, row_get_i64(*st, 0));
    CORVANE_TRY(version, row_get_i64(*st, 1));
    CORVANE_TRY(config, row_get_string(*st, 2));
    CORVANE_TRY(name, row_get_string(*st, 3));
    CORVANE_TRY(fp, row_get_string(*st, 4));
    if (*rid != rule_id) return std::optional<NewStratRef>{};
    auto parsed = parse_json(*config);
    NewStratRef ref;
    ref.kind = StratRefKind::Rule;
    ref.source_id = text::i64_to_string(rule_id);
    ref.version_id = text::i64_to_string(version_id);
    ref.version_label = "v" + text::i64_to_string(*version);
    ref.name_at_ref = std::move(*name);
    ref.behaviour_fp = std::move(*fp);
    ref.runtime_note =
        "Recovered from the executed idea's recorded rule version: the version's config; the risk and costs at entry "
        "weren't recorded.";
    ref.snapshot = {{"config", parsed ? std::move(*parsed) : Json()},
                    {"snapshot_note", "version config; risk/costs at entry not recorded"}};
    return std::optional<NewStratRef>{std::move(ref)};
}

NewStratRef trend_desk_backfill_ref() {
    NewStratRef ref;
    ref.kind = StratRefKind::System;
    ref.source_id = "trend_desk";
    ref.version_id = "unknown";
    ref.version_label = "version unknown";
    ref.name_at_ref = "Trend desk";
    ref.runtime_note = "Recovered from an executed trend-desk idea: its settings at entry weren't recorded.";
    ref.snapshot = {{"settings", nullptr}, {"snapshot_note", "settings at entry not recorded"}};
    return ref;
}

std::optional<std::int64_t> parse_ticket_ref(std::string_view t) {
    constexpr std::string_view kPrefix = "ticket #";
    if (!t.starts_with(kPrefix)) return std::nullopt;
    t.remove_prefix(kPrefix.size());
    std::size_t n = 0;
    while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
    if (n == 0) return std::nullopt;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = t[i] - '0';
        if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string counts_debug_text(const Counts& c) {
    return fmt::format(
        "Counts {{ proposals: {}, rule_entries: {}, ai_entries: {}, trend_entries: {}, ticket_from_result_text: {}, "
        "already_linked: {}, rule_without_version: {}, unknown_version: {}, other_code: {}, no_account: {}, "
        "no_ticket: {}, playbook_reviews_untouched: {}, pieces_linked: {} }}",
        c.proposals, c.rule_entries, c.ai_entries, c.trend_entries, c.ticket_from_result_text, c.already_linked,
        c.rule_without_version, c.unknown_version, c.other_code, c.no_account, c.no_ticket,
        c.playbook_reviews_untouched, c.pieces_linked);
}

Result<Counts> backfill_strategy_entries(sql::Db& db, std::int64_t now) {
    if (now < 0) now = 0;
    struct Idea {
        std::int64_t id;
        std::optional<std::int64_t> rule_id, rule_version_id, account_id;
        std::int64_t ticket;
        std::string result;
        std::optional<std::string> model;
        std::int64_t created_at;
        std::optional<std::int64_t> decided_at;
    };
    std::vector<Idea> ideas;
    {
        CORVANE_TRY(st, db.prepare("SELECT id, rule_id, rule_version_id, account_id, ticket, COALESCE(result, ''), "
                                   "model, created_at, decided_at FROM proposals WHERE kind = 'open' "
                                   "AND status = 'executed' ORDER BY id"));
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            Idea i;
            CORVANE_TRY(id, row_get_i64(*st, 0));
            CORVANE_TRY(rule, row_get_opt_i64(*st, 1));
            CORVANE_TRY(version, row_get_opt_i64(*st, 2));
            CORVANE_TRY(account, row_get_opt_i64(*st, 3));
            CORVANE_TRY(ticket, row_get_i64(*st, 4));
            CORVANE_TRY(result, row_get_string(*st, 5));
            CORVANE_TRY(model, row_get_opt_string(*st, 6));
            CORVANE_TRY(created, row_get_i64(*st, 7));
            CORVANE_TRY(decided, row_get_opt_i64(*st, 8));
            i.id = *id;
            i.rule_id = *rule;
            i.rule_version_id = *version;
            i.account_id = *account;
            i.ticket = *ticket;
            i.result = std::move(*result);
            i.model = std::move(*model);
            i.created_at = *created;
            i.decided_at = *decided;
            ideas.push_back(std::move(i));
        }
    }

    enum class Kind { Rule, Trend, Ai };
    Counts c;
    for (const auto& idea : ideas) {
        ++c.proposals;
        Kind kind = Kind::Ai;
        if (idea.rule_id && idea.rule_version_id) {
            kind = Kind::Rule;
        } else if (idea.rule_id) {
            ++c.rule_without_version;
            continue;
        } else if (idea.rule_version_id) {
            ++c.unknown_version;
            continue;
        } else {
            const std::string model = idea.model.value_or("");
            if (model.starts_with("rule: ")) {
                ++c.rule_without_version;
                continue;
            }
            if (model == "trend portfolio (code)" || model == "trend desk (code)") {
                kind = Kind::Trend;
            } else if (model.ends_with("(code)")) {
                ++c.other_code;
                continue;
            }
        }

        if (!idea.account_id) {
            ++c.no_account;
            continue;
        }
        CORVANE_TRY(platform, db.query_text("SELECT platform FROM trading_accounts WHERE id = ?1", *idea.account_id));
        CORVANE_TRY(account_rows, db.query_int("SELECT COUNT(*) FROM trading_accounts WHERE id = ?1", *idea.account_id));
        if (account_rows->value_or(0) == 0) {
            ++c.no_account;
            continue;
        }
        const std::string_view p = text::trim(platform->value_or(""));
        const std::string ns = p.size() == 3 && text::iequals_ascii(p, "mt5") ? "mt5_position" : "mt4_ticket";

        std::int64_t ticket = 0;
        bool from_result = false;
        if (idea.ticket > 0) {
            ticket = idea.ticket;
        } else if (auto t = parse_ticket_ref(idea.result); t && *t > 0) {
            ticket = *t;
            from_result = true;
        } else {
            ++c.no_ticket;
            continue;
        }

        CORVANE_TRY(named, db.query_int("SELECT COUNT(*) FROM strat_entries WHERE proposal_id = ?1", idea.id));
        if (named->value_or(0) > 0) {
            ++c.already_linked;
            continue;
        }
        CORVANE_TRY(existing, strat_entry_by_ticket(db, *idea.account_id, ns, ticket));
        if (*existing && !reusable_placeholder(**existing)) {
            ++c.already_linked;
            continue;
        }

        Json evidence = {{"source", "backfill"},
                         {"proposal_id", idea.id},
                         {"ticket_from", from_result ? "result_text" : "proposal"}};
        std::optional<std::int64_t> ref_id, plan_id;
        std::string channel;
        switch (kind) {
            case Kind::Rule: {
                CORVANE_TRY(ref, rule_version_backfill_ref(db, *idea.rule_id, *idea.rule_version_id));
                if (!*ref) {
                    ++c.unknown_version;
                    continue;
                }
                evidence["rule_version_id"] = *idea.rule_version_id;
                evidence["snapshot_note"] = "version config; risk/costs at entry not recorded";
                CORVANE_TRY(id, strat_ref_upsert(db, **ref, now));
                ref_id = *id;
                channel = "rule";
                break;
            }
            case Kind::Trend: {
                evidence["snapshot_note"] = "settings at entry not recorded";
                CORVANE_TRY(id, strat_ref_upsert(db, trend_desk_backfill_ref(), now));
                ref_id = *id;
                channel = "system";
                break;
            }
            case Kind::Ai: {
                CORVANE_TRY(plan, ai_plan_for_proposal(db, idea.id, now));
                if (!*plan) {
                    ++c.no_ticket;
                    continue;
                }
                plan_id = **plan;
                channel = "ai";
                break;
            }
        }

        const std::string evidence_text = to_json(evidence);
        CORVANE_TRY(again, strat_entry_by_ticket(db, *idea.account_id, ns, ticket));
        if (!*again) {
            if (auto r = db.run("INSERT INTO strat_entries (account_id, ns, open_ticket, opened_ms, proposal_id, "
                                "channel, captured_ref_id, captured_plan_id, captured_state, evidence, created_ms) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'recovered', ?9, ?10)",
                                *idea.account_id, ns, ticket, idea.decided_at.value_or(idea.created_at), idea.id,
                                channel, ref_id, plan_id, evidence_text, now);
                !r)
                return std::unexpected(r.error());
        } else if (reusable_placeholder(**again)) {
            if (auto r = db.run("UPDATE strat_entries SET proposal_id = ?2, channel = ?3, captured_ref_id = ?4, "
                                "captured_plan_id = ?5, captured_state = 'recovered', evidence = ?6 WHERE id = ?1",
                                (*again)->id, idea.id, channel, ref_id, plan_id, evidence_text);
                !r)
                return std::unexpected(r.error());
        } else {
            ++c.already_linked;
            continue;
        }
        if (channel == "rule") ++c.rule_entries;
        else if (channel == "ai") ++c.ai_entries;
        else ++c.trend_entries;
        if (from_result) ++c.ticket_from_result_text;
    }

    CORVANE_TRY(playbooks, db.query_int("SELECT COUNT(*) FROM journal_trade_playbooks"));
    c.playbook_reviews_untouched = static_cast<std::uint64_t>(playbooks->value_or(0));
    CORVANE_TRY(entries, strat_entries_where(db, EntrySelection::All));
    CORVANE_TRY(linked, link_entry_pieces(db, *entries, now));
    c.pieces_linked = *linked;
    LOG_INFO(kLog, "closure backfill: {}", counts_debug_text(c));
    return c;
}

}  // namespace corvane::records
