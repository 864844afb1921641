#include "agents/journal/journal_trades.hpp"

#include <fmt/format.h>

#include "agents/journal/adherence.hpp"
#include "agents/records/attribution.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trading_day/day_reads.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"

namespace corvane::journal {

std::vector<trading_day::JournalTrade> load_journal_trades(records::SharedDb& shared,
                                                           std::vector<performance::TradeRow> rows) {
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const auto& r : rows) ids.push_back(r.id);
    auto marks = trading_day::load_journal_marks(shared, ids);
    auto playbooks = load_trade_playbook_links(shared, ids);
    records::TradeStrategyLinks links;
    {
        auto g = shared.lock();
        auto loaded = records::load_trade_strategy_links(g.db());
        if (loaded)
            links = std::move(*loaded);
        else
            log::write(log::Level::Warn, "corvane_agents::journal",
                       fmt::format("strategy links of {} trades couldn't be read, so they show as not recorded: {}",
                                   rows.size(), loaded.error().message));
    }
    std::vector<trading_day::JournalTrade> out;
    out.reserve(rows.size());
    for (auto& row : rows) {
        trading_day::JournalTrade jt;
        if (auto m = marks.find(row.id); m != marks.end()) {
            jt.journal = std::move(m->second);
            marks.erase(m);  // a repeated id gets its summary on the first occurrence only
        }
        if (auto p = playbooks.find(row.id); p != playbooks.end()) jt.playbook = p->second;
        jt.approach = records::trade_approach(links, row.id);
        jt.trade = std::move(row);
        out.push_back(std::move(jt));
    }
    return out;
}

void write_trade_row(JsonWriter& w, const trading_day::JournalTrade& t) {
    w.begin_object();
    performance::write_trade_row_fields(w, t.trade);
    w.key("journal");
    trading_day::write_journal_mark(w, t.journal);
    w.key("playbook");
    if (t.playbook)
        write_trade_playbook(w, *t.playbook);
    else
        w.null();
    w.key("approach");
    records::write_trade_approach(w, t.approach);
    w.end_object();
}

void write_trade_rows(JsonWriter& w, const std::vector<trading_day::JournalTrade>& trades) {
    w.begin_array();
    for (const auto& t : trades) write_trade_row(w, t);
    w.end_array();
}

}  // namespace corvane::journal
