#include "agents/identity/history_sync.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "agents/accounts/legacy.hpp"
#include "agents/records/app_kv.hpp"
#include "agents/records/identity.hpp"
#include "agents/records/strat_entries.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::identity {
namespace {

constexpr std::string_view kTarget = "corvane_agents::identity";
constexpr std::int64_t kDayMs = 86'400'000;

constexpr std::string_view kHadTrades =
    "SELECT EXISTS(SELECT 1 FROM closed_trades WHERE account_id = ?1 AND source <> 'import')";
constexpr std::string_view kLatestClose =
    "SELECT MAX(close_ms) FROM closed_trades WHERE account_id = ?1 AND status = 'active'";
constexpr std::string_view kFindByKey =
    "SELECT id, status FROM closed_trades WHERE account_id = ?1 AND ext_kind = ?2 AND ext_id = ?3";
constexpr std::string_view kLegacyTrade =
    "SELECT id, symbol, side, open_ms, close_ms, profit + swap + commission FROM closed_trades "
    "WHERE account_id = 1 AND ext_id = ?1 AND status = 'active'";
constexpr std::string_view kProposalDecider =
    "SELECT decided_by FROM proposals WHERE status = 'executed' AND result LIKE ?1 AND "
    "(account_id IS NULL OR account_id = ?2 OR account_id = 1) ORDER BY account_id IS ?2 DESC, id DESC LIMIT 1";
constexpr std::string_view kInsertTrade =
    "INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, tp, "
    "profit, swap, commission, open_ms, close_ms, magic, comment, source, seen_ms, currency, position_id, deal_id, "
    "pos_state, identity_src) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
    "?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25)";
// Journal work saved under a ticket before the trade existed moves to the new trade; a fixed list.
constexpr std::string_view kRelinkJournal[] = {
    "UPDATE journal_entries SET trade_id = ?1 WHERE trade_id = ?2 AND NOT EXISTS (SELECT 1 FROM closed_trades WHERE "
    "id = ?2)",
    "UPDATE journal_entry_tags SET trade_id = ?1 WHERE trade_id = ?2 AND NOT EXISTS (SELECT 1 FROM closed_trades "
    "WHERE id = ?2)",
};
constexpr std::string_view kBringBack =
    "UPDATE closed_trades SET status = 'active', withdrawn_batch = NULL, symbol = ?2, side = ?3, lots = ?4, "
    "open_price = ?5, close_price = ?6, profit = ?7, swap = ?8, commission = ?9, open_ms = ?10, close_ms = ?11 "
    "WHERE id = ?1";
constexpr std::string_view kFillIdsBroughtBack =
    "UPDATE closed_trades SET position_id = COALESCE(?2, position_id), deal_id = COALESCE(?3, deal_id), "
    "pos_state = ?4 WHERE id = ?1";
constexpr std::string_view kHasSyncObservation =
    "SELECT EXISTS(SELECT 1 FROM trade_observations WHERE trade_id = ?1 AND source = 'sync')";
constexpr std::string_view kFillPosState =
    "UPDATE closed_trades SET pos_state = ?2 WHERE id = ?1 AND pos_state IS NULL";
constexpr std::string_view kAnnounceKey = "INSERT OR IGNORE INTO app_kv (k, v) VALUES (?1, ?2)";
constexpr std::string_view kRepair =
    "UPDATE closed_trades SET ext_id = ?2, position_id = ?3, deal_id = ?4, pos_state = ?5, identity_src = 'repair' "
    "WHERE id = ?1";
constexpr std::string_view kFillIds =
    "UPDATE closed_trades SET position_id = COALESCE(position_id, ?2), deal_id = COALESCE(deal_id, ?3), "
    "pos_state = ?4 WHERE id = ?1 AND (position_id IS NULL OR deal_id IS NULL OR pos_state IS NOT ?4)";
constexpr std::string_view kUnderOtherConflict =
    "SELECT EXISTS(SELECT 1 FROM trade_identity_conflicts c, json_each(c.trade_ids) j WHERE c.status IN ('open', "
    "'dismissed') AND COALESCE(json_extract(c.evidence, '$.source'), '') <> 'legacy_sync' AND j.value = ?1)";

Json opt_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(); }

