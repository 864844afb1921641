#include "agents/trading_day/day_notes.hpp"

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "agents/trading_day/plan_check.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::trading_day {

Result<TradingDayView> trading_day_add_note_impl(records::SharedDb& shared, const AccountKey& account,
                                                 const DayContext& ctx, std::string_view phase, std::string_view text,
                                                 std::int64_t now_ms) {
    if (auto ok = check_plan_day(ctx); !ok) return std::unexpected(ok.error());
    if (phase != "prepare" && phase != "trade" && phase != "review")
        return fail("a note belongs to prepare, trade or review");
    const std::string cleaned = clean_user_text(text);
    if (cleaned.empty()) return fail("write the note first");
    if (text::char_count(cleaned) > kNoteMaxChars) return fail(fmt::format("a note is up to {} characters", kNoteMaxChars));

    std::int64_t day_id = 0;
    {
        auto g = shared.lock();
        sql::Db& db = g.db();
        auto written = sql::in_transaction(db, [&]() -> Result<std::int64_t> {
            CORVANE_TRY(id, ensure_trading_day_id(db, account, ctx, now_ms));
            CORVANE_TRY(count, db.query_int("SELECT COUNT(*) FROM trading_day_notes WHERE day_id = ?1", *id));
            if (count->value_or(0) >= kNotesPerDay) return fail(fmt::format("a day keeps up to {} notes", kNotesPerDay));
            CORVANE_TRY(inserted, db.run("INSERT INTO trading_day_notes (day_id, at_ms, phase, text) VALUES (?1, ?2, ?3, ?4)",
                                         *id, now_ms, std::string(phase), cleaned));
            CORVANE_TRY(touched, touch_trading_day(db, *id, now_ms));
            return *id;
        });
        if (!written) return std::unexpected(written.error());
        day_id = *written;
    }
    return load_trading_day(shared, day_id, ctx);
}

}  // namespace corvane::trading_day
