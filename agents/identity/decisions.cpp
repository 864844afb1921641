#include "agents/identity/decisions.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/identity/closed_trades.hpp"
#include "agents/imports/apply.hpp"
#include "agents/imports/preview_cache.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"

namespace corvane::identity {
namespace {

constexpr const char* kLog = "journal";

constexpr std::string_view kUpdateFacts =
    "UPDATE closed_trades SET ext_id = ?2, position_id = ?3, deal_id = ?4, pos_state = ?5, symbol = ?6, side = ?7, "
    "lots = ?8, open_price = ?9, close_price = ?10, sl = ?11, tp = ?12, profit = ?13, swap = ?14, commission = ?15, "
    "open_ms = ?16, close_ms = ?17, identity_src = ?18 WHERE id = ?1";
constexpr std::string_view kSupersede =
    "UPDATE trade_identity_conflicts SET status = 'resolved', resolved_ms = ?3, "
    "resolution = json_object('action', 'superseded', 'by', ?1) WHERE id <> ?1 AND status = 'open' "
    "AND EXISTS (SELECT 1 FROM json_each(CASE WHEN json_valid(trade_ids) THEN trade_ids ELSE '[]' END) j "
    "WHERE j.type = 'integer' AND j.value = ?2)";
constexpr std::string_view kWriteDecision =
    "UPDATE trade_identity_conflicts SET status = ?2, resolved_ms = ?3, resolution = ?4 WHERE id = ?1";
constexpr std::string_view kReopen =
    "UPDATE trade_identity_conflicts SET status = 'open', resolved_ms = NULL, resolution = NULL WHERE id = ?1";
constexpr std::string_view kRetire = "UPDATE closed_trades SET status = 'withdrawn', ext_kind = ?2 WHERE id = ?1";
constexpr std::string_view kRetiredClash =
    "SELECT EXISTS(SELECT 1 FROM closed_trades WHERE account_id = ?1 AND ext_kind = 'mt5_merged' AND ext_id = ?2 "
    "AND id <> ?3)";
constexpr std::string_view kOwnerFields = "SELECT magic, comment, source, currency FROM closed_trades WHERE id = ?1";
constexpr std::string_view kInsertFinalClose =
    "INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, "
    "tp, profit, swap, commission, open_ms, close_ms, magic, comment, source, seen_ms, currency, position_id, "
    "deal_id, pos_state, identity_src) VALUES (?1, ?2, 'mt5_close', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
    "?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, 'repair')";
constexpr std::string_view kOtherDealHolder =
    "SELECT id FROM closed_trades WHERE account_id = ?1 AND ext_kind = 'mt5_close' AND deal_id = ?2 AND id <> ?3 "
    "AND status = 'active'";
constexpr std::string_view kOpenImportConflicts =
    "SELECT id, field, existing, incoming FROM import_conflicts WHERE batch_id = ?1 AND trade_id = ?2 "
    "AND resolved_ms IS NULL";
constexpr std::string_view kInsertResolveChange =
    "INSERT INTO import_changes (batch_id, trade_id, field, before, after, kind, at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 'resolve', ?6)";
constexpr std::string_view kResolveImportConflict =
    "UPDATE import_conflicts SET resolved_ms = ?2, resolution = 'statement' WHERE id = ?1";
constexpr std::string_view kClearDeal = "UPDATE closed_trades SET deal_id = NULL WHERE id = ?1 AND deal_id = ?2";
constexpr std::string_view kRestoreDeal = "UPDATE closed_trades SET deal_id = ?2 WHERE id = ?1 AND deal_id IS NULL";
constexpr std::string_view kDeleteTradeObservations = "DELETE FROM trade_observations WHERE trade_id = ?1";
constexpr std::string_view kDeleteTrade = "DELETE FROM closed_trades WHERE id = ?1";
constexpr std::string_view kDeleteObservation = "DELETE FROM trade_observations WHERE id = ?1";
constexpr std::string_view kReopenImportConflict =
    "UPDATE import_conflicts SET resolved_ms = NULL, resolution = NULL WHERE id = ?1";
constexpr std::string_view kDeleteImportChange = "DELETE FROM import_changes WHERE id = ?1";
constexpr std::string_view kTradeExtId = "SELECT ext_id FROM closed_trades WHERE id = ?1";
constexpr std::string_view kRestoreMerged = "UPDATE closed_trades SET ext_kind = 'mt5_close', status = ?2 WHERE id = ?1";

template <class T>
std::unexpected<Error> refuse(T text) {
    return fail(std::string(text));
}

void write_ids(JsonWriter& w, std::string_view key, const std::vector<std::int64_t>& ids) {
    w.key(key).begin_array();
    for (auto id : ids) w.value(static_cast<long long>(id));
    w.end_array();
}

std::string deal_text(std::optional<std::int64_t> v) { return v ? fmt::format("{}", *v) : std::string("?"); }

// The records as the check saw them, read again: the current rows (without work), or the
// stale-check sentence.
Result<std::vector<Row>> recheck_preview_rows(sql::Db& db, const std::vector<Row>& rows) {
    std::vector<Row> out;
    for (const auto& row : rows) {
        CORVANE_TRY(now, records::identity_row_by_id(db, row.trade_id));
        if (!*now || (*now)->status != "active" || (*now)->facts.ext_id != row.facts.ext_id ||
            (*now)->facts.deal_id != row.facts.deal_id)
            return refuse(kStaleCheck);
        out.push_back(std::move(**now));
    }
    return out;
}

ReportedTrade reported_from(const Facts& f, std::string_view note) {
    ReportedTrade t;
    t.symbol = f.symbol;
    t.side = f.side;
    t.lots = f.lots;
    t.open_price = f.open_price;
    t.close_price = f.close_price;
    t.sl = f.sl;
    t.tp = f.tp;
    t.profit = f.profit;
    t.swap = f.swap;
    t.commission = f.commission;
    t.open_ms = f.open_ms;
    t.close_ms = f.close_ms;
    t.position_id = f.position_id;
    t.deal_id = f.deal_id;
    t.row_ref = std::string(note);
    return t;
}

bool close_enough(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), 1.0); }

