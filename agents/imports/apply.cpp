#include "agents/imports/apply.hpp"

#include <set>

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "agents/accounts/active_account.hpp"
#include "agents/accounts/legacy.hpp"
#include "agents/accounts/terminal.hpp"
#include "agents/identity/closed_trades.hpp"
#include "agents/imports/conflicts.hpp"
#include "agents/market/record_helpers.hpp"
#include "agents/records/identity.hpp"
#include "agents/records/strat_entries.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::imports {
namespace {

constexpr std::string_view kTarget = "corvane_agents::imports";
constexpr std::uint64_t kProgressEvery = 500;
constexpr std::string_view kFromStatement = "from an imported statement";

std::unexpected<Error> refuse(std::string sentence) { return fail_code(std::string(kImportRefused), std::move(sentence)); }

constexpr std::string_view kInsertTrade =
    "INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, tp, "
    "profit, swap, commission, open_ms, close_ms, magic, comment, source, seen_ms, currency, position_id, deal_id, "
    "pos_state, identity_src) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
    "?19, ?20, ?21, ?22, ?23, ?24, ?25)";

Status insert_closed_trade(sql::Db& db, const market::ClosedTradeRow& r) {
    CORVANE_TRY(lent, db.lease(kInsertTrade));
    auto& st = lent->stmt();
    st.bind(1, r.id).bind(2, r.account_id).bind(3, r.ext_kind).bind(4, r.ext_id).bind(5, r.symbol).bind(6, r.side);
    st.bind(7, r.lots).bind(8, r.open_price).bind(9, r.close_price).bind(10, r.sl).bind(11, r.tp).bind(12, r.profit);
    st.bind(13, r.swap).bind(14, r.commission).bind(15, r.open_ms).bind(16, r.close_ms).bind(17, r.magic);
    st.bind(18, r.comment).bind(19, r.source).bind(20, r.seen_ms).bind(21, r.currency).bind(22, r.position_id);
    st.bind(23, r.deal_id).bind(24, r.pos_state).bind(25, r.identity_src);
    return st.run();
}
constexpr std::string_view kInsertBatch =
    "INSERT INTO import_batches (created_ms, account_id, file_name, fingerprint, parser, settings, coverage_from_ms, "
    "coverage_to_ms, closing_balance) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kFinishBatch =
    "UPDATE import_batches SET trades_added = ?2, trades_matched = ?3, trades_enriched = ?4, conflicts = ?5, "
    "legacy_confirmed = ?6, cash_added = ?7, cash_matched = ?8, skipped = ?9, rejected = ?10, reconciliation = ?11, "
    "summary = ?12, trades_reactivated = ?13 WHERE id = ?1";
constexpr std::string_view kInsertChange =
    "INSERT INTO import_changes (batch_id, trade_id, field, before, after, kind, at_ms) VALUES (?1, ?2, ?3, ?4, ?5, "
    "?6, ?7)";
constexpr std::string_view kAccountChange =
    "INSERT INTO import_changes (batch_id, account_id, field, before, after, kind, at_ms) VALUES (?1, ?2, ?3, ?4, ?5, "
    "'account', ?6)";
constexpr std::string_view kInsertTradeConflict =
    "INSERT INTO import_conflicts (batch_id, trade_id, field, existing, incoming) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kInsertCashConflict =
    "INSERT INTO import_conflicts (batch_id, cash_flow_id, field, existing, incoming) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kCashSeenByKey =
    "INSERT OR IGNORE INTO import_cash_seen (batch_id, cash_flow_id) SELECT ?1, id FROM account_cash_flows WHERE "
    "account_id = ?2 AND ext_id = ?3 AND kind = ?4";
constexpr std::string_view kCashSeen = "INSERT OR IGNORE INTO import_cash_seen (batch_id, cash_flow_id) VALUES (?1, ?2)";
constexpr std::string_view kCashId =
    "SELECT id FROM account_cash_flows WHERE account_id = ?1 AND ext_id = ?2 AND kind = ?3";
constexpr std::string_view kInsertCash =
    "INSERT INTO account_cash_flows (account_id, batch_id, ext_id, kind, amount, time_ms, comment) VALUES (?1, ?2, "
    "?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kRelinkEntries =
    "UPDATE journal_entries SET trade_id = ?1 WHERE trade_id = ?2 AND NOT EXISTS (SELECT 1 FROM closed_trades WHERE "
    "id = ?2)";
constexpr std::string_view kRelinkTags =
    "UPDATE journal_entry_tags SET trade_id = ?1 WHERE trade_id = ?2 AND NOT EXISTS (SELECT 1 FROM closed_trades "
    "WHERE id = ?2)";

identity::ReportedTrade reported(const statement::StatementTrade& t) {
    identity::ReportedTrade r;
    r.symbol = t.symbol;
    r.side = t.side;
    r.lots = t.lots;
    r.open_price = t.open_price;
    r.close_price = t.close_price;
    r.sl = t.sl;
    r.tp = t.tp;
    r.profit = t.profit;
    r.swap = t.swap;
    r.commission = t.commission;
    r.fee = t.fee;
    r.open_ms = t.open_ms;
    r.close_ms = t.close_ms;
    r.position_id = t.position_id;
    r.deal_id = t.deal_id;
    r.parent_ext_id = t.from_order;
    r.row_ref = t.location;
    return r;
}

records::IdentityFacts statement_facts(const statement::StatementTrade& t) {
    records::IdentityFacts f;
    f.ext_id = t.key;
    f.position_id = t.position_id;
    f.deal_id = t.deal_id;
    if (!t.pos_state.empty()) f.pos_state = t.pos_state;
    f.symbol = t.symbol;
    f.side = t.side;
    f.lots = t.lots;
    f.open_price = t.open_price;
    f.close_price = t.close_price;
    f.sl = t.sl;
    f.tp = t.tp;
    f.profit = t.profit;
    f.swap = t.swap;
    f.commission = t.commission;
    f.open_ms = t.open_ms;
    f.close_ms = t.close_ms;
    f.from = "import";
    return f;
}

// The journal and a statement name one trade under different deal numbers: a conflict for the
// identity screens (once per account, kind and trades).
Status record_deal_mismatch(sql::Db& db, std::int64_t account_id, std::int64_t batch_id, std::int64_t trade_id,
                            const statement::StatementTrade& t, std::int64_t now_ms) {
    CORVANE_TRY(row, records::identity_row_by_id(db, trade_id));
    if (!*row) return {};
    Json evidence = Json::object();
    evidence["batch_id"] = batch_id;
    evidence["ext_id"] = (*row)->facts.ext_id;
    evidence["position_id"] = t.position_id ? Json(*t.position_id) : Json(nullptr);
    evidence["recorded_deal_id"] = (*row)->facts.deal_id ? Json(*(*row)->facts.deal_id) : Json(nullptr);
    evidence["reported_deal_id"] = t.deal_id ? Json(*t.deal_id) : Json(nullptr);
    evidence["source"] = "import";
    records::IdentityPreview preview;
    preview.rows.push_back(**row);
    preview.record = statement_facts(t);
    CORVANE_TRY(written, records::record_identity_conflict(db, account_id, "key_mismatch", {trade_id}, evidence, preview,
                                                           now_ms));
    return {};
}

Status run_column(sql::Db& db, std::string_view sql, std::int64_t id, const Json& value) {
    CORVANE_TRY(lent, db.lease(sql));
    auto& st = lent->stmt();
    st.bind(1, id);
    bind_db_value(st, 2, json_to_sql_value(value));
    return st.run();
}

std::string settings_json(const ImportSource& source, const statement::ParsedStatement& s) {
    JsonWriter w;
    w.begin_object().key("settings");
    write_statement_settings(w, source.settings);
    w.field("decimal", s.decimal)
        .field("separator", s.separator)
        .field("margin_mode", s.margin_mode)
        .field("encoding", s.encoding)
        .end_object();
    return w.take();
}

std::string pair_json(std::string_view a, std::string_view b) {
    JsonWriter w;
    w.begin_array().value(a).value(b).end_array();
    return w.take();
}

Result<ImportResult> apply_in_transaction(sql::Db& db, const statement::ParsedStatement& parsed,
                                          const ImportMapping& mapping, const ImportSource& source,
                                          std::string_view token, std::int64_t now_ms, const ImportProgress& progress) {
    // 2-4. The plan again, its token and its blockers.
    const auto s = prepare_statement(parsed);
    CORVANE_TRY(plan, build_import_plan_prepared(db, s, parsed, mapping, source));
    if (plan->token != token) return refuse(std::string(kPreviewChanged));
    if (!plan->blockers.empty()) return refuse(plan->blockers.front());

    // 5-6. The account.
    CORVANE_TRY(proposal, propose_statement_account(db, s.header));
    CORVANE_TRY(resolution, resolve_import_target(db, s, *proposal, mapping));
    if (const auto* r = std::get_if<Refusal>(&*resolution)) return refuse(r->sentence);
    ImportResult result;
    std::int64_t account_id = 0;
    if (const auto* e = std::get_if<ExistingAccount>(&*resolution)) {
        account_id = e->account.id;
        if (e->alias) {
            CORVANE_TRY(alias, db.run("INSERT OR IGNORE INTO trading_account_aliases (account_id, platform, server, "
                                      "login, created_ms) VALUES (?1, ?2, ?3, ?4, ?5)",
                                      account_id, e->alias->platform, e->alias->server, e->alias->login, now_ms));
            result.alias_recorded = true;
        }
    } else {
        const auto& n = std::get<NewAccountFields>(*resolution);
        accounts::TerminalIdentity id{n.platform, n.server, n.login, n.currency, n.broker};
        CORVANE_TRY_ASSIGN(account_id, accounts::insert_trading_account(db, id, "import", now_ms));
        const std::string_view note = !s.header.currency.empty() ? kFromStatement
                                      : !n.currency.empty()     ? std::string_view("entered when importing a statement")
                                                                : std::string_view("");
        CORVANE_TRY(named, db.run("UPDATE trading_accounts SET name = ?2, last_seen_ms = NULL, currency_note = ?3 WHERE "
                                  "id = ?1",
                                  account_id, n.name, note));
        result.account_created = true;
    }

    // 7. The batch.
    CORVANE_TRY(batch, db.run(kInsertBatch, now_ms, account_id, source.file_name, source.fingerprint, s.parser,
                              settings_json(source, s), s.period_from_ms, s.period_to_ms, s.stated_balance));
    const std::int64_t batch_id = db.last_insert_rowid();
    auto account_change = [&](std::string_view field, const std::string& before, const std::string& after) -> Status {
        if (result.account_created || before == after) return {};
        return db.run(kAccountChange, batch_id, account_id, field, before, after, now_ms);
    };

    // 8. The account's currency, when it had none.
    if (!plan->currency.empty()) {
        std::string old_currency, old_note;
        {
            CORVANE_TRY(lent, db.lease("SELECT currency, currency_note FROM trading_accounts WHERE id = ?1"));
            auto& st = lent->stmt();
            st.bind_all(account_id);
            CORVANE_TRY(more, st.step());
            if (*more) {
                old_currency = st.text(0);
                old_note = st.text(1);
            }
        }
        CORVANE_TRY(set, db.run("UPDATE trading_accounts SET currency_note = CASE WHEN currency = '' THEN 'from an "
                                "imported statement' ELSE currency_note END, currency = ?2 WHERE id = ?1 AND (currency "
                                "= '' OR currency = ?2)",
                                account_id, plan->currency));
        if (db.changes() == 1 && old_currency.empty()) {
            CORVANE_TRY(ch, account_change("currency", pair_json("", old_note), pair_json(plan->currency, kFromStatement)));
        }
    }

    // 9. The account as it is now.
    CORVANE_TRY(account_row, accounts::get_trading_account_conn(db, account_id));
    if (!*account_row) return fail(std::string(records::kNoRows));
    const accounts::TradingAccount& account = **account_row;
    result.account_id = account_id;
    result.label = accounts::account_label(account);

    // 10. The account's figures. The statement's period end (broker clock) is compared with the
    // stored seen_ms (computer clock), as the sync writes it.
    {
        CORVANE_TRY(stored, db.query_text("SELECT info FROM trading_accounts WHERE id = ?1", account_id));
        std::optional<accounts::AccountInfo> old_info;
        if (*stored) old_info = accounts::read_account_info(**stored);
        const bool write = !*stored || (s.stated_balance && (!old_info || (s.period_to_ms && *s.period_to_ms >= old_info->seen_ms)));
        if (write) {
            accounts::AccountInfo info;
            info.account = account.login;
            info.broker = !s.header.company.empty() ? s.header.company : account.broker;
            info.server = account.server;
            info.currency = plan->currency;
            info.balance = s.stated_balance;
            info.seen_ms = s.period_to_ms.value_or(now_ms);
            const std::string text = accounts::account_info_json(info);
            CORVANE_TRY(upd, db.run("UPDATE trading_accounts SET info = ?2 WHERE id = ?1", account_id, text));
            CORVANE_TRY(ch, account_change("info", *stored ? json_quote(**stored) : std::string("null"), json_quote(text)));
        }
    }

    // 11-12. Namespace, and whether the account is the active one.
    const std::string ns(identity::ext_kind_for_platform(account.platform));
    const auto active = accounts::read_active_account(db);
    const bool is_active = active && active->id == account_id;

    // Earlier-history trades the statement names, read once.
    std::set<std::int64_t> legacy_keys;
    for (const auto& row : plan->rows)
        if (row.kind == "trade" && (row.status == "legacy_match" || row.status == "legacy_conflict"))
            legacy_keys.insert(s.trades[row.index].key);
    RecordedTrades earlier;
    if (!legacy_keys.empty()) CORVANE_TRY_ASSIGN(earlier, earlier_history_by_ticket(db, legacy_keys));

    // 13. The rows.
    const std::uint64_t total = plan->rows.size();
    auto observe = [&](std::int64_t trade_id, const statement::StatementTrade& t) {
        return identity::record_trade_observation(db, trade_id, "import", batch_id, reported(t), now_ms);
    };
    auto trade_change = [&](std::int64_t trade_id, const FieldChange& c, std::string_view kind) {
        return db.run(kInsertChange, batch_id, trade_id, c.field, to_json(c.existing), to_json(c.incoming), kind, now_ms);
    };
    for (std::uint64_t i = 0; i < total; ++i) {
        if (progress && i % kProgressEvery == 0) progress(i, total);
        const ImportPlanRow& row = plan->rows[i];
        if (row.kind == "cash_flow") {
            const auto& c = s.cash_flows[row.index];
            if (row.status == "cash_duplicate") {
                CORVANE_TRY(seen, db.run(kCashSeenByKey, batch_id, account_id, c.deal_id, c.kind));
                ++result.cash_matched;
            } else if (row.status == "cash_conflict") {
                CORVANE_TRY(id, db.query_int(kCashId, account_id, c.deal_id, c.kind));
                if (!*id) return fail(std::string(records::kNoRows));
                CORVANE_TRY(seen, db.run(kCashSeen, batch_id, **id));
                for (const auto& d : row.diffs) {
                    CORVANE_TRY(k, db.run(kInsertCashConflict, batch_id, **id, d.field, to_json(d.existing),
                                          to_json(d.incoming)));
                }
                ++result.cash_conflicts;
            } else if (row.status == "cash_new") {
                CORVANE_TRY(ins, db.run(kInsertCash, account_id, batch_id, c.deal_id, c.kind, c.amount, c.time_ms, c.comment));
                CORVANE_TRY(seen, db.run(kCashSeen, batch_id, db.last_insert_rowid()));
                ++result.cash_added;
            }
            continue;
        }
        if (row.kind != "trade") continue;
        const auto& t = s.trades[row.index];
        if (row.status == "new") {
            CORVANE_TRY(id, identity::next_trade_id(db));
            // A statement shows the final stop, never the first: the journal's stop and target stay
            // unknown (0) and the observation keeps the statement's.
            market::ClosedTradeRow row_to_write;
            row_to_write.id = *id;
            row_to_write.account_id = account_id;
            row_to_write.ext_kind = ns;
            row_to_write.ext_id = t.key;
            row_to_write.symbol = t.symbol;
            row_to_write.side = t.side;
            row_to_write.lots = t.lots;
            row_to_write.open_price = t.open_price;
            row_to_write.close_price = t.close_price;
            row_to_write.profit = t.profit;
            row_to_write.swap = t.swap;
            row_to_write.commission = t.commission;
            row_to_write.open_ms = t.open_ms;
            row_to_write.close_ms = t.close_ms;
            row_to_write.comment = t.comment;
            row_to_write.source = "import";
            row_to_write.seen_ms = now_ms;
            if (!plan->currency.empty()) row_to_write.currency = plan->currency;
            row_to_write.position_id = t.position_id;
            row_to_write.deal_id = t.deal_id;
            if (!t.pos_state.empty()) row_to_write.pos_state = t.pos_state;
            CORVANE_TRY(ins, insert_closed_trade(db, market::with_identity_src(row_to_write, "import")));
            if (is_active) {
                CORVANE_TRY(e, db.run(kRelinkEntries, *id, t.key));
                CORVANE_TRY(g, db.run(kRelinkTags, *id, t.key));
            }
            CORVANE_TRY(o, observe(*id, t));
            ++result.added;
        } else if (row.status == "duplicate") {
            CORVANE_TRY(o, observe(*row.trade_id, t));
            ++result.matched;
        } else if (row.status == "enrich" || row.status == "conflict") {
            const std::int64_t trade_id = *row.trade_id;
            if (row.different_deal) {
                CORVANE_TRY(m, record_deal_mismatch(db, account_id, batch_id, trade_id, t, now_ms));
            }
            if (row.status == "enrich") {
                for (const auto& f : row.fills) {
                    const ImportColumn* col = import_column(ImportTable::ClosedTrades, f.field);
                    if (!col || col->fill_sql.empty()) return fail(std::string(kFieldRefused));
                    CORVANE_TRY(u, run_column(db, col->fill_sql, trade_id, f.incoming));
                    if (db.changes() == 1) {
                        CORVANE_TRY(ch, trade_change(trade_id, f, "enrich"));
                    }
                }
                ++result.enriched;
            } else {
                for (const auto& d : row.diffs) {
                    CORVANE_TRY(k, db.run(kInsertTradeConflict, batch_id, trade_id, d.field, to_json(d.existing),
                                          to_json(d.incoming)));
                }
                ++result.conflicts;
            }
            CORVANE_TRY(o, observe(trade_id, t));
            ++result.matched;
        } else if (row.status == "reactivate") {
            const std::int64_t trade_id = *row.trade_id;
            CORVANE_TRY(u, db.run("UPDATE closed_trades SET status = 'active', withdrawn_batch = NULL WHERE id = ?1",
                                  trade_id));
            for (const auto* list : {&row.diffs, &row.fills}) {
                for (const auto& c : *list) {
                    const ImportColumn* col = import_column(ImportTable::ClosedTrades, c.field);
                    if (!col) return fail(std::string(kFieldRefused));
                    CORVANE_TRY(w, run_column(db, col->update_sql, trade_id, c.incoming));
                    CORVANE_TRY(ch, trade_change(trade_id, c, list == &row.diffs ? "reactivate" : "enrich"));
                }
            }
            CORVANE_TRY(o, observe(trade_id, t));
            ++result.reactivated;
        } else if (row.status == "legacy_match" || row.status == "legacy_conflict") {
            if (auto e = earlier.find(t.key); e != earlier.end()) {
                const auto& r = e->second;
                const auto ev = accounts::compare_legacy_trade(
                    {r.symbol, r.side, r.open_ms, r.close_ms, r.profit + r.swap + r.commission},
                    {t.symbol, t.side, t.open_ms, t.close_ms, t.profit + t.swap + t.commission});
                CORVANE_TRY(ev_written, accounts::record_legacy_evidence(db, r.id, account_id, ev, now_ms, false));
            }
            CORVANE_TRY(o, observe(*row.trade_id, t));
            ++result.legacy_confirmed;
        }
    }

    // 14-15. Reconciliation after the import, and the batch's final counts.
    CORVANE_TRY(rec, reconcile_statement(db, true, account_id, ns, s));
    auto summary_json = write_reconciliation_json(*rec);
    const std::optional<std::string> summary = summary_json ? std::optional<std::string>(*summary_json) : std::nullopt;
    result.reconciliation = rec->status;
    result.skipped = plan->counts.skipped;
    result.rejected = plan->counts.rejected;
    result.nothing_new = plan->nothing_new;
    result.batch_id = batch_id;
    CORVANE_TRY(fin, db.run(kFinishBatch, batch_id, result.added, result.matched, result.enriched,
                            result.conflicts + result.cash_conflicts, result.legacy_confirmed, result.cash_added,
                            result.cash_matched, result.skipped, result.rejected, rec->status, summary,
                            result.reactivated));
    if (progress) progress(total, total);
    result.summary = import_summary_sentence(result);
    return result;
}

}  // namespace

Result<ImportResult> apply_import(sql::Db& db, const statement::ParsedStatement& parsed, const ImportMapping& mapping,
                                  const ImportSource& source, std::string_view token, std::int64_t now_ms,
                                  const ImportProgress& progress) {
    CORVANE_TRY(tx, sql::Transaction::begin(db));
    CORVANE_TRY(result, apply_in_transaction(db, parsed, mapping, source, token, now_ms, progress));
    CORVANE_TRY(committed, tx->commit());
    return std::move(*result);
}

void link_closing_pieces(records::SharedDb& shared, std::int64_t account_id, std::int64_t now_ms) {
    auto g = shared.lock();
    auto linked = [&]() -> Result<std::uint64_t> {
        CORVANE_TRY(entries, records::strat_entries_where(g.db(), records::EntrySelection::OfAccount, account_id));
        return records::link_entry_pieces(g.db(), *entries, now_ms);
    }();
    if (!linked)
        log::write(log::Level::Warn, kTarget, fmt::format("closing pieces couldn't be linked: {}", linked.error().message));
}

}  // namespace corvane::imports
