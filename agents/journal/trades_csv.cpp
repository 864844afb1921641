#include "agents/journal/trades_csv.hpp"

#include <cmath>
#include <map>

#include "agents/accounts/accounts.hpp"
#include "agents/records/record_helpers.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::journal {
namespace {

std::string number(double v) { return text::number_text(v); }

// The entry's reason and notes. Only these two of the journal entry go into the export, so they are
// read alone: the rest of the entry (tags, the opening proposal, categories) would be read and
// dropped for every journaled trade.
std::pair<std::string, std::string> reason_and_notes(records::SharedDb& shared, std::int64_t trade_id) {
    auto g = shared.lock();
    auto st = g->prepare("SELECT reason, notes FROM journal_entries WHERE trade_id = ?1");
    if (!st) return {};
    st->bind(1, trade_id);
    auto row = st->step();
    if (!row || !*row) return {};
    auto reason = records::row_get_string(*st, 0);
    auto notes = records::row_get_string(*st, 1);
    if (!reason || !notes) return {};
    return {std::move(*reason), std::move(*notes)};
}

}  // namespace

std::string attribution_text(const records::TradeApproach& link) {
    if (link.conflict) return "identity_check";
    if (!link.state.empty()) return link.state;
    return "not_recorded";
}

std::string utc_timestamp_text(std::int64_t ms) {
    if (!utc_in_calendar_range(ms)) return "";
    return format_utc(ms, "%Y-%m-%d %H:%M:%S");
}

std::string trades_csv(records::SharedDb& shared, const std::vector<trading_day::JournalTrade>& trades) {
    std::map<std::int64_t, accounts::TradingAccount> accounts_by_id;
    for (auto& a : accounts::list_trading_accounts(shared)) accounts_by_id.emplace(a.id, std::move(a));
    std::string out(kTradesCsvHeader);
    out += '\n';
    std::vector<std::string> cells;
    for (const auto& jt : trades) {
        const auto& t = jt.trade;
        std::pair<std::string, std::string> entry;
        if (jt.journal.reviewed || jt.journal.pending_reason) entry = reason_and_notes(shared, t.id);
        const accounts::TradingAccount* account = nullptr;
        if (auto it = accounts_by_id.find(t.account_id); it != accounts_by_id.end()) account = &it->second;
        const double net = std::round((t.profit + t.swap + t.commission) * 100.0) / 100.0;
        cells = {
            std::to_string(t.ticket),
            t.symbol,
            t.side,
            number(t.lots),
            utc_timestamp_text(t.open_ms),
            utc_timestamp_text(t.close_ms),
            number(t.open_price),
            number(t.close_price),
            t.sl > 0 ? number(t.sl) : "",
            t.tp > 0 ? number(t.tp) : "",
            number(t.profit),
            number(t.swap),
            number(t.commission),
            number(net),
            t.r ? number(*t.r) : "",
            jt.journal.mfe_r ? number(*jt.journal.mfe_r) : "",
            t.source,
            jt.journal.reviewed ? "yes" : "no",
            jt.journal.setup.value_or(""),
            text::strings_join(jt.journal.mistakes, "; "),
            jt.journal.plan_score ? std::to_string(*jt.journal.plan_score) : "",
            jt.journal.mood.value_or(""),
            entry.first,
            entry.second,
            jt.playbook ? jt.playbook->name : "",
            jt.playbook ? std::to_string(jt.playbook->version) : "",
            jt.playbook ? std::string(adherence_status_name(jt.playbook->adherence.status)) : "",
            account ? accounts::account_label(*account) : "",
            account ? account->platform : "",
            account ? account->server : "",
            account ? account->login : "",
            account ? account->currency : "",
            jt.approach.name.value_or(""),
            jt.approach.kind.value_or(""),
            jt.approach.version_label.value_or(""),
            attribution_text(jt.approach),
        };
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i) out += ',';
            out += records::csv_field(cells[i]);
        }
        out += '\n';
    }
    return out;
}

}  // namespace corvane::journal