// Whether the record still holds the identity numbers and figures a decision gave it.
bool holds_facts(const Facts& now, const Facts& applied) {
    if (now.ext_id != applied.ext_id || now.deal_id != applied.deal_id || now.position_id != applied.position_id)
        return false;
    const double a[] = {now.lots, now.open_price, now.close_price, now.sl,
                        now.tp,   now.profit,     now.swap,        now.commission};
    const double b[] = {applied.lots, applied.open_price, applied.close_price, applied.sl,
                        applied.tp,   applied.profit,     applied.swap,        applied.commission};
    for (int i = 0; i < 8; ++i)
        if (!close_enough(a[i], b[i])) return false;
    return true;
}

Result<bool> has_journal_work(sql::Db& db, std::int64_t trade_id) {
    CORVANE_TRY(work, records::journal_work(db, trade_id));
    return !work->empty();
}

Result<std::string> merge_closing_piece(sql::Db& db, const IdentityConflictView& check, std::optional<std::int64_t> keep,
                                        std::int64_t now) {
    const Preview& p = check.preview;
    if (!p.twin || !p.twin->deal_id) return refuse("There is no closing deal to merge into.");
    CORVANE_TRY(rows, recheck_preview_rows(db, p.rows));
    std::vector<bool> worked;
    for (const auto& r : *rows) {
        CORVANE_TRY(w, has_journal_work(db, r.trade_id));
        worked.push_back(*w);
    }
    std::size_t kept = 0;
    if (keep) {
        auto it = std::find_if(rows->begin(), rows->end(), [&](const Row& r) { return r.trade_id == *keep; });
        if (it == rows->end()) return refuse("Choose one of the two records.");
        kept = static_cast<std::size_t>(it - rows->begin());
    } else {
        const auto n = std::count(worked.begin(), worked.end(), true);
        if (n >= 2) return refuse("Both records have your journal work: choose whose notes to keep.");
        if (n == 1) kept = static_cast<std::size_t>(std::find(worked.begin(), worked.end(), true) - worked.begin());
    }
    if (rows->empty()) return refuse(kStaleCheck);
    if (!worked[kept] && std::count(worked.begin(), worked.end(), true) > 0)
        return refuse("The other record has your journal work: keep its notes instead.");
    const Row& kept_row = (*rows)[kept];
    const Row* other = nullptr;
    for (const auto& r : *rows)
        if (r.trade_id != kept_row.trade_id) {
            other = &r;
            break;
        }
    CORVANE_TRY(holder, find_mt5_close(db, check.account_id, p.twin->ext_id));
    if (*holder && (*holder)->trade_id != kept_row.trade_id && (!other || (*holder)->trade_id != other->trade_id))
        return refuse(kStaleCheck);

    if (other) {
        CORVANE_TRY(clash, db.query_int(kRetiredClash, check.account_id, other->facts.ext_id, other->trade_id));
        if (clash->value_or(0) != 0)
            return refuse("An earlier merge already retired a record with this number; choose Keep both.");
        if (auto s = db.run(kRetire, other->trade_id, "mt5_merged"); !s) return std::unexpected(s.error());
    }
    if (auto s = update_trade_facts(db, kept_row.trade_id, *p.twin, "repair"); !s) return std::unexpected(s.error());
    std::vector<std::int64_t> observations;
    CORVANE_TRY(first, record_repair_observation(
                           db, kept_row.trade_id, *p.twin,
                           fmt::format("repair: the same closing piece (deal #{}), confirmed by you", p.twin->ext_id),
                           now));
    observations.push_back(*first);
    std::vector<std::int64_t> inserted;
    if (p.record && p.record->deal_id) {
        CORVANE_TRY(final_holder, find_mt5_close(db, check.account_id, p.record->ext_id));
        if (!*final_holder) {
            std::int64_t magic = 0;
            std::string comment, source;
            std::optional<std::string> currency;
            {
                CORVANE_TRY(lent, db.lease(kOwnerFields));
                auto& st = lent->stmt();
                st.bind(1, kept_row.trade_id);
                CORVANE_TRY(has, st.step());
                if (!*has) return refuse(kStaleCheck);
                magic = st.int64(0);
                comment = st.text(1);
                source = st.text(2);
                currency = st.text_or_null(3);
            }
            CORVANE_TRY(new_id, next_trade_id(db));
            const Facts& r = *p.record;
            CORVANE_TRY(lent, db.lease(kInsertFinalClose));
            auto& st = lent->stmt();
            st.bind(1, *new_id)
                .bind(2, check.account_id)
                .bind(3, r.ext_id)
                .bind(4, r.symbol)
                .bind(5, r.side)
                .bind(6, r.lots)
                .bind(7, r.open_price)
                .bind(8, r.close_price)
                .bind(9, r.sl)
                .bind(10, r.tp)
                .bind(11, r.profit)
                .bind(12, r.swap)
                .bind(13, r.commission)
                .bind(14, r.open_ms)
                .bind(15, r.close_ms)
                .bind(16, magic)
                .bind(17, comment)
                .bind(18, source)
                .bind(19, now)
                .bind(20, currency)
                .bind(21, r.position_id)
                .bind(22, r.deal_id)
                .bind(23, r.pos_state.value_or("closed"));
            if (auto s = st.run(); !s) return std::unexpected(s.error());
            CORVANE_TRY(second, record_repair_observation(
                                    db, *new_id, r,
                                    fmt::format("repair: the final close of position #{} (deal #{})", r.ext_id,
                                                *r.deal_id),
                                    now));
            observations.push_back(*second);
            inserted.push_back(*new_id);
        }
    }
    if (other) {
        CORVANE_TRY(n, supersede_checks_on_trade(db, check.id, other->trade_id, now));
        (void)n;
    }
    JsonWriter w;
    w.begin_object().field("action", "merge").key("before").begin_object().key("keep");
    records::write_identity_facts(w, kept_row.facts);
    w.key("other");
    if (other)
        w.begin_object()
            .field("ext_kind", "mt5_close")
            .field("id", static_cast<long long>(other->trade_id))
            .field("status", other->status)
            .end_object();
    else
        w.null();
    w.end_object();
    write_ids(w, "inserted", inserted);
    w.field("keep", static_cast<long long>(kept_row.trade_id));
    write_ids(w, "observations", observations);
    w.key("retired");
    if (other) w.value(static_cast<long long>(other->trade_id));
    else w.null();
    w.end_object();
    return w.take();
}

