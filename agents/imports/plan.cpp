#include "agents/imports/plan.hpp"

#include <sqlite3.h>

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "agents/accounts/legacy.hpp"
#include "agents/records/strat_refs.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::imports {
namespace {

constexpr double kMoneyTolerance = 0.010000001;

constexpr std::string_view kTimeNote =
    "Times are the broker's clock, exactly as the statement writes them (the way the journal stores MetaTrader's "
    "times): nothing is converted to another time zone.";
constexpr std::string_view kSessionsKnown =
    "Sessions (Asia, London, New York) use the broker clock's offset measured while this account was connected.";
constexpr std::string_view kSessionsUnknown =
    "Sessions (Asia, London, New York) stay unknown for these trades until the account connects: a statement doesn't "
    "say the broker clock's offset from UTC.";
constexpr std::string_view kMissingStop =
    "Statements don't show a trade's first stop, so R isn't known for imported trades (unless the app recorded the "
    "stop itself). The stop shown is the final one, kept as the statement's.";
constexpr std::string_view kMissingWho =
    "Who placed each trade (you, the app, auto mode) isn't in a statement: imported trades are marked \"Imported from "
    "a statement\".";
constexpr std::string_view kMissingJournal =
    "Imported trades aren't journaled: notes, tags, playbooks and reviews are yours to add.";
constexpr std::string_view kMissingFees =
    "Fees (MT5) and taxes (MT4) are totalled in the reconciliation but, as in MetaTrader's sync, aren't part of a "
    "trade's net.";

// The digest's queries, in their order.
constexpr std::string_view kDigestBatches = "SELECT COALESCE(MAX(id), 0) FROM import_batches";
constexpr std::string_view kDigestAccounts =
    "SELECT id, server, currency, archived_ms FROM trading_accounts WHERE platform = ?1 AND login = ?2 ORDER BY id";
constexpr std::string_view kDigestAliases =
    "SELECT account_id, server FROM trading_account_aliases WHERE platform = ?1 AND login = ?2 ORDER BY id";
constexpr std::string_view kDigestAccount =
    "SELECT id, platform, server, login, currency, archived_ms FROM trading_accounts WHERE id = ?1";
constexpr std::string_view kDigestTrades =
    "SELECT id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit, swap, commission, open_ms, "
    "close_ms, status, currency, position_id, deal_id, comment FROM closed_trades WHERE account_id = ?1 ORDER BY id";
constexpr std::string_view kDigestCash =
    "SELECT id, ext_id, kind, amount, time_ms FROM account_cash_flows WHERE account_id = ?1 ORDER BY id";
constexpr std::string_view kDigestEarlier =
    "SELECT id, ext_id, symbol, side, open_ms, close_ms, profit, swap, commission, status FROM closed_trades WHERE "
    "account_id = ?1 ORDER BY id";

// Feeds one query's rows into the digest: each value as its storage type and value, then "|";
// each row ends with a line feed, the query with "#".
template <class... A>
Status digest_query(sql::Db& db, records::Sha256Stream& sha, std::string& buf, std::string_view sql, const A&... args) {
    CORVANE_TRY(lent, db.lease(sql));
    auto& st = lent->stmt();
    st.bind_all(args...);
    sqlite3_stmt* h = st.handle();
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        buf.clear();
        const int n = st.column_count();
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(h, c)) {
                case SQLITE_NULL:
                    buf += "Null";
                    break;
                case SQLITE_INTEGER:
                    fmt::format_to(std::back_inserter(buf), "Integer({})", st.int64(c));
                    break;
                case SQLITE_FLOAT:
                    // fmt writes the shortest digits that read back to the same double.
                    fmt::format_to(std::back_inserter(buf), "Real({})", st.real(c));
                    break;
                case SQLITE_TEXT:
                    buf += "Text(";
                    buf += json_quote(st.text(c));
                    buf += ')';
                    break;
                default: {
                    buf += "Blob([";
                    const auto bytes = st.blob(c);
                    for (std::size_t i = 0; i < bytes.size(); ++i)
                        fmt::format_to(std::back_inserter(buf), "{}{}", i ? ", " : "", bytes[i]);
                    buf += "])";
                }
            }
            buf += '|';
        }
        buf += '\n';
        sha.update(buf);
    }
    sha.update("#");
    return {};
}

