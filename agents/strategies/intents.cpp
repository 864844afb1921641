#include "agents/strategies/intents.hpp"

#include <sodium.h>

#include <charconv>
#include <set>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "agents/strategies/approach.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::strategies {
namespace {

constexpr const char* kLog = "corvane_agents::strategies";

constexpr const char* kColumns =
    "id, created_ms, account_id, channel, proposal_id, command_id, symbol, side, requested, ref_id, plan_id, "
    "none_planned, state, ticket, state_ms, detail";

StratIntent read_intent(const sql::Stmt& st) {
    StratIntent i;
    i.id = st.text(0);
    i.created_ms = st.int64(1);
    i.account_id = st.int64_or_null(2);
    i.channel = st.text(3);
    i.proposal_id = st.int64_or_null(4);
    i.command_id = st.text_or_null(5);
    i.symbol = st.text(6);
    i.side = st.text(7);
    i.requested = parse_json(st.text(8)).value_or(Json());
    i.ref_id = st.int64_or_null(9);
    i.plan_id = st.int64_or_null(10);
    i.none_planned = st.int64(11) != 0;
    i.state = st.text(12);
    i.ticket = st.int64_or_null(13);
    i.state_ms = st.int64(14);
    i.detail = st.text(15);
    return i;
}

CaptureState capture_of(const StratIntent& i, bool recovered) {
    if (i.ref_id || i.plan_id) return recovered ? CaptureState::Recovered : CaptureState::Captured;
    return i.none_planned ? CaptureState::NonePlanned : CaptureState::NotRecorded;
}

// Optional sign, then ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> read_i64(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

bool candidate_matches(const Candidate& c, const StratIntent& i) {
    return text::to_upper_ascii(text::trim(c.symbol)) == text::to_upper_ascii(text::trim(i.symbol)) &&
           parse_side(c.side) && parse_side(c.side) == parse_side(i.side);
}

Result<std::vector<Candidate>> closed_trade_candidates(sql::Db& db, std::int64_t account_id, const StratIntent& i) {
    auto st = db.prepare(
        "SELECT ext_kind, ext_id, position_id, symbol, side, comment FROM closed_trades WHERE account_id = ?1 AND "
        "status = 'active' AND UPPER(TRIM(symbol)) = ?2 AND UPPER(side) = ?3 AND ext_kind IN ('mt4_ticket', "
        "'mt5_close')");
    if (!st) return std::unexpected(st.error());
    st->bind(1, account_id).bind(2, text::to_upper_ascii(text::trim(i.symbol))).bind(3, i.side);
    std::vector<Candidate> out;
    std::set<std::int64_t> seen;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        const auto ticket = st->text(0) == "mt4_ticket" ? st->int64_or_null(1) : st->int64_or_null(2);
        if (!ticket || *ticket <= 0 || !seen.insert(*ticket).second) continue;
        out.push_back({st->text(3), st->text(4), std::string(text::trim(st->text(5))), "closed_trade", *ticket});
    }
    return out;
}

Result<bool> ticket_has_entry(sql::Db& db, std::int64_t account_id, std::int64_t ticket) {
    auto n = db.query_int("SELECT COUNT(*) FROM strat_entries WHERE account_id = ?1 AND open_ticket = ?2", account_id,
                          ticket);
    if (!n) return std::unexpected(n.error());
    return n->value_or(0) > 0;
}

Status recover_intent_filled(sql::Db& db, const StratIntent& intent, std::int64_t ticket, const Json& evidence,
                             const std::string& detail, std::int64_t now_ms) {
    return sql::in_transaction(db, [&]() -> Status {
        auto r = db.run(
            "UPDATE strat_intents SET state = 'filled', ticket = ?2, state_ms = ?3, detail = ?4 WHERE id = ?1 AND "
            "state = 'unknown'",
            intent.id, ticket, now_ms, detail);
        if (!r) return r;
        if (db.changes() != 1) return {};
        auto entry = entry_from_intent(db, intent, ticket, capture_of(intent, true), evidence, now_ms);
        if (!entry) return std::unexpected(entry.error());
        return {};
    });
}

}  // namespace

std::string_view channel_text(IntentChannel c) {
    switch (c) {
        case IntentChannel::Manual: return "manual";
        case IntentChannel::Rule: return "rule";
        case IntentChannel::Ai: return "ai";
        case IntentChannel::System: return "system";
    }
    return "manual";
}

