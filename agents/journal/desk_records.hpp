#pragma once
// Small records and texts the desk, the morning brief and the trade manager share with the
// journal: the exit requests the trade manager sends, whether a desk proposal already carries an
// auto-mode note, the ideas auto mode refused and their summary lines, the research context of a
// quiet day, and the volumes of a trade's earlier trades.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/performance/trades.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

// One close (or partial close) the application sent, for the execution-quality measures.
struct ExitRequest {
    std::optional<std::int64_t> account_id;
    std::int64_t ticket = 0;
    std::string symbol;
    std::string side;  // "BUY" or "SELL"
    std::string kind;  // "close" or "partial"
    std::string source;
    double lots = 0;
    double requested = 0;  // the quoted price the close was sent at
    std::optional<double> point;
    std::int64_t quote_ms = 0;
    std::int64_t sent_ms = 0;
};

inline constexpr std::int64_t kExitQuoteWindowMs = 15000;

// Whether a request is worth recording: a positive ticket, finite positive lots and price, sent at
// most 15 s after its quote (and not before it), side and kind spelled exactly.
bool exit_request_is_valid(const ExitRequest& request);
// Writes the row of a valid request (symbol trimmed and upper-cased, a point of 0 or less as NULL);
// an invalid request writes nothing. A failed insert is logged, never returned.
void record_exit_request(records::SharedDb& shared, const ExitRequest& request);

// True when the proposal's auto-mode note is NULL or blank, when there is no such proposal, and
// when the read fails.
bool proposal_has_no_auto_note(records::SharedDb& shared, std::int64_t proposal_id);

struct RefusedIdea {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string kind;
    std::string symbol;  // trimmed, upper case
    std::string side;
    std::string reason;  // the short label of the auto-mode note
    bool operator==(const RefusedIdea&) const = default;
};
// The row reader of the desk's query over refused proposals: columns id, created_at, kind, symbol,
// side, auto_note (NULL reads as no note).
Result<RefusedIdea> refused_idea_row(const sql::Stmt& st);

struct RefusalGroup {
    std::string first;
    std::string second;
    std::uint64_t count = 0;
};
// "{first}: {second} (1 idea)" / "({n} ideas)", one line per group.
std::vector<std::string> refusal_lines(const std::vector<RefusalGroup>& groups);

// The brief's research context on a day without web research: the analysed news-feed text (or
// "(nothing relevant)") and the desk's stored research notes of notes_day.
std::string quiet_day_research_text(std::string_view feed_text, std::string_view notes_day, std::string_view notes_text);

// The lots (above 0, ascending) of the other trades opened before the trade; with same_symbol, only
// those of exactly its symbol.
std::vector<double> earlier_trade_lots(const std::vector<performance::TradeRow>& trades,
                                       const performance::TradeRow& trade, bool same_symbol);

}  // namespace corvane::journal