std::optional<std::int64_t> read_i64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (*b == '+') {
        ++b;
        if (b == e || *b == '-') return std::nullopt;
    }
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e) return std::nullopt;
    return v;
}

double read_f64(std::string_view s) {
    if (s.empty()) return 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (*b == '+') ++b;
    double v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || !std::isfinite(v)) return 0;
    return v;
}

// "%Y.%m.%d %H:%M:%S" on the broker's clock, read as if UTC.
std::optional<std::int64_t> read_mt_time(std::string_view s) {
    s = text::trim(s);
    int parts[6] = {0, 0, 0, 0, 0, 0};
    const char seps[5] = {'.', '.', ' ', ':', ':'};
    std::size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        const std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        const std::size_t n = pos - start;
        if (n == 0 || n > (i == 0 ? 4u : 2u)) return std::nullopt;
        std::from_chars(s.data() + start, s.data() + pos, parts[i]);
        if (i < 5) {
            if (pos >= s.size() || s[pos] != seps[i]) return std::nullopt;
            ++pos;
        }
    }
    if (pos != s.size()) return std::nullopt;
    if (!is_valid_date(parts[0], parts[1], parts[2]) || parts[3] > 23 || parts[4] > 59 || parts[5] > 59)
        return std::nullopt;
    CivilTime t;
    t.year = parts[0];
    t.month = parts[1];
    t.day = parts[2];
    t.hour = parts[3];
    t.minute = parts[4];
    t.second = parts[5];
    return utc_ms(t);
}

std::string field(const ReplyRow& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? std::string() : it->second;
}

records::IdentityFacts facts_of(const HistoryRow& r, bool known_ids) {
    records::IdentityFacts f;
    f.ext_id = r.ticket;
    f.position_id = r.position_id;
    f.deal_id = r.deal_id;
    f.pos_state = r.pos_state;
    f.symbol = r.symbol;
    f.side = r.side;
    f.lots = r.lots;
    f.open_price = r.open_price;
    f.close_price = r.close_price;
    f.sl = r.sl;
    f.tp = r.tp;
    f.profit = r.profit;
    f.swap = r.swap;
    f.commission = r.commission;
    f.open_ms = r.open_ms;
    f.close_ms = r.close_ms;
    f.from = known_ids ? "hist2" : "legacy_sync";
    return f;
}

Result<records::IdentityRow> with_work(sql::Db& db, records::IdentityRow row) {
    return records::with_journal_work(db, std::move(row));
}

Result<std::int64_t> conflict(sql::Db& db, std::int64_t account_id, std::string_view kind,
                              const std::vector<std::int64_t>& ids, const Json& evidence,
                              const records::IdentityPreview& preview, std::int64_t now_ms) {
    CORVANE_TRY(written, records::record_identity_conflict(db, account_id, kind, ids, evidence, preview, now_ms));
    return *written ? 1 : 0;
}

Result<bool> deal_from_import(sql::Db& db, const records::IdentityRow& s) {
    CORVANE_TRY(e, records::import_deal_enrichment(db, s.trade_id));
    return e->has_value() && s.facts.deal_id && (*e)->deal_id == *s.facts.deal_id;
}

Status write_sync_observation_once(sql::Db& db, std::int64_t trade_id, const HistoryRow& row, std::int64_t now_ms) {
    CORVANE_TRY(has, db.query_int(kHasSyncObservation, trade_id));
    if (*has && **has) return {};
    return record_trade_observation(db, trade_id, "sync", std::nullopt, row.reported(), now_ms);
}

Result<std::string> decide_source(sql::Db& db, std::int64_t account_id, const HistoryRow& row, std::int64_t desk_magic) {
    if (row.magic == desk_magic) {
        CORVANE_TRY(by, db.query_text(kProposalDecider, fmt::format("ticket #{} %", row.ticket), account_id));
        return std::string(*by && **by == "auto" ? "auto" : "lead");
    }
    if (row.magic == kAppMagic) return std::string("app");
    return std::string("manual");
}

