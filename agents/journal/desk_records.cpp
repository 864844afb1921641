#include "agents/journal/desk_records.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "agents/records/text_helpers.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::journal {
namespace {
constexpr std::string_view kTarget = "corvane_agents::journal";
}

bool exit_request_is_valid(const ExitRequest& r) {
    if (r.ticket <= 0) return false;
    if (!std::isfinite(r.lots) || r.lots <= 0 || !std::isfinite(r.requested) || r.requested <= 0) return false;
    // Compared by subtraction only once the order is known, so no difference can wrap.
    if (r.sent_ms < r.quote_ms) return false;
    if (static_cast<std::uint64_t>(r.sent_ms) - static_cast<std::uint64_t>(r.quote_ms) >
        static_cast<std::uint64_t>(kExitQuoteWindowMs))
        return false;
    if (r.side != "BUY" && r.side != "SELL") return false;
    return r.kind == "close" || r.kind == "partial";
}

void record_exit_request(records::SharedDb& shared, const ExitRequest& r) {
    if (!exit_request_is_valid(r)) return;
    auto g = shared.lock();
    auto write = [&]() -> Status {
        CORVANE_TRY(st, g->prepare("INSERT INTO exit_requests (account_id, ticket, symbol, side, kind, lots, requested, "
                                   "point, quote_ms, sent_ms, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"));
        st->bind(1, r.account_id).bind(2, r.ticket).bind(3, text::to_upper_ascii(text::trim(r.symbol)));
        st->bind(4, r.side).bind(5, r.kind).bind(6, r.lots).bind(7, r.requested);
        // A point of 0 or less is not a point.
        if (r.point && *r.point > 0) st->bind(8, *r.point);
        else st->bind(8, nullptr);
        st->bind(9, r.quote_ms).bind(10, r.sent_ms).bind(11, r.source);
        return st->run();
    };
    auto done = write();
    if (!done) LOG_WARN(kTarget, "the exit request of #{} couldn't be recorded: {}", r.ticket, done.error().message);
}

bool proposal_has_no_auto_note(records::SharedDb& shared, std::int64_t proposal_id) {
    auto g = shared.lock();
    auto note = g->query_text("SELECT auto_note FROM proposals WHERE id = ?1", proposal_id);
    if (!note || !*note) return true;
    return text::trim(**note).empty();
}

Result<RefusedIdea> refused_idea_row(const sql::Stmt& st) {
    CORVANE_TRY(id, records::row_get_i64(st, 0));
    CORVANE_TRY(created, records::row_get_i64(st, 1));
    CORVANE_TRY(kind, records::row_get_string(st, 2));
    CORVANE_TRY(symbol, records::row_get_string(st, 3));
    CORVANE_TRY(side, records::row_get_string(st, 4));
    CORVANE_TRY(note, records::row_get_opt_string(st, 5));
    return RefusedIdea{*id,
                       *created,
                       std::move(*kind),
                       text::to_upper_ascii(text::trim(*symbol)),
                       std::move(*side),
                       records::auto_note_label(note->value_or(std::string()))};
}

std::vector<std::string> refusal_lines(const std::vector<RefusalGroup>& groups) {
    std::vector<std::string> out;
    out.reserve(groups.size());
    for (const auto& g : groups)
        out.push_back(fmt::format("{}: {} ({})", g.first, g.second,
                                  g.count == 1 ? std::string("1 idea") : fmt::format("{} ideas", g.count)));
    return out;
}

std::string quiet_day_research_text(std::string_view feed_text, std::string_view notes_day, std::string_view notes_text) {
    const std::string_view feeds = text::trim(feed_text);
    return fmt::format(
        "(A quiet day: no web research today. These are the trader's analyzed news feeds and the desk's research notes "
        "from {}.)\n\nFrom the trader's news feeds (last 24 hours):\n{}\n\nThe desk's research notes from {} (not "
        "refreshed today):\n{}",
        notes_day, feeds.empty() ? std::string_view("(nothing relevant)") : feeds, notes_day, text::trim(notes_text));
}

std::vector<double> earlier_trade_lots(const std::vector<performance::TradeRow>& trades,
                                       const performance::TradeRow& trade, bool same_symbol) {
    std::vector<double> out;
    for (const auto& t : trades) {
        if (t.id == trade.id || t.open_ms >= trade.open_ms) continue;
        if (same_symbol && t.symbol != trade.symbol) continue;
        if (t.lots > 0) out.push_back(t.lots);
    }
    std::sort(out.begin(), out.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
    return out;
}

}  // namespace corvane::journal
