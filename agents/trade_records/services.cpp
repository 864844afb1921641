#include "agents/trade_records/services.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::trade_records {
namespace {

constexpr std::string_view kTarget = "corvane_agents::trade_records";
constexpr std::int64_t kEarlierHistoryAccount = 1;
constexpr std::int64_t kSkipKeepMs = 34'560'000'000;  // 400 days
constexpr std::size_t kSkipSummaryChars = 400;

// Reads min..max ASCII digits at i; none when fewer are there.
std::optional<int> read_digits(std::string_view s, std::size_t& i, std::size_t min, std::size_t max) {
    std::size_t count = 0;
    int v = 0;
    while (i < s.size() && count < max && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i] - '0');
        ++i;
        ++count;
    }
    if (count < min) return std::nullopt;
    return v;
}

bool expect(std::string_view s, std::size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// round(x) halves away from zero.
double percent_1dp(double share) { return std::round(share * 1000) / 10; }
double percent_3dp(double mean) { return std::round(mean * 100 * 1000) / 1000; }

}  // namespace

std::optional<std::int64_t> parse_mt_time_ms(std::string_view text) {
    const std::string_view s = text::trim(text);
    std::size_t i = 0;
    CivilTime t;
    auto year = read_digits(s, i, 4, 4);
    if (!year || !expect(s, i, '.')) return std::nullopt;
    auto month = read_digits(s, i, 1, 2);
    if (!month || !expect(s, i, '.')) return std::nullopt;
    auto day = read_digits(s, i, 1, 2);
    if (!day || !expect(s, i, ' ')) return std::nullopt;
    auto hour = read_digits(s, i, 1, 2);
    if (!hour || !expect(s, i, ':')) return std::nullopt;
    auto minute = read_digits(s, i, 1, 2);
    if (!minute || !expect(s, i, ':')) return std::nullopt;
    auto second = read_digits(s, i, 1, 2);
    if (!second || i != s.size()) return std::nullopt;
    if (!is_valid_date(*year, *month, *day) || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    t.year = *year;
    t.month = *month;
    t.day = *day;
    t.hour = *hour;
    t.minute = *minute;
    t.second = *second;
    return utc_ms(t);
}

std::vector<performance::TradeRow> trades_closed_since(records::SharedDb& shared, std::optional<std::int64_t> account,
                                                       std::int64_t since_ms, std::uint32_t limit) {
    // SQLite's LIMIT takes any 64-bit count; the account form's reader takes a 32-bit one.
    const auto limit_i32 = static_cast<std::int32_t>(
        std::min<std::uint32_t>(limit, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));
    if (!account) {
        static const sql::SqlText kSince("t.close_ms >= ?1 AND ");
        return performance::report_trades(shared, kSince + performance::active_trade(),
                                          {since_ms, static_cast<std::int64_t>(limit)});
    }
    std::vector<std::int64_t> ids{kEarlierHistoryAccount};
    if (*account != kEarlierHistoryAccount) ids.push_back(*account);
    auto rows = performance::trades_in_accounts_since(shared, ids, since_ms, limit_i32);
    if (!rows) {
        log::write(log::Level::Warn, kTarget,
                   fmt::format("trades closed since a time couldn't be read: {}", rows.error().message));
        return {};
    }
    return std::move(*rows);
}

std::string_view outlook_label(double score) {
    if (score >= 0.5) return "strong bullish";
    if (score >= 0.2) return "bullish";
    if (score > -0.2) return "neutral";
    if (score > -0.5) return "bearish";
    return "strong bearish";
}

LabelTrackRecord label_track_record(std::span<const double> scores, std::span<const double> closes,
                                    std::string_view label, std::size_t horizon) {
    std::uint64_t base = 0, base_wins = 0, matches = 0, wins = 0;
    double base_sum = 0, sum = 0;
    std::size_t next_free = 0;
    const std::size_t count = std::min(scores.size(), closes.size());
    for (std::size_t k = 0; k < count; ++k) {
        const double s = scores[k];
        // k < closes.size(), so the distance to the end never wraps; k + horizon is never formed
        // before it is known to be below the length.
        if (!std::isfinite(s) || horizon >= closes.size() - k || !(closes[k] > 0)) continue;
        const double r = closes[k + horizon] / closes[k] - 1;
        ++base;
        if (r > 0) ++base_wins;
        base_sum += r;
        if (outlook_label(s) == label && k >= next_free) {
            ++matches;
            if (r > 0) ++wins;
            sum += r;
            next_free = k + horizon;
        }
    }
    LabelTrackRecord out;
    out.matches = matches;
    if (matches > 0) {
        out.hit_pct = percent_1dp(static_cast<double>(wins) / static_cast<double>(matches));
        out.mean_pct = percent_3dp(sum / static_cast<double>(matches));
    }
    if (base > 0) {
        out.base_hit_pct = percent_1dp(static_cast<double>(base_wins) / static_cast<double>(base));
        out.base_mean_pct = percent_3dp(base_sum / static_cast<double>(base));
    }
    return out;
}

Status record_desk_scan_skip(records::SharedDb& shared, std::string_view mode, std::string_view summary,
                             std::int64_t at_ms) {
    auto g = shared.lock();
    const std::string_view cut = text::prefix_chars(summary, kSkipSummaryChars);
    if (auto inserted = g->run("INSERT INTO desk_scan_skips (at_ms, mode, summary) VALUES (?1, ?2, ?3)", at_ms, mode,
                               cut);
        !inserted)
        return inserted;
    // Saturating: a caller's time near the 64-bit minimum removes nothing rather than wrapping.
    const std::int64_t oldest = at_ms < std::numeric_limits<std::int64_t>::min() + kSkipKeepMs
                                    ? std::numeric_limits<std::int64_t>::min()
                                    : at_ms - kSkipKeepMs;
    return g->run("DELETE FROM desk_scan_skips WHERE at_ms < ?1", oldest);
}

}  // namespace corvane::trade_records