std::string fill_names(const std::vector<FieldChange>& fills) {
    std::vector<std::string> names;
    for (const auto& f : fills) {
        std::string n = f.field;
        for (char& c : n)
            if (c == '_') c = ' ';
        names.push_back(std::move(n));
    }
    return text::strings_join(names, ", ");
}

std::string diff_labels_lower(const std::vector<FieldChange>& diffs) {
    std::vector<std::string> labels;
    for (const auto& d : diffs) labels.push_back(text::to_lower_unicode(d.label));
    return text::strings_join(labels, ", ");
}

std::string_view format_of(std::uint8_t kind) {
    switch (kind) {
        case statement::kSourceMt4Html: return "mt4_html";
        case statement::kSourceMt5Html: return "mt5_html";
        default: return "mt5_deals_csv";
    }
}
std::string_view format_label_of(std::uint8_t kind) {
    switch (kind) {
        case statement::kSourceMt4Html: return "MetaTrader 4 Detailed Statement (HTML)";
        case statement::kSourceMt5Html: return "MetaTrader 5 Trade History Report (HTML)";
        default: return "MetaTrader 5 Deals table (CSV)";
    }
}

accounts::LegacyFacts facts_of(const RecordedTrade& t) {
    return {t.symbol, t.side, t.open_ms, t.close_ms, t.profit + t.swap + t.commission};
}
accounts::LegacyFacts facts_of(const statement::StatementTrade& t) {
    return {t.symbol, t.side, t.open_ms, t.close_ms, t.profit + t.swap + t.commission};
}

std::string_view after_prefix(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix) ? s.substr(prefix.size()) : s;
}

}  // namespace

bool account_has_offset(sql::Db& db, std::int64_t account_id) {
    auto r = db.query_int("SELECT offset_s IS NOT NULL FROM trading_accounts WHERE id = ?1", account_id);
    return r && r->value_or(0) != 0;
}

Result<std::string> journal_state_digest(sql::Db& db, std::string_view platform, std::string_view login,
                                         std::optional<std::int64_t> account_id) {
    records::Sha256Stream sha;
    std::string buf;
    CORVANE_TRY(a, digest_query(db, sha, buf, kDigestBatches));
    CORVANE_TRY(b, digest_query(db, sha, buf, kDigestAccounts, platform, login));
    CORVANE_TRY(c, digest_query(db, sha, buf, kDigestAliases, platform, login));
    if (account_id) {
        CORVANE_TRY(d, digest_query(db, sha, buf, kDigestAccount, *account_id));
        CORVANE_TRY(e, digest_query(db, sha, buf, kDigestTrades, *account_id));
        CORVANE_TRY(f, digest_query(db, sha, buf, kDigestCash, *account_id));
    }
    CORVANE_TRY(g, digest_query(db, sha, buf, kDigestEarlier, std::int64_t{1}));
    return sha.finish_hex();
}

void write_statement_settings(JsonWriter& w, const statement::StatementSettings& s) {
    w.begin_object()
        .field("decimal", s.decimal)
        .field("separator", s.separator)
        .field("margin_mode", s.margin_mode)
        .end_object();
}

std::string plan_token(const ImportSource& source, std::string_view parser, const ImportMapping& mapping,
                       const std::optional<ImportTarget>& target, std::string_view digest) {
    JsonWriter settings;
    write_statement_settings(settings, source.settings);
    std::string input = source.fingerprint;
    input += parser;
    input += settings.str();
    input += import_mapping_json(mapping);
    input += import_target_json(target);
    input += digest;
    return records::sha256_hex(input).substr(0, 32);
}

Result<ImportPlan> build_import_plan(sql::Db& db, const statement::ParsedStatement& parsed, const ImportMapping& mapping,
                                     const ImportSource& source) {
    const auto prepared = prepare_statement(parsed);
    return build_import_plan_prepared(db, prepared, parsed, mapping, source);
}

