#include "agents/trend/entry_guard.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>  // compat.hpp holds Json values

#include "agents/instruments/instruments.hpp"
#include "agents/market/bars.hpp"
#include "agents/records/compat.hpp"
#include "core/text/text.hpp"
#include "core/time/local_day.hpp"

namespace corvane::trend {
namespace {

constexpr std::int64_t kDefaultBarSeconds = 86'400;
constexpr std::size_t kMarketPrefix = 6;

constexpr std::array<std::string_view, 35> kNewsWords = {
    "release", "releases", "decision", "decisions", "announcement", "statement", "blackout", "event", "events",
    "meeting", "minutes",  "speech",   "testimony", "conference",   "presser",   "cpi",      "nfp",   "payrolls",
    "payroll", "gdp",      "pmi",      "fomc",      "fed",          "ecb",       "boe",      "boj",   "rba",
    "rbnz",    "boc",      "snb",      "pboc",      "rate",         "rates",     "data",     "report"};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool same_market(const std::string& key, std::string_view other_symbol) {
    const std::string k = records::symbol_match_key(other_symbol);
    if (k.empty()) return false;
    if (k == key) return true;
    return k.size() >= kMarketPrefix && key.size() >= kMarketPrefix &&
           std::string_view(k).substr(0, kMarketPrefix) == std::string_view(key).substr(0, kMarketPrefix);
}

bool high_for(const calendar::CalendarEvent& e, const std::vector<std::string>& currencies) {
    return e.impact == "high" && std::find(currencies.begin(), currencies.end(), e.currency) != currencies.end();
}

struct Wait {
    std::int64_t until_ms = 0;
    std::string message;
};

}  // namespace

bool is_news_reason(std::string_view reason) {
    std::string word;
    auto check = [&] {
        const bool hit = !word.empty() && std::find(kNewsWords.begin(), kNewsWords.end(), word) != kNewsWords.end();
        word.clear();
        return hit;
    };
    for (char c : reason) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            word += c;
        else if (u >= 'A' && u <= 'Z')
            word += static_cast<char>(u - 'A' + 'a');
        else if (check())
            return true;
    }
    return check();
}

std::optional<std::string> trend_entry_wait(std::string_view symbol, std::string_view timeframe, std::int64_t now_ms,
                                            const TrendGuardContext& cx) {
    const std::string tf = text::to_upper_ascii(timeframe);
    const std::int64_t bar = market::timeframe_seconds(tf).value_or(kDefaultBarSeconds);
    const std::string key = records::symbol_match_key(symbol);
    const std::vector<std::string> currencies = instruments::symbol_currencies(symbol);
    auto label = [&](std::int64_t ms) { return local_time_label(ms, now_ms); };

    std::optional<Wait> answer;
    for (const DeskClose& c : cx.closes) {
        if (!same_market(key, c.symbol)) continue;
        std::int64_t next_bar_ms;
        if (cx.offset_known) {
            const std::int64_t t = floor_div(c.close_ms, 1000) + cx.offset_s;
            next_bar_ms = ((floor_div(t, bar) + 1) * bar - cx.offset_s) * 1000;
        } else {
            next_bar_ms = c.close_ms + bar * 1000;
        }
        Wait w{next_bar_ms,
               c.by_lead ? fmt::format("waiting: the lead closed {} at {}; next {} bar {}", symbol, label(c.close_ms), tf,
                                       label(next_bar_ms))
                         : fmt::format("waiting: a trend desk position on {} closed at {} (its stop, its target or by "
                                       "hand); next {} bar {}",
                                       symbol, label(c.close_ms), tf, label(next_bar_ms))};
        if (c.by_lead) {
            const bool news = is_news_reason(c.reason);
            const calendar::CalendarEvent* linked = nullptr;
            for (const auto& e : cx.events) {
                if (!high_for(e, currencies)) continue;
                if (!(c.close_ms < e.at_ms + kReleaseAfterMs) || e.at_ms - c.close_ms > kLeadCloseLookAheadMs) continue;
                if (!(c.close_ms >= e.at_ms - kReleaseLeadMs || news)) continue;
                if (!linked || e.at_ms < linked->at_ms) linked = &e;
            }
            if (linked && linked->at_ms + kReleaseAfterMs > next_bar_ms) {
                const std::int64_t end = linked->at_ms + kReleaseAfterMs;
                w = Wait{end, fmt::format("waiting: the lead closed {0} at {1} ahead of the {2} release at {3} ({4}); "
                                          "the desk opens nothing on {0} until {5}",
                                          symbol, label(c.close_ms), linked->currency, label(linked->at_ms),
                                          linked->title, label(end))};
            }
        }
        if (now_ms >= w.until_ms) continue;
        if (!answer || w.until_ms > answer->until_ms) answer = std::move(w);
    }
    if (answer) return std::move(answer->message);

    if (cx.events.empty() || currencies.empty()) return std::nullopt;
    const calendar::CalendarEvent* blackout = nullptr;
    for (const auto& e : cx.events) {
        if (!high_for(e, currencies)) continue;
        if (now_ms < e.at_ms - kReleaseLeadMs || now_ms >= e.at_ms + kReleaseAfterMs) continue;
        if (!blackout || e.at_ms < blackout->at_ms) blackout = &e;
    }
    if (!blackout) return std::nullopt;
    return fmt::format("waiting: high-impact {} release at {} ({}); the desk opens nothing on {} from {} h before until "
                       "{} min after ({})",
                       blackout->currency, label(blackout->at_ms), blackout->title, symbol, kReleaseLeadMs / 3'600'000,
                       kReleaseAfterMs / 60'000, label(blackout->at_ms + kReleaseAfterMs));
}

}  // namespace corvane::trend