struct SyncState {
    HistorySyncResult result;
    std::vector<std::int64_t> added_ids;
    std::vector<std::int64_t> after_repair_ids;
    std::map<std::int64_t, std::int64_t> close_of;
    std::vector<std::int64_t> touched;
    std::optional<std::int64_t> latest_close;
};

Status sync_in_tx(sql::Db& db, const accounts::TradingAccount& account, const std::vector<ReplyRow>& reply_rows,
                  bool hist2, std::int64_t desk_magic, std::int64_t now_ms, SyncState& s) {
    const std::string ext_kind(ext_kind_for_platform(account.platform));
    const bool mt5 = ext_kind == "mt5_close";
    const std::string currency(text::trim(account.currency));
    const std::string announce_key = fmt::format("journal.announce_ready.{}", account.id);

    CORVANE_TRY(announced, records::app_kv_get(db, announce_key));
    CORVANE_TRY(had, db.query_int(kHadTrades, account.id));
    s.result.first_sync = !*announced && !(*had && **had);
    CORVANE_TRY(latest, db.query_int(kLatestClose, account.id));
    s.latest_close = *latest;

    const auto rows = parse_history_rows(reply_rows, hist2);
    RepairOutcome repair;
    if (mt5 && hist2) {
        CORVANE_TRY(r, repair_position_keys(db, account.id, rows, now_ms));
        repair = std::move(*r);
    }
    s.result.repaired = repair.repaired;
    s.result.to_check = repair.conflicts;

    for (const auto& row : rows) {
        if (repair.skip.count(row.ticket)) continue;
        const bool known = hist2 && (!mt5 || (row.position_id && row.deal_id));
        std::optional<std::int64_t> found_id;
        std::string status;
        {
            CORVANE_TRY(lent, db.lease(kFindByKey));
            auto& st = lent->stmt();
            st.bind(1, account.id).bind(2, ext_kind).bind(3, row.ticket);
            CORVANE_TRY(hit, st.step());
            if (*hit) {
                found_id = st.int64(0);
                status = st.text(1);
            }
        }
        if (!found_id) {
            // Earlier history holding this ticket gets evidence; the trade is still recorded here.
            {
                std::optional<std::pair<std::int64_t, accounts::LegacyFacts>> found_legacy;
                {
                    CORVANE_TRY(lent, db.lease(kLegacyTrade));
                    auto& st = lent->stmt();
                    st.bind(1, row.ticket);
                    CORVANE_TRY(hit, st.step());
                    if (*hit)
                        found_legacy.emplace(st.int64(0), accounts::LegacyFacts{st.text(1), st.text(2), st.int64(3),
                                                                                st.int64(4), st.real(5)});
                }
                if (found_legacy) {
                    const std::int64_t legacy_id = found_legacy->first;
                    const accounts::LegacyFacts& recorded = found_legacy->second;
                    accounts::LegacyFacts reported{row.symbol, row.side, row.open_ms, row.close_ms,
                                                   row.profit + row.swap + row.commission};
                    if (auto e = accounts::record_legacy_evidence(
                            db, legacy_id, account.id, accounts::compare_legacy_trade(recorded, reported), now_ms, true);
                        !e)
                        return std::unexpected(e.error());
                }
            }
            CORVANE_TRY(source, decide_source(db, account.id, row, desk_magic));
            CORVANE_TRY(id, next_trade_id(db));
            {
                CORVANE_TRY(lent, db.lease(kInsertTrade));
                auto& st = lent->stmt();
                st.bind(1, *id)
                    .bind(2, account.id)
                    .bind(3, ext_kind)
                    .bind(4, row.ticket)
                    .bind(5, row.symbol)
                    .bind(6, row.side)
                    .bind(7, row.lots)
                    .bind(8, row.open_price)
                    .bind(9, row.close_price)
                    .bind(10, row.sl)
                    .bind(11, row.tp)
                    .bind(12, row.profit)
                    .bind(13, row.swap)
                    .bind(14, row.commission)
                    .bind(15, row.open_ms)
                    .bind(16, row.close_ms)
                    .bind(17, row.magic)
                    .bind(18, row.comment)
                    .bind(19, *source)
                    .bind(20, now_ms)
                    .bind(21, currency.empty() ? std::optional<std::string>() : std::optional<std::string>(currency))
                    .bind(22, row.position_id)
                    .bind(23, row.deal_id)
                    .bind(24, row.pos_state)
                    .bind(25, known ? "hist2" : "legacy_sync");
                if (auto r = st.run(); !r) return std::unexpected(r.error());
            }
            for (auto sql : kRelinkJournal)
                if (auto r = db.run(sql, *id, row.ticket); !r) return std::unexpected(r.error());
            if (auto r = record_trade_observation(db, *id, "sync", std::nullopt, row.reported(), now_ms); !r)
                return std::unexpected(r.error());
            s.close_of[*id] = row.close_ms;
            s.touched.push_back(*id);
            if (repair.final_closes.count(row.ticket)) {
                s.after_repair_ids.push_back(*id);
            } else {
                s.added_ids.push_back(*id);
                if (row.pos_state == std::optional<std::string>("open") && row.position_id)
                    s.result.partial_positions[*id] = *row.position_id;
            }
            continue;
        }
        if (status == "withdrawn") {
            if (auto r = db.run(kBringBack, *found_id, row.symbol, row.side, row.lots, row.open_price, row.close_price,
                                row.profit, row.swap, row.commission, row.open_ms, row.close_ms);
                !r)
                return std::unexpected(r.error());
            if (known)
                if (auto r = db.run(kFillIdsBroughtBack, *found_id, row.position_id, row.deal_id, row.pos_state); !r)
                    return std::unexpected(r.error());
            if (auto r = record_trade_observation(db, *found_id, "sync", std::nullopt, row.reported(), now_ms); !r)
                return std::unexpected(r.error());
            s.touched.push_back(*found_id);
            log::write(log::Level::Info, kTarget,
                       fmt::format("#{} came back from MetaTrader's history: the trade an undo withdrew is active "
                                   "again, with its journal",
                                   row.ticket));
            continue;
        }
        if (mt5 && known) {
            CORVANE_TRY(n, check_mt5_identity(db, account.id, *found_id, row, now_ms));
            s.result.to_check += *n;
            continue;
        }
        if (auto r = write_sync_observation_once(db, *found_id, row, now_ms); !r) return std::unexpected(r.error());
        if (mt5) {
            CORVANE_TRY(n, check_older_mt5_row(db, account.id, *found_id, row, now_ms));
            s.result.to_check += *n;
        } else if (hist2) {
            if (auto r = db.run(kFillPosState, *found_id, row.pos_state); !r) return std::unexpected(r.error());
        }
    }

    CORVANE_TRY(open, records::open_conflict_trade_ids(db));
    std::erase_if(s.added_ids, [&](std::int64_t id) { return open->count(id) > 0; });
    for (auto id : s.added_ids) {
        if (s.result.first_sync || (s.latest_close && s.close_of[id] + kDayMs < *s.latest_close))
            s.result.quiet.insert(id);
    }
    if (auto r = db.run(kAnnounceKey, announce_key, std::to_string(now_ms)); !r) return std::unexpected(r.error());
    return {};
}

