#include "app/journal/picture_command.hpp"

#include <fmt/format.h>

#include "agents/journal/entries.hpp"
#include "agents/journal/findings.hpp"
#include "agents/performance/trades.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_picture/picture.hpp"
#include "app/dispatch/args.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::journal {
namespace {

constexpr const char* kLog = "corvane_desktop_lib::journal";

// The first picture's excursion and bar findings, under one hold of the lock; the first failing
// statement ends the sequence without changing the answer.
Status store_first_picture(sql::Db& db, std::int64_t trade_id, const backtest::Excursion& ex,
                           const std::vector<std::pair<std::int64_t, Finding>>& suggestions, std::int64_t now_ms) {
    CORVANE_TRY(made, ensure_journal_entry(db, trade_id, now_ms));
    CORVANE_TRY(set, db.run("UPDATE journal_entries SET mfe_r = ?2, mae_r = ?3, picture_ms = ?4 WHERE trade_id = ?1",
                            trade_id, ex.mfe_r, ex.mae_r, now_ms));
    for (const auto& [tag, f] : suggestions) {
        CORVANE_TRY(added, db.run("INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin, note) "
                                  "VALUES (?1, ?2, 'suggested', ?3, ?4) ON CONFLICT (trade_id, tag_id) DO NOTHING",
                                  trade_id, tag, "detector:" + f.key, f.message));
    }
    return {};
}

}  // namespace

Result<std::string> journal_picture(const PictureContext& ctx, std::int64_t trade_id) {
    auto trade = performance::get_trade_row_any_status(*ctx.history_db, trade_id);
    if (!trade) return fail(std::string(kTradeNotInJournal));
    const auto first = first_recorded_stop(*ctx.history_db, *trade);
    const std::int64_t now = ctx.now_ms ? ctx.now_ms() : corvane::now_ms();
    CORVANE_TRY(picture, trade_picture::build_trade_picture(ctx.link, *ctx.history_db, *trade, first, now));

    if (picture->excursion) {
        bool taken = false;
        {
            auto g = ctx.history_db->lock();
            auto stored = g->query_int("SELECT 1 FROM journal_entries WHERE trade_id = ?1 AND picture_ms IS NOT NULL",
                                       trade_id);
            taken = stored && stored->has_value();
        }
        if (!taken) {
            const auto findings = bar_findings(*trade, first, picture->excursion->mfe_r);
            std::vector<std::pair<std::int64_t, Finding>> suggestions;
            for (const auto& f : findings)
                if (auto tag = find_journal_tag_id(*ctx.history_db, "mistake", f.label)) suggestions.emplace_back(*tag, f);
            {
                auto g = ctx.history_db->lock();
                (void)store_first_picture(g.db(), trade_id, *picture->excursion, suggestions, now);
            }
            if (!findings.empty()) {
                std::string labels;
                for (const auto& f : findings) labels += (labels.empty() ? "" : ", ") + f.label;
                LOG_INFO(kLog, "#{} from bars: {}", trade->ticket, labels);
            }
        }
    }
    return backtest::write_trade_picture_json(*picture);
}

void register_journal_picture(dispatch::Dispatcher& d, PictureContext context) {
    auto ctx = std::make_shared<const PictureContext>(std::move(context));
    d.register_handler("journal_picture", [ctx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(ticket, a.i64("ticket"));
        CORVANE_TRY(json, journal_picture(*ctx, *ticket));
        return shell::json_text_answer(*json);
    });
}

}  // namespace corvane::journal