std::string_view capture_text(CaptureState c) {
    switch (c) {
        case CaptureState::Captured: return "captured";
        case CaptureState::Recovered: return "recovered";
        case CaptureState::NonePlanned: return "none_planned";
        case CaptureState::NotRecorded: return "not_recorded";
    }
    return "not_recorded";
}

std::string intent_outcome_text(const IntentOutcome& o) {
    switch (o.kind) {
        case IntentOutcome::Kind::Filled: return fmt::format("filled #{}", o.ticket);
        case IntentOutcome::Kind::Refused: return fmt::format("refused: {}", o.detail);
        case IntentOutcome::Kind::Unknown: return fmt::format("unknown: {}", o.detail);
    }
    return {};
}

std::string new_intent_id() {
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 15]);
    }
    return out;
}

Result<std::string> insert_intent(sql::Db& db, const NewIntent& n, std::int64_t now_ms) {
    auto side = parse_side(n.side);
    if (!side) return fail("an entry is a BUY or a SELL");
    const std::string symbol = text::to_upper_ascii(text::trim(n.symbol));
    if (symbol.empty()) return fail("an entry needs a symbol");
    const std::string id = new_intent_id();
    auto r = db.run(
        "INSERT INTO strat_intents (id, created_ms, account_id, channel, proposal_id, command_id, symbol, side, "
        "requested, ref_id, plan_id, none_planned, state, state_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
        "?11, ?12, 'prepared', ?2)",
        id, now_ms, n.account_id, channel_text(n.channel), n.proposal_id, n.command_id, symbol, *side,
        to_json(n.requested), n.ref_id, n.plan_id, n.none_planned);
    if (!r) return std::unexpected(r.error());
    return id;
}

Status mark_intent_submitted(sql::Db& db, std::string_view id, std::int64_t now_ms) {
    return db.run("UPDATE strat_intents SET state = 'submitted', state_ms = ?2 WHERE id = ?1 AND state = 'prepared'",
                  id, now_ms);
}

Status settle_intent(sql::Db& db, std::string_view id, const IntentOutcome& o, std::int64_t now_ms) {
    return sql::in_transaction(db, [&]() -> Status {
        switch (o.kind) {
            case IntentOutcome::Kind::Filled: {
                auto r = db.run(
                    "UPDATE strat_intents SET state = 'filled', ticket = ?2, state_ms = ?3, detail = '' WHERE id = ?1 "
                    "AND state IN ('prepared', 'submitted')",
                    id, o.ticket, now_ms);
                if (!r) return r;
                if (db.changes() != 1) return {};
                auto intent = intent_by_id(db, id);
                if (!intent) return std::unexpected(intent.error());
                if (!*intent) return {};
                auto entry = entry_from_intent(db, **intent, o.ticket, capture_of(**intent, false), std::nullopt,
                                               now_ms);
                if (!entry) return std::unexpected(entry.error());
                return {};
            }
            case IntentOutcome::Kind::Refused:
                return db.run(
                    "UPDATE strat_intents SET state = 'refused', state_ms = ?3, detail = ?2 WHERE id = ?1 AND state "
                    "IN ('prepared', 'submitted')",
                    id, o.detail, now_ms);
            case IntentOutcome::Kind::Unknown:
                return db.run(
                    "UPDATE strat_intents SET state = 'unknown', state_ms = ?3, detail = ?2 WHERE id = ?1 AND state "
                    "IN ('prepared', 'submitted')",
                    id, o.detail, now_ms);
        }
        return {};
    });
}