void link_pieces(sql::Db& db, std::int64_t account_id, const std::vector<std::int64_t>& touched, std::int64_t now_ms) {
    auto link = [&]() -> Status {
        std::vector<std::int64_t> tickets;
        for (auto id : touched) {
            CORVANE_TRY(own, open_tickets_of_trade(db, id));
            for (auto t : *own)
                if (std::find(tickets.begin(), tickets.end(), t) == tickets.end()) tickets.push_back(t);
        }
        if (tickets.empty()) return {};
        CORVANE_TRY(entries, records::strat_entries_with_open_tickets(db, account_id, tickets));
        if (entries->empty()) return {};
        CORVANE_TRY(linked, records::link_entry_pieces(db, *entries, now_ms));
        return {};
    };
    if (auto r = link(); !r)
        log::write(log::Level::Warn, kTarget,
                   fmt::format("closing pieces couldn't be linked after the sync: {}", r.error().message));
}

}  // namespace

ReportedTrade HistoryRow::reported() const {
    ReportedTrade t;
    t.symbol = symbol;
    t.side = side;
    t.lots = lots;
    t.open_price = open_price;
    t.close_price = close_price;
    t.sl = sl;
    t.tp = tp;
    t.profit = profit;
    t.swap = swap;
    t.commission = commission;
    t.open_ms = open_ms;
    t.close_ms = close_ms;
    t.position_id = position_id;
    t.deal_id = deal_id;
    t.row_ref = "MetaTrader sync";
    return t;
}

