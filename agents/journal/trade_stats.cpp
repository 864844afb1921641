#include "agents/journal/trade_stats.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "agents/journal/entry.hpp"
#include "agents/journal/journal_trades.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trading_day/day_reads.hpp"
#include "core/text/text.hpp"

namespace corvane::journal {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::size_t kSymbolKeyChars = 32;

// "tag:" then one optional sign and decimal digits, nothing else.
std::optional<std::int64_t> tag_word_id(std::string_view word) {
    if (!word.starts_with("tag:")) return std::nullopt;
    std::string_view s = word.substr(4);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A key as it may stand in a prompt: no control characters (C0, DEL, C1) or line and paragraph
// separators, at most 32 characters.
std::string prompt_key(std::string_view key) {
    std::string out;
    for (std::size_t i = 0; i < key.size();) {
        const char32_t c = text::next_char(key, i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) continue;
        text::append_utf8(out, c);
    }
    return text::truncate_chars(out, kSymbolKeyChars);
}

std::string signed2(double v) { return fmt::format("{:+.2f}", v); }

std::string breakdown_line(std::string_view title, const StatsBreakdown& groups, bool mixed, bool symbol_keys) {
    std::vector<std::string> parts;
    for (const auto& [key, g] : groups) {
        const std::string r_part = g.avg_r ? fmt::format(", {}R", signed2(*g.avg_r)) : std::string();
        const std::string shown = symbol_keys ? prompt_key(key) : key;
        if (mixed)
            parts.push_back(fmt::format("{} {} ({}W/{}L{})", shown, g.trades, g.wins, g.losses, r_part));
        else
            parts.push_back(fmt::format("{} {} ({}W/{}L, {}{})", shown, g.trades, g.wins, g.losses, signed2(g.net), r_part));
    }
    return fmt::format("  {}: {}", title, text::strings_join(parts, "; "));
}

}  // namespace

trade_filter::TradeFilter quick_filter(records::SharedDb& shared, std::string_view word) {
    trade_filter::TradeFilter f;
    if (word == "open") {
        f.journal = "not_journaled";
    } else if (word == "done") {
        f.journal = "journaled";
    } else if (word == "approach") {
        f.approach_not_recorded = true;
    } else if (auto id = tag_word_id(word)) {
        std::optional<std::string> kind;
        {
            auto g = shared.lock();
            auto read = g->query_text("SELECT kind FROM journal_tags WHERE id = ?1", *id);
            if (read) kind = *read;
        }
        if (kind == "mistake") f.mistakes.ids = {*id};
        else f.setups.ids = {*id};
    }
    return f;
}

std::vector<trading_day::JournalTrade> journal_trade_list(records::SharedDb& shared,
                                                          const trade_filter::TradeFilterContext& context,
                                                          std::int64_t days, std::size_t limit, std::string_view word) {
    if (limit == 0) return {};
    trade_filter::TradeFilter filter = quick_filter(shared, word);
    // The window's start, saturating instead of wrapping for any day count.
    const __int128 since = static_cast<__int128>(context.now_ms) - static_cast<__int128>(days) * kDayMs;
    filter.closed_since_ms = since < std::numeric_limits<std::int64_t>::min()
                                 ? std::numeric_limits<std::int64_t>::min()
                                 : static_cast<std::int64_t>(since);
    auto found = trade_filter::trade_filter_where(shared, filter, context);
    if (!found) return {};
    std::vector<performance::TradeRow> rows = std::move(found->trades);
    if (rows.size() > limit) rows.resize(limit);
    return load_journal_trades(shared, std::move(rows));
}

JournalStats build_journal_stats(records::SharedDb& shared, const std::optional<std::vector<std::int64_t>>& scope,
                                 std::int64_t since_ms, std::int32_t limit) {
    std::vector<performance::TradeRow> trades;
    if (scope) {
        auto r = performance::trades_in_accounts_since(shared, *scope, since_ms, limit);
        if (r) trades = std::move(*r);
    } else {
        static const sql::SqlText kSince("t.close_ms >= ?1 AND ");
        trades = performance::report_trades(shared, kSince + performance::active_trade(),
                                            {since_ms, std::int64_t{limit}});
    }
    std::vector<std::int64_t> ids;
    ids.reserve(trades.size());
    for (const auto& t : trades) ids.push_back(t.id);
    const auto marks = trading_day::load_journal_marks(shared, ids);
    JournalStats stats = journal_stats_impl(trades, since_ms, marks);
    if (trade_rows_currency(shared, trades).mixed) redact_mixed_currency_money(stats);
    return stats;
}

std::string closed_trades_text(const JournalStats& s, std::string_view label) {
    if (s.trades == 0) return fmt::format("Closed trades ({}): none.", label);
    const std::string win_rate = text::number_text(s.win_rate_pct.value_or(0));
    const std::string average =
        s.avg_r ? fmt::format(", average {}R over {} trades with a stop", signed2(*s.avg_r), s.trades_with_stop)
                : std::string();
    std::string head;
    if (s.mixed_currency) {
        head = fmt::format(
            "Closed trades ({}): {} ({} won, {} lost), win rate {}%{}. They are in more than one currency, so money "
            "isn't added up.",
            label, s.trades, s.wins, s.losses, win_rate, average);
    } else {
        const std::string flat = s.breakeven ? fmt::format(", {} flat", s.breakeven) : std::string();
        const std::string pf = s.profit_factor ? fmt::format("{:.2f}", *s.profit_factor) : std::string("n/a");
        std::string run;
        if (s.streak > 0) run = fmt::format("{} win(s) in a row", s.streak);
        else if (s.streak < 0) run = fmt::format("{} loss(es) in a row", -static_cast<std::int64_t>(s.streak));
        else run = "flat";
        head = fmt::format(
            "Closed trades ({}): {} ({} won, {} lost{}), win rate {}%, net {}, profit factor {}, expectancy {} per "
            "trade{}, max drawdown {:.2f}, run now {}.",
            label, s.trades, s.wins, s.losses, flat, win_rate, signed2(s.net), pf, signed2(s.expectancy.value_or(0)),
            average, s.max_drawdown, run);
    }
    return text::strings_join(std::vector<std::string>{head, breakdown_line("by symbol", s.by_symbol, s.mixed_currency, true),
                                                       breakdown_line("by who placed it", s.by_source, s.mixed_currency, false),
                                                       breakdown_line("by weekday", s.by_weekday, s.mixed_currency, false)},
                              "\n");
}

TradeSummary trade_summary(const std::vector<performance::TradeRow>& trades) {
    if (trades.empty()) return {};
    const JournalStats s = journal_stats_impl(trades, 0, {});
    TradeSummary out;
    out.win_rate = s.win_rate_pct;
    out.profit_factor = s.profit_factor;
    out.expectancy = s.expectancy;
    out.avg_r = s.avg_r;
    out.net = s.net;
    out.trades = s.trades;
    out.wins = s.wins;
    out.losses = s.losses;
    out.flat = s.breakeven;
    out.r_trades = s.trades_with_stop;
    return out;
}

}  // namespace corvane::journal
