#pragma once
// Reads the day review relies on: the journal marks of many trades at once, the pre-trade
// checklist recorded for a ticket, and the trader's mood check-ins. None of them fails: a database
// error reads as nothing found (and is logged once per read).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/records/record_helpers.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::trading_day {

// A closed trade's journal in short.
struct JournalMark {
    std::optional<double> mfe_r;
    std::vector<std::string> mistakes;  // accepted non-setup tags, by tag id
    std::optional<std::string> setup;   // the accepted setup tag with the highest tag id
    std::optional<std::string> mood;
    std::uint32_t suggested = 0;
    std::optional<std::uint8_t> plan_score;
    bool reviewed = false;
    bool pending_reason = false;
    bool operator==(const JournalMark&) const = default;
};

// {"journaled","setup","mistakes","plan_score","mood","suggested","draft","mfe_r"}: journaled is
// `reviewed`, draft is `pending_reason`.
void write_journal_mark(JsonWriter& w, const JournalMark& mark);

inline constexpr std::size_t kMarkChunk = 500;

// Marks of the trades that have a journal entry or a tag, by trade id. Chunks of 500 ids, the lock
// taken for each chunk; the ids are bound as one JSON array. A failed chunk keeps what it read.
std::map<std::int64_t, JournalMark> load_journal_marks(records::SharedDb& shared,
                                                       const std::vector<std::int64_t>& trade_ids);

struct PretradeCheck {
    std::int64_t id = 0;
    std::int64_t at_ms = 0;
    std::int64_t ticket = 0;
    std::string symbol;
    std::string side;
    std::vector<records::CheckItem> items;
    std::optional<std::int64_t> account_id;
};

// A JSON array of items, each an object {"id","rule","state","detail"?} or an array of three or four
// texts; nothing after it.
Result<std::vector<records::CheckItem>> read_check_items(std::string_view text);

// One pretrade_checks row (id, at_ms, ticket, symbol, side, items, account_id); unreadable items
// give an empty list.
Result<PretradeCheck> pretrade_check_from_row(const sql::Stmt& st);

// {"id","at_ms","ticket","account_id","symbol","side","items":[{"id","rule","state","detail"}]}
void write_pretrade_check(JsonWriter& w, const PretradeCheck& check);
void write_check_items(JsonWriter& w, const std::vector<records::CheckItem>& items);

// The check of a ticket: with an account, that account's newest check, else the newest without an
// account; without one, the newest without an account, else the newest of any.
std::optional<PretradeCheck> pretrade_check_for_ticket(records::SharedDb& shared, std::optional<std::int64_t> account_id,
                                                       std::int64_t ticket);

struct MoodCheckIn {
    std::int64_t id = 0;
    std::int64_t at_ms = 0;
    std::string mood;
    std::string note;
    bool operator==(const MoodCheckIn&) const = default;
};

// {"id","at_ms","mood","note"}
void write_mood_check_in(JsonWriter& w, const MoodCheckIn& mood);

// Check-ins at or after since_ms, oldest first; empty when any row cannot be read.
std::vector<MoodCheckIn> list_moods_since(records::SharedDb& shared, std::int64_t since_ms);

}  // namespace corvane::trading_day