Result<std::optional<std::int64_t>> entry_from_intent(sql::Db& db, const StratIntent& i, std::int64_t ticket,
                                                      CaptureState capture, const std::optional<Json>& evidence,
                                                      std::int64_t now_ms) {
    using Out = std::optional<std::int64_t>;
    if (!i.account_id || ticket <= 0) return Out{};
    auto platform = account_platform(db, *i.account_id);
    if (!platform) return std::unexpected(platform.error());
    if (!*platform) return Out{};
    const std::string ns =
        text::to_upper_ascii(text::trim(**platform)) == "MT5" ? "mt5_position" : "mt4_ticket";
    auto existing = db.query_int("SELECT id FROM strat_entries WHERE intent_id = ?1", i.id);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return Out{**existing};
    std::optional<std::string> evidence_text;
    if (evidence) evidence_text = to_json(*evidence);
    auto st = db.prepare(
        "SELECT id, intent_id, captured_state, captured_ref_id, captured_plan_id, evidence FROM strat_entries WHERE "
        "account_id = ?1 AND ns = ?2 AND open_ticket = ?3");
    if (!st) return std::unexpected(st.error());
    st->bind(1, *i.account_id).bind(2, ns).bind(3, ticket);
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) {
        auto r = db.run(
            "INSERT INTO strat_entries (account_id, ns, open_ticket, opened_ms, intent_id, proposal_id, channel, "
            "captured_ref_id, captured_plan_id, captured_state, evidence, created_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
            "?7, ?8, ?9, ?10, ?11, ?4)",
            *i.account_id, ns, ticket, now_ms, i.id, i.proposal_id, i.channel, i.ref_id, i.plan_id,
            capture_text(capture), evidence_text);
        if (!r) return std::unexpected(r.error());
        return Out{db.last_insert_rowid()};
    }
    const std::int64_t entry_id = st->int64(0);
    const bool captured_nothing = st->is_null(1) && st->text(2) == "not_recorded" && st->is_null(3) &&
                                  st->is_null(4) && st->is_null(5);
    st->reset();
    if (captured_nothing) {
        auto r = db.run(
            "UPDATE strat_entries SET intent_id = ?2, proposal_id = ?3, channel = ?4, captured_ref_id = ?5, "
            "captured_plan_id = ?6, captured_state = ?7, evidence = ?8 WHERE id = ?1",
            entry_id, i.id, i.proposal_id, i.channel, i.ref_id, i.plan_id, capture_text(capture), evidence_text);
        if (!r) return std::unexpected(r.error());
    }
    return Out{entry_id};
}

Result<std::int64_t> backfill_entries_for_filled_intents(sql::Db& db, std::int64_t now_ms) {
    std::vector<std::string> ids;
    {
        auto st = db.prepare(
            "SELECT i.id FROM strat_intents i WHERE i.state = 'filled' AND i.ticket IS NOT NULL AND i.account_id IS "
            "NOT NULL AND NOT EXISTS (SELECT 1 FROM strat_entries e WHERE e.intent_id = i.id)");
        if (!st) return std::unexpected(st.error());
        for (;;) {
            auto row = st->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            ids.push_back(st->text(0));
        }
    }
    std::int64_t made = 0;
    for (const auto& id : ids) {
        auto intent = intent_by_id(db, id);
        if (!intent) return std::unexpected(intent.error());
        if (!*intent || !(*intent)->ticket) continue;
        auto entry = entry_from_intent(db, **intent, *(*intent)->ticket, capture_of(**intent, false), std::nullopt,
                                       now_ms);
        if (!entry) return std::unexpected(entry.error());
        if (*entry) ++made;
    }
    return made;
}

Result<std::optional<StratIntent>> intent_by_id(sql::Db& db, std::string_view id) {
    auto st = db.prepare(fmt::format("SELECT {} FROM strat_intents WHERE id = ?1", kColumns));
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<StratIntent>{};
    return std::optional<StratIntent>(read_intent(*st));
}

Result<std::vector<StratIntent>> intents_in_state(sql::Db& db, std::string_view state) {
    auto st = db.prepare(fmt::format("SELECT {} FROM strat_intents WHERE state = ?1 ORDER BY created_ms, id", kColumns));
    if (!st) return std::unexpected(st.error());
    st->bind(1, state);
    std::vector<StratIntent> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        out.push_back(read_intent(*st));
    }
    return out;
}

Result<std::optional<std::string>> account_platform(sql::Db& db, std::int64_t account_id) {
    return db.query_text("SELECT platform FROM trading_accounts WHERE id = ?1", account_id);
}

std::int64_t mark_intents_unknown_at_start(records::SharedDb& shared, std::int64_t now_ms) {
    auto g = shared.lock();
    auto r = g.db().run(
        "UPDATE strat_intents SET state = 'unknown', state_ms = ?1, detail = 'The app stopped before the outcome was "
        "known. Check MetaTrader for an order with comment qz-' || COALESCE(command_id, '?') || '.' WHERE state IN "
        "('prepared', 'submitted')",
        now_ms);
    if (!r) {
        LOG_WARN(kLog, "the entry intents left in flight couldn't be marked unknown: {}", r.error().message);
        return 0;
    }
    return g.db().changes();
}