bool caps_have_hist2(std::string_view caps) {
    while (!caps.empty()) {
        const auto comma = caps.find(',');
        const auto piece = text::trim(caps.substr(0, comma));
        if (piece == "HIST2") return true;
        if (comma == std::string_view::npos) break;
        caps.remove_prefix(comma + 1);
    }
    return false;
}

std::vector<HistoryRow> parse_history_rows(const std::vector<ReplyRow>& rows, bool hist2) {
    std::vector<HistoryRow> out;
    out.reserve(rows.size());
    for (const auto& m : rows) {
        HistoryRow r;
        auto ticket = read_i64(field(m, "TICKET"));
        if (!ticket || *ticket < 1 || *ticket >= kFirstTradeId) continue;
        r.ticket = *ticket;
        r.side = text::to_upper_ascii(field(m, "TYPE"));
        if (r.side != "BUY" && r.side != "SELL") continue;
        auto open = read_mt_time(field(m, "TIME"));
        if (!open) continue;
        auto close = read_mt_time(field(m, "CLOSE_TIME"));
        if (!close) continue;
        r.open_ms = *open;
        r.close_ms = *close;
        if (hist2) {
            const std::string state = text::to_lower_ascii(field(m, "POS_STATE"));
            if (state == "open" || state == "closed") r.pos_state = state;
            auto pos = read_i64(field(m, "POSITION_ID"));
            if (pos && *pos >= 1) r.position_id = *pos;
            auto deal = read_i64(field(m, "DEAL"));
            if (deal && *deal >= 1) r.deal_id = *deal;
        }
        r.symbol = text::to_upper_unicode(field(m, "SYMBOL"));
        r.lots = read_f64(field(m, "LOTS"));
        r.open_price = read_f64(field(m, "PRICE"));
        r.close_price = read_f64(field(m, "CLOSE_PRICE"));
        r.sl = read_f64(field(m, "SL"));
        r.tp = read_f64(field(m, "TP"));
        r.profit = read_f64(field(m, "PROFIT"));
        r.swap = read_f64(field(m, "SWAP"));
        r.commission = read_f64(field(m, "COMMISSION"));
        r.comment = field(m, "COMMENT");
        r.magic = read_i64(field(m, "MAGIC")).value_or(0);
        out.push_back(std::move(r));
    }
    return out;
}

bool figures_match(const records::IdentityFacts& s, const HistoryRow& r) {
    return std::fabs(s.lots - r.lots) < 1e-9 && s.close_ms == r.close_ms &&
           std::fabs(s.close_price - r.close_price) <= std::max(std::fabs(s.close_price), 1.0) * 1e-9;
}