Result<std::string> use_outside_record(sql::Db& db, const IdentityConflictView& check, std::int64_t now) {
    const Preview& p = check.preview;
    if (!p.record || !p.record->deal_id) return refuse("There is no record with a deal number to use.");
    CORVANE_TRY(rows, recheck_preview_rows(db, p.rows));
    if (rows->empty()) return refuse(kStaleCheck);
    const Row& subject = rows->front();
    if (subject.facts.ext_id != p.record->ext_id) return refuse(kStaleCheck);
    CORVANE_TRY(taken, db.query_int(kOtherDealHolder, check.account_id, *p.record->deal_id, subject.trade_id));
    if (*taken)
        return fail(fmt::format("Deal {} is already recorded on another trade (internal id {}); choose Keep as it is.",
                                deal_text(p.record->deal_id), **taken));
    Facts applied = *p.record;
    if (!applied.pos_state) applied.pos_state = subject.facts.pos_state;
    if (auto s = update_trade_facts(db, subject.trade_id, applied, "repair"); !s) return std::unexpected(s.error());
    CORVANE_TRY(obs, record_repair_observation(
                         db, subject.trade_id, applied,
                         fmt::format("repair: {}'s record used, confirmed by you",
                                     p.record->from == "import" ? "the statement" : "MetaTrader"),
                         now));
    std::vector<std::int64_t> conflicts, changes;
    std::optional<std::int64_t> batch;
    if (check.evidence.is_object() && check.evidence.contains("batch_id"))
        batch = json_exact_i64(check.evidence["batch_id"]);
    if (batch) {
        struct Open {
            std::int64_t id;
            std::string field;
            std::optional<std::string> existing, incoming;
        };
        std::vector<Open> open;
        {
            CORVANE_TRY(st, db.prepare(kOpenImportConflicts));
            st->bind(1, *batch).bind(2, subject.trade_id);
            for (;;) {
                CORVANE_TRY(has, st->step());
                if (!*has) break;
                open.push_back({st->int64(0), st->text(1), st->text_or_null(2), st->text_or_null(3)});
            }
        }
        for (const auto& o : open) {
            if (auto s = db.run(kInsertResolveChange, *batch, subject.trade_id, o.field, o.existing, o.incoming, now); !s)
                return std::unexpected(s.error());
            changes.push_back(db.last_insert_rowid());
            if (auto s = db.run(kResolveImportConflict, o.id, now); !s) return std::unexpected(s.error());
            conflicts.push_back(o.id);
        }
    }
    JsonWriter w;
    w.begin_object().field("action", "statement").key("before");
    records::write_identity_facts(w, subject.facts);
    write_ids(w, "import_changes", changes);
    write_ids(w, "import_conflicts", conflicts);
    write_ids(w, "observations", {*obs});
    w.field("trade_id", static_cast<long long>(subject.trade_id)).end_object();
    return w.take();
}