Result<ImportPlan> build_import_plan_prepared(sql::Db& db, const statement::ParsedStatement& s,
                                              const statement::ParsedStatement& display, const ImportMapping& mapping,
                                              const ImportSource& source) {
    ImportPlan plan;
    plan.source = source;
    plan.format = format_of(s.source_kind);
    plan.format_label = format_label_of(s.source_kind);
    plan.parser = s.parser;
    plan.encoding = s.encoding;
    plan.decimal = s.decimal;
    plan.decimal_detected = s.decimal_guessed;
    plan.separator = s.separator;
    plan.margin_mode = s.margin_mode;
    plan.header = display.header;
    plan.header.currency = s.header.currency;
    plan.mapping = mapping;
    plan.coverage_from_ms = s.period_from_ms;
    plan.coverage_to_ms = s.period_to_ms;
    plan.sections_present = s.sections;
    plan.sections_missing = s.missing_sections;
    plan.limits = s.notes;
    plan.closing_balance = s.stated_balance;
    plan.time_note = kTimeNote;

    // 1-2. Account and namespace.
    CORVANE_TRY_ASSIGN(plan.proposal, propose_statement_account(db, s.header));
    CORVANE_TRY(resolution, resolve_import_target(db, s, plan.proposal, mapping));
    plan.target = import_target_from(*resolution);
    if (const auto* refusal = std::get_if<Refusal>(&*resolution)) plan.blockers.push_back(refusal->sentence);
    const std::string_view platform = statement_platform(s);
    const std::string_view ext_kind = statement_ext_kind(s);
    const auto* existing = std::get_if<ExistingAccount>(&*resolution);
    const bool account_exists = existing != nullptr;
    const std::int64_t account_id = account_exists ? existing->account.id : -1;

    // 3. Currency.
    std::string account_currency;
    if (existing) account_currency = existing->account.currency;
    if (const auto* n = std::get_if<NewAccountFields>(&*resolution)) account_currency = n->currency;
    const std::string& statement_currency = s.header.currency;
    plan.currency = !statement_currency.empty() ? statement_currency : account_currency;
    if (!statement_currency.empty()) {
        if (account_currency.empty() || account_currency == statement_currency)
            plan.currency_note = fmt::format("Money is in {}, as the statement says.", statement_currency);
        else
            plan.blockers.push_back(fmt::format("The statement is in {} and the account is in {}: is it the right account?",
                                                statement_currency, account_currency));
    } else if (!account_currency.empty()) {
        plan.currency_note = fmt::format("The file doesn't say its currency: the account's ({}) is used.", account_currency);
    } else {
        plan.currency_note =
            "The file doesn't say its currency and the account's isn't known: money is recorded without a currency, "
            "and \"All accounts\" won't add it to other accounts' money.";
    }

    // 4. Something to import.
    if (s.trades.empty() && s.cash_flows.empty())
        plan.blockers.push_back("The file has no trades or cash flows that can be imported.");

    // 5. Lookups, one query each.
    std::set<std::int64_t> keys;
    for (const auto& t : s.trades) keys.insert(t.key);
    RecordedTrades recorded;
    if (account_exists) CORVANE_TRY_ASSIGN(recorded, load_recorded_trades(db, account_id, ext_kind));
    CORVANE_TRY(earlier, earlier_history_by_ticket(db, keys));
    CORVANE_TRY(same_times,
                build_same_times_index(db, account_exists ? std::optional<std::int64_t>(account_id) : std::nullopt));
    const bool target_is_earlier_history = account_exists && account_id == accounts::kLegacyAccountId;

    auto& counts = plan.counts;
    counts.trades = static_cast<std::int64_t>(s.trades.size());
    counts.cash_flows = static_cast<std::int64_t>(s.cash_flows.size());
    plan.rows.reserve(s.trades.size() + s.cash_flows.size() + s.row_outcomes.size());

    // 6. Trades.
    for (std::size_t i = 0; i < s.trades.size(); ++i) {
        const auto& t = s.trades[i];
        ImportPlanRow row;
        row.kind = "trade";
        row.index = i;
        row.row = t.location;
        row.ext_id = t.key;
        row.symbol = display.trades[i].symbol;
        row.side = display.trades[i].side;
        row.lots = t.lots;
        row.open_ms = t.open_ms;
        row.close_ms = t.close_ms;
        row.net = statement_net(t);
        const RecordedTrade* held = find_recorded(recorded, t);
        if (held && (held->status == "active" || held->status == "withdrawn")) {
            const RecordedTrade& j = *held;
            row.trade_id = j.id;
            row.diffs = compare_trade_figures(j, t, s.times_to_minute);
            row.fills = statement_fills(j, t, plan.currency);
            if (j.status == "withdrawn") {
                row.status = "reactivate";
                row.text = fmt::format(
                    "#{} was withdrawn by an undo and kept for your journal work: importing brings the same trade back, "
                    "with that work{}",
                    t.key, row.diffs.empty() ? "" : " and the statement's " + diff_labels_lower(row.diffs));
                ++counts.reactivate;
            } else if (j.deal_id && t.deal_id && *j.deal_id != *t.deal_id) {
                row.status = "conflict";
                row.different_deal = true;
                row.text = fmt::format(
                    "#{} is in the journal under another deal (#{} there, #{} in the statement): nothing is changed until "
                    "you decide in History \u2192 Trade records to check",
                    t.key, *j.deal_id, *t.deal_id);
                ++counts.conflicts;
            } else if (row.diffs.empty() && row.fills.empty()) {
                row.status = "duplicate";
                row.text = fmt::format("#{} is already in the journal with the same figures", t.key);
                ++counts.duplicates;
            } else if (row.diffs.empty()) {
                row.status = "enrich";
                row.text = fmt::format("#{} is already in the journal; fills in what it doesn't know ({})", t.key,
                                       fill_names(row.fills));
                ++counts.enrich;
            } else {
                row.status = "conflict";
                row.text = fmt::format("#{} is in the journal with other figures ({}): the journal's are kept until you "
                                       "decide",
                                       t.key, diff_labels_lower(row.diffs));
                if (!row.fills.empty())
                    row.text += fmt::format("; what it would fill in ({}) waits until then", fill_names(row.fills));
                ++counts.conflicts;
            }
        } else if (auto e = earlier->find(t.key); e != earlier->end() && !target_is_earlier_history) {
            const auto ev = accounts::compare_legacy_trade(facts_of(e->second), facts_of(t));
            if (ev.fields_match) {
                row.status = "legacy_match";
                row.trade_id = e->second.id;
                row.text = fmt::format(
                    "#{} is in earlier history (from before accounts): not imported again; this confirms it is this "
                    "account's (assign it in Settings \u2192 Trading accounts)",
                    t.key);
                ++counts.legacy_match;
            } else if (ev.detail.starts_with("conflict: ")) {
                row.status = "legacy_conflict";
                row.trade_id = e->second.id;
                row.text = fmt::format(
                    "#{} is in earlier history with other money ({}): not imported again; shown in Settings \u2192 "
                    "Trading accounts \u2192 Earlier history",
                    t.key, after_prefix(ev.detail, "conflict: "));
                ++counts.legacy_conflict;
            } else {
                row.status = "new";
                row.text = fmt::format("new trade; earlier history has a different trade with the same number ({})",
                                       after_prefix(ev.detail, "different trade: "));
                ++counts.new_trades;
            }
        } else {
            row.status = "new";
            row.text = "new trade";
            ++counts.new_trades;
        }
        if (row.status == "new") {
            auto m = same_times->find(SameTimesKey{t.symbol, t.side, t.open_ms, t.close_ms});
            if (m != same_times->end()) {
                row.possible_match = m->second;
                row.text +=
                    "; another recorded trade has the same symbol, side and times under another ticket: check it isn't "
                    "the same trade (tickets decide, so it is imported as its own)";
                ++counts.possible_matches;
            }
        }
        if (!t.notes.empty()) row.text += fmt::format(" ({})", text::strings_join(t.notes, "; "));
        plan.rows.push_back(std::move(row));
    }

    // 7. Balance operations.
    std::map<std::pair<std::int64_t, std::string>, RecordedCash> cash_index;
    if (account_exists) CORVANE_TRY_ASSIGN(cash_index, load_cash_flow_index(db, account_id));
    for (std::size_t i = 0; i < s.cash_flows.size(); ++i) {
        const auto& c = s.cash_flows[i];
        ImportPlanRow row;
        row.kind = "cash_flow";
        row.index = i;
        row.row = c.location;
        row.ext_id = c.deal_id;
        row.amount = c.amount;
        row.close_ms = c.time_ms;
        row.cash_kind = c.kind;
        auto found = cash_index.find({c.deal_id, c.kind});
        if (found == cash_index.end()) {
            row.status = "cash_new";
            row.text = fmt::format("{}: kept apart from trading results", c.kind);
            ++counts.cash_new;
        } else {
            const bool amount_differs = std::fabs(found->second.amount - c.amount) > kMoneyTolerance;
            const bool time_differs = found->second.time_ms != c.time_ms;
            if (!amount_differs && !time_differs) {
                row.status = "cash_duplicate";
                row.text = fmt::format("{} #{} is already recorded", c.kind, c.deal_id);
                ++counts.cash_duplicates;
            } else {
                row.status = "cash_conflict";
                row.text = fmt::format("{} #{} is recorded with other figures: the recorded ones are kept until you decide",
                                       c.kind, c.deal_id);
                if (amount_differs)
                    row.diffs.push_back(FieldChange{"amount", import_field_label("amount"),
                                                    money_value(found->second.amount), money_value(c.amount)});
                if (time_differs)
                    row.diffs.push_back(
                        FieldChange{"time_ms", import_field_label("time_ms"), found->second.time_ms, c.time_ms});
                ++counts.cash_conflicts;
            }
        }
        plan.rows.push_back(std::move(row));
    }

    // 8. Rows the reader set aside or could not read.
    for (std::size_t i = 0; i < s.row_outcomes.size(); ++i) {
        const auto& o = s.row_outcomes[i];
        ImportPlanRow row;
        row.kind = "note";
        row.index = i;
        row.row = o.location;
        row.status = o.status;
        row.text = o.message;
        if (o.status == "rejected")
            ++counts.rejected;
        else
            ++counts.skipped;
        plan.rows.push_back(std::move(row));
    }

    // 9. Numbering.
    for (std::size_t i = 0; i < plan.rows.size(); ++i) plan.rows[i].n = static_cast<std::int64_t>(i + 1);

    // 10. Reconciliation.
    CORVANE_TRY_ASSIGN(plan.reconciliation, reconcile_statement(db, account_exists, account_id, ext_kind, s));

    // 11. Nothing new.
    plan.nothing_new = counts.new_trades == 0 && counts.reactivate == 0 && counts.enrich == 0 && counts.conflicts == 0 &&
                       counts.cash_new == 0 && counts.cash_conflicts == 0 && counts.legacy_match == 0 &&
                       counts.legacy_conflict == 0;

    // 12. Token.
    const std::string& login = plan.target ? plan.target->login : s.header.login;
    CORVANE_TRY(digest, journal_state_digest(db, platform, login,
                                             account_exists ? std::optional<std::int64_t>(account_id) : std::nullopt));
    plan.token = plan_token(source, s.parser, mapping, plan.target, *digest);

    // 13. Fixed sentences.
    plan.sessions_note = account_exists && account_has_offset(db, account_id) ? kSessionsKnown : kSessionsUnknown;
    plan.missing = {std::string(kMissingStop), std::string(kMissingWho), std::string(kMissingJournal)};
    for (const auto& t : s.trades)
        if (t.fee != 0) {
            plan.missing.emplace_back(kMissingFees);
            break;
        }
    return plan;
}