Result<RepairOutcome> repair_position_keys(sql::Db& db, std::int64_t account_id, const std::vector<HistoryRow>& rows,
                                           std::int64_t now_ms) {
    RepairOutcome out;
    std::map<std::int64_t, std::vector<const HistoryRow*>> groups;
    for (const auto& r : rows)
        if (r.position_id && r.deal_id) groups[*r.position_id].push_back(&r);
    for (const auto& [p, group] : groups) {
        CORVANE_TRY(found, find_mt5_close(db, account_id, p));
        if (!*found || (*found)->status != "active") continue;
        const records::IdentityRow& s = **found;
        const HistoryRow* r0 = nullptr;
        for (const auto* r : group)
            if (r->ticket == p) {
                r0 = r;
                break;
            }
        if (r0 && figures_match(s.facts, *r0) && (!s.facts.deal_id || r0->deal_id == s.facts.deal_id)) continue;
        std::vector<const HistoryRow*> candidates;
        for (const auto* r : group)
            if (r->ticket != p && r->deal_id == r->ticket && figures_match(s.facts, *r)) candidates.push_back(r);
        if (candidates.size() != 1) {
            if (!r0) continue;
            std::string kind = "mt5_final_missing";
            if (s.facts.deal_id) {
                CORVANE_TRY(imported, deal_from_import(db, s));
                kind = (r0->deal_id == s.facts.deal_id && *imported) ? "import_deal_on_conflict" : "key_mismatch";
            }
            Json matching = Json::array();
            for (const auto* c : candidates) matching.push_back(*c->deal_id);
            Json evidence = {{"source", "hist2"},
                             {"position_id", p},
                             {"final_deal_id", opt_json(r0->deal_id)},
                             {"recorded_deal_id", opt_json(s.facts.deal_id)},
                             {"matching_deals", matching}};
            records::IdentityPreview preview;
            CORVANE_TRY(sw, with_work(db, s));
            preview.rows.push_back(std::move(*sw));
            preview.record = facts_of(*r0, true);
            CORVANE_TRY(n, conflict(db, account_id, kind, {s.trade_id}, evidence, preview, now_ms));
            out.conflicts += *n;
            out.skip.insert(p);
            continue;
        }
        const HistoryRow& c = *candidates.front();
        CORVANE_TRY(existing, find_mt5_close(db, account_id, c.ticket));
        CORVANE_TRY(under, db.query_int(kUnderOtherConflict, s.trade_id));
        if (*existing || s.facts.deal_id || (*under && **under)) {
            std::vector<std::int64_t> ids{s.trade_id};
            records::IdentityPreview preview;
            CORVANE_TRY(sw, with_work(db, s));
            preview.rows.push_back(std::move(*sw));
            if (*existing) {
                ids.push_back((*existing)->trade_id);
                CORVANE_TRY(ew, with_work(db, **existing));
                preview.rows.push_back(std::move(*ew));
            }
            preview.record = facts_of(c, true);
            if (r0) preview.twin = facts_of(*r0, true);
            Json evidence = {{"source", "hist2"},
                             {"position_id", p},
                             {"deal_id", opt_json(c.deal_id)},
                             {"final_deal_id", r0 ? opt_json(r0->deal_id) : Json()},
                             {"recorded_deal_id", opt_json(s.facts.deal_id)}};
            CORVANE_TRY(n, conflict(db, account_id, "mt5_partial_dup", ids, evidence, preview, now_ms));
            out.conflicts += *n;
            out.skip.insert(p);
            out.skip.insert(c.ticket);
            continue;
        }
        if (auto r = db.run(kRepair, s.trade_id, c.ticket, c.position_id, c.deal_id, c.pos_state); !r)
            return std::unexpected(r.error());
        ReportedTrade obs = c.reported();
        obs.row_ref = fmt::format(
            "repair: recorded under position #{} by an older Gantrel; it is the position's closing deal #{}", p, c.ticket);
        if (auto r = record_trade_observation(db, s.trade_id, "repair", std::nullopt, obs, now_ms); !r)
            return std::unexpected(r.error());
        if (auto r = records::supersede_legacy_conflicts(db, account_id, {s.trade_id},
                                                        Json{{"action", "superseded"}, {"by", "repair"}}, now_ms);
            !r)
            return std::unexpected(r.error());
        log::write(log::Level::Info, kTarget,
                   fmt::format("#{} moved to its closing deal #{} (position #{}): repaired by MetaTrader's ids", p,
                               c.ticket, p));
        ++out.repaired;
        if (r0) out.final_closes.insert(p);
    }
    return out;
}