std::vector<StratIntent> unknown_intents(records::SharedDb& shared) {
    auto g = shared.lock();
    return intents_in_state(g.db(), "unknown").value_or(std::vector<StratIntent>{});
}

std::vector<Candidate> position_candidates(const std::vector<PositionFields>& rows) {
    std::vector<Candidate> out;
    for (const auto& r : rows) {
        if (!r.ticket || !r.type || !r.symbol) continue;
        auto ticket = read_i64(text::trim(*r.ticket));
        auto side = parse_side(*r.type);
        const std::string symbol(text::trim(*r.symbol));
        if (!ticket || *ticket <= 0 || !side || symbol.empty()) continue;
        out.push_back({symbol, *side, r.comment ? std::string(text::trim(*r.comment)) : std::string(), "position",
                       *ticket});
    }
    return out;
}

Result<std::vector<std::string>> reconcile_unknown_intents(records::SharedDb& shared, std::int64_t account_id,
                                                           const std::vector<Candidate>& positions,
                                                           std::int64_t now_ms) {
    auto g = shared.lock();
    sql::Db& db = g.db();
    if (auto b = backfill_entries_for_filled_intents(db, now_ms); !b) return std::unexpected(b.error());
    auto unknown = intents_in_state(db, "unknown");
    if (!unknown) return std::unexpected(unknown.error());
    std::vector<std::string> recovered;
    for (const auto& intent : *unknown) {
        if (intent.account_id != account_id || !intent.command_id || intent.command_id->empty()) continue;
        const std::string expected = "qz-" + *intent.command_id;
        std::vector<Candidate> matches;
        std::set<std::int64_t> tickets;
        for (const auto& c : positions) {
            if (c.comment == expected && candidate_matches(c, intent)) {
                matches.push_back(c);
                tickets.insert(c.ticket);
            }
        }
        auto closed = closed_trade_candidates(db, account_id, intent);
        if (!closed) return std::unexpected(closed.error());
        for (const auto& c : *closed)
            if (c.comment == expected && !tickets.contains(c.ticket)) matches.push_back(c);
        if (matches.size() != 1) continue;
        const Candidate& m = matches.front();
        auto has = ticket_has_entry(db, account_id, m.ticket);
        if (!has) return std::unexpected(has.error());
        if (*has) continue;
        Json evidence = {{"account_id", account_id}, {"by", "reconcile"}, {"command_id", *intent.command_id},
                         {"comment", m.comment},     {"seen_in", m.source}, {"ticket", m.ticket}};
        std::string source = m.source;
        for (auto& ch : source)
            if (ch == '_') ch = ' ';
        const std::string detail = fmt::format("recovered: {} #{} carries {}", source, m.ticket, m.comment);
        if (auto r = recover_intent_filled(db, intent, m.ticket, evidence, detail, now_ms); !r)
            return std::unexpected(r.error());
        recovered.push_back(intent.id);
    }
    return recovered;
}

Result<StratIntent> unknown_intent_for_resolution(sql::Db& db, std::string_view id) {
    auto intent = intent_by_id(db, id);
    if (!intent) return std::unexpected(intent.error());
    if (!*intent) return fail("that order isn't recorded");
    if ((*intent)->state != "unknown") return fail("that order's outcome is already settled");
    return std::move(**intent);
}

Result<std::vector<UnknownCandidate>> unknown_intent_candidates(sql::Db& db, const StratIntent& intent,
                                                                const std::vector<Candidate>& positions) {
    std::vector<UnknownCandidate> out;
    if (!intent.account_id) return out;
    std::optional<std::string> expected;
    if (intent.command_id) expected = "qz-" + *intent.command_id;
    std::vector<Candidate> all;
    std::set<std::int64_t> tickets;
    for (const auto& c : positions) {
        if (candidate_matches(c, intent)) {
            all.push_back(c);
            tickets.insert(c.ticket);
        }
    }
    auto closed = closed_trade_candidates(db, *intent.account_id, intent);
    if (!closed) return std::unexpected(closed.error());
    for (const auto& c : *closed)
        if (!tickets.contains(c.ticket)) all.push_back(c);
    for (const auto& c : all) {
        auto has = ticket_has_entry(db, *intent.account_id, c.ticket);
        if (!has) return std::unexpected(has.error());
        if (*has) continue;
        out.push_back({c.ticket, c.symbol, c.side, c.source, expected && c.comment == *expected});
    }
    return out;
}