Result<std::string> clear_deal_number(sql::Db& db, const std::vector<Row>& preview_rows) {
    CORVANE_TRY(rows, recheck_preview_rows(db, preview_rows));
    if (rows->empty() || !rows->front().facts.deal_id) return refuse(kStaleCheck);
    const Row& subject = rows->front();
    if (auto s = db.run(kClearDeal, subject.trade_id, *subject.facts.deal_id); !s) return std::unexpected(s.error());
    JsonWriter w;
    w.begin_object()
        .field("action", "clear_deal")
        .field("deal_id", static_cast<long long>(*subject.facts.deal_id))
        .field("trade_id", static_cast<long long>(subject.trade_id))
        .end_object();
    return w.take();
}

// The decision inside the caller's transaction: the resolution written and the check read back.
Result<IdentityConflictView> decide(sql::Db& db, std::int64_t id, std::string_view action,
                                    std::optional<std::int64_t> keep, std::int64_t now) {
    CORVANE_TRY(loaded, identity_conflict_by_id(db, id));
    if (!*loaded) return refuse("This check can't be found; refresh the list.");
    const IdentityConflictView& check = **loaded;
    if (check.status != "open") return refuse("This check was already decided.");
    const bool offered = std::any_of(check.actions.begin(), check.actions.end(),
                                     [&](const ConflictAction& a) { return a.key == action; });
    if (!offered) {
        if (check.actions.size() == 1) return refuse(kStaleCheck);
        return refuse("That choice isn't offered for this check.");
    }
    std::string resolution;
    if (action == "dismiss") {
        resolution = R"({"action":"dismiss"})";
    } else if (action == "merge") {
        CORVANE_TRY_ASSIGN(resolution, merge_closing_piece(db, check, keep, now));
    } else if (action == "statement") {
        CORVANE_TRY_ASSIGN(resolution, use_outside_record(db, check, now));
    } else if (action == "clear_deal") {
        CORVANE_TRY_ASSIGN(resolution, clear_deal_number(db, check.preview.rows));
    } else {
        return refuse("That choice isn't offered for this check.");
    }
    if (auto s = db.run(kWriteDecision, id, action == "dismiss" ? "dismissed" : "resolved", now, resolution); !s)
        return std::unexpected(s.error());
    CORVANE_TRY(reloaded, identity_conflict_by_id(db, id));
    if (!*reloaded) return refuse("the decision was not recorded");
    return std::move(**reloaded);
}

