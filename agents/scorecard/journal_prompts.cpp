#include "agents/scorecard/journal_prompts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/performance/trades.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/scorecard/texts.hpp"
#include "agents/trading_day/day_reads.hpp"
#include "core/text/text.hpp"

namespace corvane::scorecard {

namespace {

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::string setup_text(const std::string& name, const JournalBucket& b) {
    return fmt::format("{} ({} trades, {}W/{}L, {}{})", one_line(name), b.trades, b.wins, b.losses, signed_fixed(b.net, 2),
                       b.avg_r ? fmt::format(", avg {}R", signed_fixed(*b.avg_r, 2)) : std::string());
}

std::string clean_sentence(const journal::JournalStats& s, const char* form) {
    if (s.clean_trades > 0 && s.clean_avg_r) return fmt::format(fmt::runtime(form), signed_fixed(*s.clean_avg_r, 2), s.clean_trades);
    return "";
}

}  // namespace

Result<journal::JournalStats> journal_stats_since(records::SharedDb& db, std::int64_t since_ms, std::int64_t limit) {
    CORVANE_TRY(trades, performance::query_trades(db, sql::SqlText("t.close_ms >= ?1 AND ") + performance::active_trade(),
                                                  {since_ms, limit}));
    std::vector<std::int64_t> ids;
    for (const auto& t : *trades) ids.push_back(t.id);
    const auto marks = trading_day::load_journal_marks(db, ids);
    return journal::journal_stats_impl(*trades, since_ms, marks);
}

std::string bucket_line(std::string_view name, const JournalBucket& b) {
    std::string r;
    if (b.avg_r)
        r = fmt::format(", average {}R ({}R in total)", signed_fixed(*b.avg_r, 2), signed_fixed(*b.avg_r * b.trades, 2));
    return fmt::format("{}: {} trade(s), {} won, net {}{}", one_line(name), b.trades, b.wins, signed_fixed(b.net, 2), r);
}

std::string trader_journal_context(const journal::JournalStats& s, std::string_view period) {
    if (s.journaled == 0) return "";
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Trader's journal ({}): {} of {} closed trades journaled.", period, s.journaled, s.trades));
    std::vector<std::pair<std::string, JournalBucket>> setups;
    for (const auto& [name, b] : s.by_setup)
        if (b.trades >= 5 && b.avg_r) setups.emplace_back(name, b);
    std::stable_sort(setups.begin(), setups.end(), [](const auto& a, const auto& b) { return *a.second.avg_r > *b.second.avg_r; });
    if (!setups.empty()) lines.push_back(fmt::format("  Best setup: {}.", setup_text(setups.front().first, setups.front().second)));
    if (setups.size() >= 2) lines.push_back(fmt::format("  Worst setup: {}.", setup_text(setups.back().first, setups.back().second)));

    std::vector<std::pair<std::string, JournalBucket>> mistakes;
    for (const auto& [name, b] : s.by_mistake)
        if (b.avg_r) mistakes.emplace_back(name, b);
    auto total = [](const JournalBucket& b) { return text::round_dp(*b.avg_r * b.trades, 2); };
    std::stable_sort(mistakes.begin(), mistakes.end(),
                     [&](const auto& a, const auto& b) { return total(a.second) < total(b.second); });
    if (!mistakes.empty()) {
        const auto& [name, b] = mistakes.front();
        lines.push_back(fmt::format("  Costliest mistake: {}: {} trades, {}R in total, avg {}R{}.", one_line(name), b.trades,
                                    signed_fixed(total(b), 2), signed_fixed(*b.avg_r, 2),
                                    clean_sentence(s, "; trades without any mistake averaged {}R over {}")));
    }
    auto followed = s.by_plan.find("followed the plan");
    auto ignored = s.by_plan.find("did not follow it");
    if (followed != s.by_plan.end() && ignored != s.by_plan.end() && followed->second.avg_r && ignored->second.avg_r)
        lines.push_back(fmt::format("  Plan followed: avg {}R over {} trades; not followed: avg {}R over {}.",
                                    signed_fixed(*followed->second.avg_r, 2), followed->second.trades,
                                    signed_fixed(*ignored->second.avg_r, 2), ignored->second.trades));
    const std::pair<const std::string, double>* left = nullptr;
    for (const auto& e : s.left_by_setup)
        if (e.second >= 0.25 && (!left || e.second > left->second)) left = &e;
    if (left)
        lines.push_back(fmt::format("  Left on the table: {} exits gave back {}R on average against the best open result.",
                                    one_line(left->first), fixed(left->second, 2)));
    lines.push_back("  These are the trader's own counts, not proof; under 20 trades a row is a hint.");
    return text::strings_join(lines, "\n");
}

std::optional<std::pair<std::string, JournalBucket>> find_named_bucket(std::string_view q,
                                                                       const journal::StatsBreakdown& buckets) {
    for (const auto& [name, b] : buckets) {
        const std::string lower = text::to_lower_unicode(name);
        if (contains(q, " " + lower + " ") || contains(q, " " + lower + "s ")) return std::pair{name, b};
        std::vector<std::string> words;
        std::string_view rest = lower;
        std::size_t i = 0;
        std::string cur;
        while (i <= rest.size()) {
            if (i == rest.size() || std::isspace(static_cast<unsigned char>(rest[i]))) {
                if (cur.size() >= 4) words.push_back(cur);
                cur.clear();
            } else {
                cur += rest[i];
            }
            ++i;
        }
        if (words.empty()) continue;
        bool all = true;
        for (const auto& w : words) all = all && contains(q, " " + w);
        if (all) return std::pair{name, b};
    }
    return std::nullopt;
}

bool mentions_any(std::string_view q, const std::vector<std::string>& phrases) {
    for (const auto& p : phrases) {
        if (contains(q, " " + p + " ")) return true;
        if (!p.empty() && p.back() == ' ' && contains(q, " " + p)) return true;
    }
    return false;
}

std::string journal_answer(records::SharedDb& db, std::string_view q, std::int64_t now_ms) {
    const std::int64_t since = std::max<std::int64_t>(now_ms, 0) - 7'776'000'000;
    auto got = journal_stats_since(db, since, 2000);
    const journal::JournalStats s = got ? std::move(*got) : journal::JournalStats{};
    if (s.journaled == 0) {
        if (s.trades > 0)
            return fmt::format("None of the last {} closed trades is journaled yet. Open one on the History page (Your "
                               "trades) and give it a setup and a plan score; then I can answer this.",
                               s.trades);
        return "No closed trades in the last 90 days, so there is nothing in the journal yet.";
    }
    if (auto m = find_named_bucket(q, s.by_mistake))
        return fmt::format("From your journal (90 days), {}.{}", bucket_line(m->first, m->second),
                           s.clean_avg_r ? fmt::format(" Trades without any mistake averaged {}R over {}.",
                                                       signed_fixed(*s.clean_avg_r, 2), s.clean_trades)
                                         : std::string());
    if (auto m = find_named_bucket(q, s.by_setup)) {
        auto left = s.left_by_setup.find(m->first);
        return fmt::format("From your journal (90 days), {}.{}", bucket_line(m->first, m->second),
                           left != s.left_by_setup.end()
                               ? fmt::format(" Exits left {}R on the table on average.", fixed(left->second, 2))
                               : std::string());
    }
    if (contains(q, " plan ")) {
        std::vector<std::string> parts;
        for (const char* name : {"followed the plan", "partly", "did not follow it"}) {
            auto it = s.by_plan.find(name);
            parts.push_back(it != s.by_plan.end() ? bucket_line(name, it->second) : fmt::format("{}: no trades", name));
        }
        return fmt::format("From your journal (90 days): {}; {}; {}.", parts[0], parts[1], parts[2]);
    }
    if (contains(q, " mistake") || contains(q, " cost")) {
        if (s.by_mistake.empty())
            return fmt::format("No confirmed mistakes on the {} journaled trades of the last 90 days.", s.journaled);
        std::vector<std::pair<std::string, JournalBucket>> list(s.by_mistake.begin(), s.by_mistake.end());
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second.net < b.second.net; });
        std::vector<std::string> lines;
        for (const auto& [name, b] : list) lines.push_back(bucket_line(name, b));
        return fmt::format("Your mistakes, costliest first (90 days): {}.{}", text::strings_join(lines, "; "),
                           s.clean_avg_r ? fmt::format(" Trades without any mistake averaged {}R over {}.",
                                                       signed_fixed(*s.clean_avg_r, 2), s.clean_trades)
                                         : std::string());
    }
    if (contains(q, " setup") || contains(q, " best") || contains(q, " worst")) {
        if (s.by_setup.empty())
            return fmt::format("No setups tagged yet on the {} journaled trades of the last 90 days.", s.journaled);
        std::vector<std::pair<std::string, JournalBucket>> list(s.by_setup.begin(), s.by_setup.end());
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            if (a.second.avg_r.has_value() != b.second.avg_r.has_value()) return a.second.avg_r.has_value();
            return a.second.avg_r && *a.second.avg_r > *b.second.avg_r;
        });
        std::vector<std::string> lines;
        for (const auto& [name, b] : list) lines.push_back(bucket_line(name, b));
        return fmt::format("Your setups, best first by average R (90 days): {}. Under 5 trades a row means little.",
                           text::strings_join(lines, "; "));
    }
    return trader_journal_context(s, "last 90 days");
}

}  // namespace corvane::scorecard