std::string unknown_candidates_json(const std::vector<UnknownCandidate>& candidates) {
    JsonWriter w;
    w.begin_array();
    for (const auto& c : candidates)
        w.begin_object()
            .field("ticket", static_cast<long long>(c.ticket))
            .field("symbol", c.symbol)
            .field("side", c.side)
            .field("source", c.source)
            .field("comment_matches", c.comment_matches)
            .end_object();
    w.end_array();
    return w.take();
}

namespace {

// The label of the approach an intent carries: the reference's name and version label, the plan's
// author and number, "No planned strategy", or nothing.
Result<std::optional<std::string>> approach_label(sql::Db& db, const StratIntent& i) {
    using Out = std::optional<std::string>;
    if (i.ref_id) {
        auto st = db.prepare("SELECT name_at_ref, version_label FROM strat_refs WHERE id = ?1");
        if (!st) return std::unexpected(st.error());
        st->bind(1, *i.ref_id);
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (*row) return Out(fmt::format("{} {}", st->text(0), st->text(1)));
    } else if (i.plan_id) {
        auto origin = db.query_text("SELECT origin FROM strat_plans WHERE id = ?1", *i.plan_id);
        if (!origin) return std::unexpected(origin.error());
        if (*origin)
            return Out(fmt::format("{} plan #{}", **origin == "ai" ? "The lead's plan" : "Your quick plan", *i.plan_id));
    }
    if (i.none_planned) return Out("No planned strategy");
    return Out{};
}

}  // namespace

Result<std::string> unknown_orders_json(sql::Db& db) {
    auto list = intents_in_state(db, "unknown");
    // Unreadable intents list as none; the approach reads below still fail the call.
    if (!list) return std::string("[]");
    JsonWriter w;
    w.begin_array();
    for (const auto& i : *list) {
        auto label = approach_label(db, i);
        if (!label) return std::unexpected(label.error());
        w.begin_object().key("intent").begin_object()
            .field("id", i.id)
            .field("created_ms", static_cast<long long>(i.created_ms))
            .field("account_id", i.account_id)
            .field("channel", i.channel)
            .field("proposal_id", i.proposal_id)
            .field("command_id", i.command_id)
            .field("symbol", i.symbol)
            .field("side", i.side)
            .field("requested", i.requested)
            .field("ref_id", i.ref_id)
            .field("plan_id", i.plan_id)
            .field("none_planned", i.none_planned)
            .field("state", i.state)
            .field("ticket", i.ticket)
            .field("state_ms", static_cast<long long>(i.state_ms))
            .field("detail", i.detail)
            .end_object()
            .field("approach", *label)
            .end_object();
    }
    w.end_array();
    return w.take();
}

Status resolve_unknown_intent(records::SharedDb& shared, std::string_view id, std::optional<std::int64_t> ticket,
                              const std::optional<std::pair<std::int64_t, std::vector<Candidate>>>& live,
                              std::int64_t now_ms) {
    auto g = shared.lock();
    sql::Db& db = g.db();
    auto intent = unknown_intent_for_resolution(db, id);
    if (!intent) return std::unexpected(intent.error());
    if (!ticket)
        return db.run("UPDATE strat_intents SET state = 'abandoned', state_ms = ?2, detail = 'you said it didn''t fill' "
                      "WHERE id = ?1 AND state = 'unknown'",
                      intent->id, now_ms);
    std::vector<Candidate> positions;
    if (live && intent->account_id == live->first) positions = live->second;
    auto candidates = unknown_intent_candidates(db, *intent, positions);
    if (!candidates) return std::unexpected(candidates.error());
    const UnknownCandidate* chosen = nullptr;
    for (const auto& c : *candidates)
        if (c.ticket == *ticket) chosen = &c;
    if (!chosen) return fail("pick one of the positions listed: same account, symbol and side");
    Json evidence = {{"account_id", intent->account_id ? Json(*intent->account_id) : Json()},
                     {"by", "user"},
                     {"comment_matches", chosen->comment_matches},
                     {"seen_in", chosen->source},
                     {"ticket", chosen->ticket}};
    return recover_intent_filled(db, *intent, chosen->ticket, evidence,
                                 fmt::format("you said it filled as #{}", chosen->ticket), now_ms);
}

}  // namespace corvane::strategies