Result<Facts> before_image(const Json& resolution, std::string_view inner) {
    if (!resolution.contains("before")) return refuse("This decision's log is incomplete.");
    const Json* v = &resolution["before"];
    if (!inner.empty()) {
        if (!v->is_object() || !v->contains(std::string(inner))) return refuse("This decision's log is incomplete.");
        v = &(*v)[std::string(inner)];
    }
    auto f = facts_from_value(*v);
    if (!f) return refuse("This decision's log is incomplete.");
    return std::move(*f);
}

std::int64_t id_or_zero(const Json& obj, std::string_view key) {
    if (!obj.is_object() || !obj.contains(std::string(key))) return 0;
    return json_exact_i64(obj[std::string(key)]).value_or(0);
}

// The record's current facts still equal what the decision applied, or the refusal.
Status still_as_decided(sql::Db& db, std::int64_t trade_id, const std::optional<Facts>& applied) {
    if (!applied) return {};
    CORVANE_TRY(now, records::identity_row_by_id(db, trade_id));
    if (!*now || !holds_facts((*now)->facts, *applied)) return refuse(kChangedSinceDecision);
    return {};
}

Status reverse_merge(sql::Db& db, const IdentityConflictView& check, const Json& res) {
    const std::int64_t kept = id_or_zero(res, "keep");
    if (auto s = still_as_decided(db, kept, check.preview.twin); !s) return s;
    for (auto id : json_id_list(res, "inserted")) {
        CORVANE_TRY(work, has_journal_work(db, id));
        if (*work)
            return refuse("The final close this decision recorded has your journal work now, so it can't be undone.");
        if (auto s = db.run(kDeleteTradeObservations, id); !s) return s;
        if (auto s = db.run(kDeleteTrade, id); !s) return s;
    }
    CORVANE_TRY(before, before_image(res, "keep"));
    CORVANE_TRY(holder, find_mt5_close(db, check.account_id, before->ext_id));
    if (*holder && (*holder)->trade_id != kept)
        return fail(fmt::format("#{} is taken by another record now, so this can't be undone.", before->ext_id));
    if (auto s = update_trade_facts(db, kept, *before); !s) return s;
    const Json& b = res["before"];
    if (b.contains("other") && !b["other"].is_null()) {
        const Json& other = b["other"];
        const std::int64_t other_id = id_or_zero(other, "id");
        const std::string status = other.is_object() && other.contains("status") && other["status"].is_string()
                                       ? other["status"].get<std::string>()
                                       : std::string("active");
        CORVANE_TRY(ext, db.query_int(kTradeExtId, other_id));
        if (!*ext) return refuse("The merged record no longer exists, so this can't be undone.");
        CORVANE_TRY(taken, find_mt5_close(db, check.account_id, **ext));
        if (*taken) return fail(fmt::format("#{} is taken by another record now, so this can't be undone.", **ext));
        if (auto s = db.run(kRestoreMerged, other_id, status); !s) return s;
    }
    for (auto id : json_id_list(res, "observations"))
        if (auto s = db.run(kDeleteObservation, id); !s) return s;
    return {};
}

Status reverse_statement(sql::Db& db, const IdentityConflictView& check, const Json& res) {
    const std::int64_t trade = id_or_zero(res, "trade_id");
    if (auto s = still_as_decided(db, trade, check.preview.record); !s) return s;
    CORVANE_TRY(before, before_image(res, ""));
    if (auto s = update_trade_facts(db, trade, *before); !s) return s;
    for (auto id : json_id_list(res, "observations"))
        if (auto s = db.run(kDeleteObservation, id); !s) return s;
    for (auto id : json_id_list(res, "import_conflicts"))
        if (auto s = db.run(kReopenImportConflict, id); !s) return s;
    for (auto id : json_id_list(res, "import_changes"))
        if (auto s = db.run(kDeleteImportChange, id); !s) return s;
    return {};
}