Result<std::int64_t> check_mt5_identity(sql::Db& db, std::int64_t account_id, std::int64_t trade_id,
                                        const HistoryRow& row, std::int64_t now_ms) {
    CORVANE_TRY(found, records::identity_row_by_id(db, trade_id));
    if (!*found) return 0;
    const records::IdentityRow& s = **found;
    std::string kind;
    if (s.facts.deal_id && s.facts.deal_id != row.deal_id) {
        kind = "key_mismatch";
    } else if (figures_match(s.facts, row)) {
        if (auto r = db.run(kFillIds, trade_id, row.position_id, row.deal_id, row.pos_state); !r)
            return std::unexpected(r.error());
        if (auto r = write_sync_observation_once(db, trade_id, row, now_ms); !r) return std::unexpected(r.error());
        return 0;
    } else if (s.facts.deal_id) {
        CORVANE_TRY(imported, deal_from_import(db, s));
        kind = *imported ? "import_deal_on_conflict" : "key_mismatch";
    } else {
        kind = row.position_id == s.facts.ext_id ? "mt5_final_missing" : "key_mismatch";
    }
    Json evidence = {{"source", "hist2"},
                     {"ext_id", s.facts.ext_id},
                     {"position_id", opt_json(row.position_id)},
                     {"recorded_deal_id", opt_json(s.facts.deal_id)},
                     {"reported_deal_id", opt_json(row.deal_id)}};
    records::IdentityPreview preview;
    CORVANE_TRY(sw, with_work(db, s));
    preview.rows.push_back(std::move(*sw));
    preview.record = facts_of(row, true);
    return conflict(db, account_id, kind, {trade_id}, evidence, preview, now_ms);
}

Result<std::int64_t> check_older_mt5_row(sql::Db& db, std::int64_t account_id, std::int64_t trade_id,
                                         const HistoryRow& row, std::int64_t now_ms) {
    CORVANE_TRY(found, records::identity_row_by_id(db, trade_id));
    if (!*found || (*found)->status != "active") return 0;
    const records::IdentityRow& s = **found;
    if (std::fabs(s.facts.lots - row.lots) <= 0.005 && s.facts.close_ms == row.close_ms) return 0;
    Json evidence = {{"source", "legacy_sync"}, {"ext_id", s.facts.ext_id}};
    records::IdentityPreview preview;
    CORVANE_TRY(sw, with_work(db, s));
    preview.rows.push_back(std::move(*sw));
    preview.record = facts_of(row, false);
    return conflict(db, account_id, "mt5_final_missing", {trade_id}, evidence, preview, now_ms);
}

Result<HistorySyncResult> sync_closed_trades(records::SharedDb& shared, const accounts::TradingAccount& account,
                                             const std::vector<ReplyRow>& rows, bool hist2, std::int64_t desk_magic,
                                             std::int64_t now_ms) {
    SyncState s;
    s.result.hist2 = hist2;
    {
        auto g = shared.lock();
        auto done = sql::in_transaction(g.db(), [&]() -> Status {
            return sync_in_tx(g.db(), account, rows, hist2, desk_magic, now_ms, s);
        });
        if (!done) return std::unexpected(done.error());
    }
    if (!s.touched.empty()) {
        auto g = shared.lock();
        link_pieces(g.db(), account.id, s.touched, now_ms);
    }
    auto g = shared.lock();
    CORVANE_TRY(added, performance::trade_rows_by_ids(g.db(), s.added_ids));
    CORVANE_TRY(after, performance::trade_rows_by_ids(g.db(), s.after_repair_ids));
    s.result.added = std::move(*added);
    s.result.added_after_repair = std::move(*after);
    return std::move(s.result);
}

}  // namespace corvane::identity
