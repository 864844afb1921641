#pragma once
// Notes on a trading day: short texts the trader writes while preparing, trading and reviewing.
// Notes are only ever added; they are read back with the day view, oldest first.
#include <cstdint>
#include <string_view>

#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/day_rows.hpp"
#include "agents/trading_day/day_view.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trading_day {

inline constexpr std::size_t kNoteMaxChars = 2000;
inline constexpr std::int64_t kNotesPerDay = 500;

// Checks the day, the phase ("prepare", "trade" or "review", exactly) and the cleaned text (not empty,
// at most 2000 characters) before touching the database; then, under the lock and in one
// transaction, creates the day's row when missing, refuses a 501st note, inserts the note and moves
// the day's updated_ms forward. Answers the day view (read after the lock is released), a refusal
// sentence, or the database's own error text; a refusal or an error writes nothing.
Result<TradingDayView> trading_day_add_note_impl(records::SharedDb& shared, const AccountKey& account,
                                                 const DayContext& ctx, std::string_view phase, std::string_view text,
                                                 std::int64_t now_ms);

}  // namespace corvane::trading_day