Result<IdentityConflictView> take_back(sql::Db& db, std::int64_t id) {
    CORVANE_TRY(loaded, identity_conflict_by_id(db, id));
    if (!*loaded) return refuse("This check can't be found; refresh the list.");
    const IdentityConflictView& check = **loaded;
    const Json& res = check.resolution;
    std::string action;
    if (res.is_object() && res.contains("action") && res["action"].is_string()) action = res["action"].get<std::string>();
    if (!check.undo ||
        (action != "merge" && action != "statement" && action != "clear_deal" && action != "dismiss"))
        return refuse("This check has nothing to undo.");
    if (action == "merge") {
        if (auto s = reverse_merge(db, check, res); !s) return std::unexpected(s.error());
    } else if (action == "statement") {
        if (auto s = reverse_statement(db, check, res); !s) return std::unexpected(s.error());
    } else if (action == "clear_deal") {
        std::optional<std::int64_t> deal;
        if (res.contains("deal_id")) deal = json_exact_i64(res["deal_id"]);
        if (auto s = db.run(kRestoreDeal, id_or_zero(res, "trade_id"), deal); !s) return std::unexpected(s.error());
    }
    if (auto s = db.run(kReopen, id); !s) return std::unexpected(s.error());
    CORVANE_TRY(reloaded, identity_conflict_by_id(db, id));
    if (!*reloaded) return refuse("the undo was not recorded");
    return std::move(**reloaded);
}

}  // namespace

Status update_trade_facts(sql::Db& db, std::int64_t trade_id, const Facts& f,
                          std::optional<std::string_view> identity_src) {
    std::optional<std::string> src;
    if (identity_src) src = std::string(*identity_src);
    else if (!f.from.empty()) src = f.from;
    CORVANE_TRY(lent, db.lease(kUpdateFacts));
    auto& st = lent->stmt();
    st.bind(1, trade_id)
        .bind(2, f.ext_id)
        .bind(3, f.position_id)
        .bind(4, f.deal_id)
        .bind(5, f.pos_state)
        .bind(6, f.symbol)
        .bind(7, f.side)
        .bind(8, f.lots)
        .bind(9, f.open_price)
        .bind(10, f.close_price)
        .bind(11, f.sl)
        .bind(12, f.tp)
        .bind(13, f.profit)
        .bind(14, f.swap)
        .bind(15, f.commission)
        .bind(16, f.open_ms)
        .bind(17, f.close_ms)
        .bind(18, src);
    return st.run();
}

Result<std::int64_t> record_repair_observation(sql::Db& db, std::int64_t trade_id, const Facts& f,
                                               std::string_view note, std::int64_t now_ms) {
    if (auto s = record_trade_observation(db, trade_id, "repair", std::nullopt, reported_from(f, note), now_ms); !s)
        return std::unexpected(s.error());
    return db.last_insert_rowid();
}

Result<int> supersede_checks_on_trade(sql::Db& db, std::int64_t check_id, std::int64_t trade_id, std::int64_t now_ms) {
    if (auto s = db.run(kSupersede, check_id, trade_id, now_ms); !s) return std::unexpected(s.error());
    return db.changes();
}

Result<IdentityConflictView> resolve_identity_conflict(records::SharedDb& shared, std::int64_t id,
                                                       std::string_view action, std::optional<std::int64_t> keep,
                                                       std::int64_t now_ms) {
    Result<IdentityConflictView> out = refuse("the decision was not recorded");
    {
        auto g = shared.lock();
        out = sql::in_transaction(g.db(), [&] { return decide(g.db(), id, action, keep, now_ms); });
    }
    if (!out) return out;
    LOG_INFO(kLog, "trade records check {}: {}", id, action);
    imports::link_closing_pieces(shared, out->account_id, now_ms);
    imports::import_preview_cache().clear();
    LOG_INFO(kLog, "trade records check {} ({}): {}", id, out->kind, action);
    return out;
}

Result<IdentityConflictView> undo_identity_decision(records::SharedDb& shared, std::int64_t id) {
    Result<IdentityConflictView> out = refuse("the undo was not recorded");
    {
        auto g = shared.lock();
        out = sql::in_transaction(g.db(), [&] { return take_back(g.db(), id); });
    }
    if (!out) return out;
    imports::import_preview_cache().clear();
    LOG_INFO(kLog, "trade records check {} ({}): decision undone", id, out->kind);
    return out;
}

}  // namespace corvane::identity