void write_plan_row(JsonWriter& w, const ImportPlanRow& r) {
    w.begin_object()
        .field("n", r.n)
        .field("row", r.row)
        .field("kind", r.kind)
        .field("status", r.status)
        .field("ext_id", r.ext_id)
        .field("trade_id", r.trade_id)
        .field("symbol", r.symbol)
        .field("side", r.side)
        .field("lots", r.lots)
        .field("open_ms", r.open_ms)
        .field("close_ms", r.close_ms)
        .field("net", r.net)
        .field("amount", r.amount)
        .field("cash_kind", r.cash_kind)
        .field("text", r.text);
    w.key("diffs").begin_array();
    for (const auto& d : r.diffs) write_field_change(w, d);
    w.end_array();
    w.key("fills").begin_array();
    for (const auto& f : r.fills) w.value(f.field);
    w.end_array();
    w.field("possible_match", r.possible_match).end_object();
}

void write_import_plan(JsonWriter& w, const ImportPlan& p, std::size_t row_limit) {
    const auto& h = p.header;
    w.begin_object()
        .field("token", p.token)
        .field("file_name", p.source.file_name)
        .field("fingerprint", p.source.fingerprint)
        .field("size", static_cast<std::uint64_t>(p.source.size))
        .field("format", p.format)
        .field("format_label", p.format_label)
        .field("parser", p.parser)
        .field("encoding", p.encoding)
        .field("decimal", p.decimal)
        .field("decimal_detected", p.decimal_detected)
        .field("separator", p.separator)
        .field("margin_mode", p.margin_mode);
    w.key("settings");
    write_statement_settings(w, p.source.settings);
    w.key("header")
        .begin_object()
        .field("platform", h.platform)
        .field("login", h.login)
        .field("server", h.server)
        .field("currency", h.currency)
        .field("company", h.company)
        .field("name", h.name)
        .field("kind", h.account_type)
        .field("margin_mode", h.margin_text)
        .field("generated", h.report_date)
        .end_object();
    w.key("proposal");
    write_account_proposal(w, p.proposal);
    w.key("mapping");
    write_import_mapping(w, p.mapping);
    w.key("target");
    write_import_target(w, p.target);
    w.field("currency", p.currency)
        .field("currency_note", p.currency_note)
        .field("time_note", p.time_note)
        .field("sessions_note", p.sessions_note)
        .field("coverage_from_ms", p.coverage_from_ms)
        .field("coverage_to_ms", p.coverage_to_ms);
    w.key("sections_present").strings(p.sections_present);
    w.key("sections_missing").strings(p.sections_missing);
    w.key("limits").strings(p.limits);
    const auto& c = p.counts;
    w.key("counts")
        .begin_object()
        .field("trades", c.trades)
        .field("cash_flows", c.cash_flows)
        .field("new", c.new_trades)
        .field("duplicates", c.duplicates)
        .field("enrich", c.enrich)
        .field("conflicts", c.conflicts)
        .field("legacy_match", c.legacy_match)
        .field("legacy_conflict", c.legacy_conflict)
        .field("reactivate", c.reactivate)
        .field("possible_matches", c.possible_matches)
        .field("cash_new", c.cash_new)
        .field("cash_duplicates", c.cash_duplicates)
        .field("cash_conflicts", c.cash_conflicts)
        .field("skipped", c.skipped)
        .field("rejected", c.rejected)
        .end_object();
    w.key("rows").begin_array();
    for (std::size_t i = 0; i < p.rows.size() && i < row_limit; ++i) write_plan_row(w, p.rows[i]);
    w.end_array();
    w.field("rows_total", static_cast<std::uint64_t>(p.rows.size()));
    w.key("reconciliation");
    write_reconciliation(w, p.reconciliation);
    w.key("missing").strings(p.missing);
    w.key("blockers").strings(p.blockers);
    w.field("nothing_new", p.nothing_new).field("closing_balance", p.closing_balance).end_object();
}

std::string import_plan_json(const ImportPlan& plan, std::size_t row_limit) {
    JsonWriter w;
    write_import_plan(w, plan, row_limit);
    return w.take();
}

}  // namespace corvane::imports
