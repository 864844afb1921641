#include "agents/journal/findings.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "agents/instruments/instruments.hpp"
#include "agents/journal/entries.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_rules/trades.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::journal {
namespace {

constexpr const char* kLog = "corvane_agents::journal";
constexpr std::int64_t kRevengeWindowMs = 1'800'000;
constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kLegacyAccount = 1;

using performance::TradeRow;

double round2(double v) { return std::round(v * 100.0) / 100.0; }
std::string signed2(double v) { return fmt::format("{:+.2f}", v); }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Every trailing "(...)" group removed, then white space.
std::string_view strip_codes(std::string_view s) {
    for (;;) {
        s = text::trim(s);
        if (s.empty() || s.back() != ')') return s;
        const auto open = s.rfind('(');
        if (open == std::string_view::npos) return s;
        s = s.substr(0, open);
    }
}

struct SetupKeywords {
    std::string_view setup;
    std::array<std::string_view, 6> words;
};
constexpr SetupKeywords kSetupKeywords[] = {
    {"breakout", {"breakout", "break out", "breaks out", "broke out", "breaks above", "breaks below"}},
    {"pullback in trend", {"pullback", "pull back", "retracement", "dip in the trend", "dip in an uptrend"}},
    {"range fade", {"range fade", "fade the range", "top of the range", "bottom of the range", "range-bound"}},
    {"reversal", {"reversal", "reverses", "exhaustion", "double top", "double bottom"}},
    {"news trade", {"news trade", "after the release", "on the release", "post-release"}},
    {"carry or swing", {"carry", "swing trade", "multi-week"}},
};

bool mentions(std::string_view text, const SetupKeywords& k) {
    for (auto w : k.words)
        if (!w.empty() && text.find(w) != std::string_view::npos) return true;
    return false;
}

std::string local_label(std::int64_t utc_ms, const std::string& zone) {
    if (zone.empty()) return format_local(utc_ms, "%a %H:%M");
    auto t = format_in_zone(utc_ms, zone, "%a %H:%M");
    return t ? *t : format_local(utc_ms, "%a %H:%M");
}

std::optional<std::int64_t> tag_id(records::SharedDb& shared, std::string_view kind, std::string_view name) {
    return find_journal_tag_id(shared, kind, name);
}

struct Suggestion {
    std::int64_t tag_id = 0;
    std::string origin;
    std::string note;
};

// One hold of the lock; the first failing statement ends the writes for the trade.
Status write_suggestions(sql::Db& db, std::int64_t trade_id, const std::optional<std::string>& reason,
                         const std::vector<Suggestion>& suggestions, bool stamp, std::int64_t now_ms) {
    CORVANE_TRY(made, ensure_journal_entry(db, trade_id, now_ms));
    if (reason) {
        CORVANE_TRY(filled, db.run("UPDATE journal_entries SET reason = ?2, updated_ms = ?3 WHERE trade_id = ?1 AND "
                                   "reviewed_ms IS NULL AND reason = ''",
                                   trade_id, *reason, now_ms));
    }
    for (const auto& s : suggestions) {
        CORVANE_TRY(added, db.run("INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin, note) "
                                  "VALUES (?1, ?2, 'suggested', ?3, ?4) ON CONFLICT (trade_id, tag_id) DO NOTHING",
                                  trade_id, s.tag_id, s.origin, s.note));
    }
    if (stamp) {
        CORVANE_TRY(stamped, db.run("UPDATE journal_entries SET detected_ms = ?2 WHERE trade_id = ?1", trade_id, now_ms));
    }
    return {};
}

void write_logged(records::SharedDb& shared, const TradeRow& trade, const std::optional<std::string>& reason,
                  const std::vector<Suggestion>& suggestions, bool stamp, std::int64_t now_ms) {
    Status written;
    {
        auto g = shared.lock();
        written = write_suggestions(g.db(), trade.id, reason, suggestions, stamp, now_ms);
    }
    if (!written)
        LOG_WARN(kLog, "review findings couldn't be saved for #{}: {}", trade.ticket, written.error().message);
}

std::vector<Suggestion> finding_suggestions(records::SharedDb& shared, const std::vector<Finding>& findings) {
    std::vector<Suggestion> out;
    for (const auto& f : findings)
        if (auto id = tag_id(shared, "mistake", f.label)) out.push_back({*id, "detector:" + f.key, f.message});
    return out;
}

void log_findings(const TradeRow& trade, const std::vector<Finding>& findings) {
    if (findings.empty()) return;
    std::string labels;
    for (const auto& f : findings) labels += (labels.empty() ? "" : ", ") + f.label;
    LOG_INFO(kLog, "#{} {} {}: {}", trade.ticket, trade.side, trade.symbol, labels);
}

}  // namespace

bool is_buy_side(std::string_view side) {
    side = text::trim(side);
    if (side.size() != 3) return false;
    return std::tolower(static_cast<unsigned char>(side[0])) == 'b' &&
           std::tolower(static_cast<unsigned char>(side[1])) == 'u' &&
           std::tolower(static_cast<unsigned char>(side[2])) == 'y';
}

std::vector<Finding> record_findings(const TradeRow& t, std::optional<double> first_stop, const FindingInputs& in) {
    std::vector<Finding> out;
    const bool usable = first_stop && *first_stop > 0;
    if (t.sl <= 0 && !usable)
        out.push_back({"The trade closed without a stop loss ever being recorded.", "no stop loss", "no_stop"});

    if (usable) {
        const double first = *first_stop;
        if (t.sl > 0) {
            const double tol = std::max(std::abs(t.open_price), 1.0) * 0.0000001;
            const bool further = is_buy_side(t.side) ? t.sl < first - tol : t.sl > first + tol;
            if (further)
                out.push_back({fmt::format("The stop ended further from the entry than the first one ({} → {}).",
                                           text::number_text(first), text::number_text(t.sl)),
                               "moved the stop further", "stop_moved"});
        } else {
            out.push_back({fmt::format("The first stop ({}) was removed before the close.", text::number_text(first)),
                           "moved the stop further", "stop_moved"});
        }
    }

    // Usual lots: the median (upper middle) of the earlier trades' lots.
    auto earlier_lots = [&](bool same_symbol) {
        std::vector<double> lots;
        for (const auto& r : in.recent)
            if (r.id != t.id && r.open_ms < t.open_ms && r.lots > 0 && (!same_symbol || r.symbol == t.symbol))
                lots.push_back(r.lots);
        std::sort(lots.begin(), lots.end());
        return lots;
    };
    std::optional<std::pair<double, std::string>> usual;
    if (auto same = earlier_lots(true); same.size() >= 5) {
        usual = {same[same.size() / 2], "on " + t.symbol};
    } else if (auto all = earlier_lots(false); all.size() >= 10) {
        usual = {all[all.size() / 2], "across your trades"};
    }
    if (usual && t.lots >= 2 * usual->first)
        out.push_back({fmt::format("{} lots against your usual {} {}.", text::number_text(t.lots),
                                   text::number_text(usual->first), usual->second),
                       "oversized", "oversized"});

    const TradeRow* loss = nullptr;
    for (const auto& r : in.recent) {
        if (r.id == t.id || r.net() >= 0 || r.close_ms > t.open_ms || t.open_ms - r.close_ms > kRevengeWindowMs) continue;
        if (!loss || r.close_ms >= loss->close_ms) loss = &r;
    }
    if (loss)
        out.push_back({fmt::format("Opened {} minute(s) after a losing trade on {} (#{}, {}).",
                                   (t.open_ms - loss->close_ms) / kMinuteMs, loss->symbol, loss->ticket,
                                   signed2(loss->net())),
                       "revenge trade", "revenge"});

    if (in.broker_offset_s) {
        const std::int64_t utc_open = t.open_ms - *in.broker_offset_s * 1000;
        const auto currencies = instruments::symbol_currencies(t.symbol);
        const calendar::CalendarEvent* nearest = nullptr;
        for (const auto& e : in.events) {
            if (std::find(currencies.begin(), currencies.end(), e.currency) == currencies.end()) continue;
            const std::int64_t d = std::llabs(e.at_ms - utc_open);
            if (d > kNewsWindowMs) continue;
            if (!nearest || d < std::llabs(nearest->at_ms - utc_open)) nearest = &e;
        }
        if (nearest) {
            const std::int64_t d = nearest->at_ms - utc_open;
            std::string timing = d >= kMinuteMs    ? fmt::format("{} minute(s) before", d / kMinuteMs)
                                 : d <= -kMinuteMs ? fmt::format("{} minute(s) after", -d / kMinuteMs)
                                                   : std::string("at the moment of");
            out.push_back({fmt::format("Opened {} {} ({}).", timing, nearest->title, nearest->currency),
                           "traded through news", "news"});
        }
        if (in.in_session && !in.in_session(utc_open))
            out.push_back({fmt::format("Opened {} local time, outside your trading sessions.", local_label(utc_open, in.zone)),
                           "outside my sessions", "sessions"});
    }
    return out;
}

std::vector<Finding> bar_findings(const TradeRow& t, std::optional<double> first_stop, std::optional<double> mfe_r) {
    std::optional<double> stop;
    if (first_stop && *first_stop > 0) stop = *first_stop;
    else if (t.sl > 0) stop = t.sl;
    if (!stop || !mfe_r) return {};
    const double dir = is_buy_side(t.side) ? 1.0 : -1.0;
    const double risk = dir * (t.open_price - *stop);
    if (!(risk > 0)) return {};
    const double result = round2(dir * (t.close_price - t.open_price) / risk);
    const double tol = std::max(std::abs(t.open_price) * 0.0002, 0.000000001);
    auto matches = [&](double a, double b) { return std::abs(a - b) <= tol; };
    const char* exit = t.tp > 0 && matches(t.close_price, t.tp)   ? "target"
                       : t.sl > 0 && matches(t.close_price, t.sl) ? "stop"
                                                                  : "hand";
    std::vector<Finding> out;
    if (std::string_view(exit) == "hand" && result > -1 && *mfe_r < 0.5)
        out.push_back({fmt::format("Closed by hand at {}R before the stop or target; the trade never moved more than "
                                   "{}R your way.",
                                   signed2(result), signed2(*mfe_r)),
                       "closed early", "closed_early"});
    if (t.tp > 0) {
        const double target = dir * (t.tp - t.open_price) / risk;
        if (target > 0 && *mfe_r >= target - 0.01 && result < target - 0.25)
            out.push_back({fmt::format("Price reached the target ({}R) but the trade closed at {}R.", signed2(round2(target)),
                                       signed2(result)),
                           "held too long", "held_past_target"});
    }
    return out;
}

std::optional<SetupGuess> guess_setup(const ProposalDecision& p) {
    if (starts_with(p.model, "rule: ")) {
        const std::string name(strip_codes(std::string_view(p.model).substr(6)));
        return SetupGuess{text::truncate_chars("rule: " + name, 40), std::string(strip_codes(p.model)), true};
    }
    if (starts_with(p.model, "trend desk")) return SetupGuess{"trend rule", "trend rule", false};
    std::string lower = p.rationale + " " + p.rule_note;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const SetupKeywords* found = nullptr;
    for (const auto& k : kSetupKeywords) {
        if (!mentions(lower, k)) continue;
        if (found) return std::nullopt;  // two setups named: no guess
        found = &k;
    }
    if (!found) return std::nullopt;
    return SetupGuess{std::string(found->setup), std::string(found->setup), false};
}

std::string setup_note(const SetupGuess& g) {
    if (!starts_with(g.label, "rule: ")) return fmt::format("The proposal read like a {}.", g.tag_name);
    std::string_view name = g.label;
    while (starts_with(name, "rule: ")) name.remove_prefix(6);
    return fmt::format("Your rule \"{}\" made this trade.", name);
}

std::string proposal_reason(std::string_view rationale, std::string_view invalidation) {
    std::string_view cut = rationale;
    int ends = 0;
    for (std::size_t i = 0; i < rationale.size(); ++i) {
        const char c = rationale[i];
        if (c != '.' && c != '!' && c != '?') continue;
        if (i + 1 < rationale.size() && !std::isspace(static_cast<unsigned char>(rationale[i + 1]))) continue;
        if (++ends == 2) {
            cut = rationale.substr(0, i + 1);
            break;
        }
    }
    std::string out(text::trim(cut));
    const auto wrong = text::trim(invalidation);
    if (!wrong.empty()) out = fmt::format("{} Wrong if: {}", out, wrong);
    return std::string(text::trim(out));
}

std::optional<double> first_recorded_stop(records::SharedDb& shared, const TradeRow& trade) {
    auto g = shared.lock();
    {
        auto lent = g->lease("SELECT CASE WHEN typeof(initial_sl) IN ('integer', 'real') THEN initial_sl END FROM "
                             "managed_trades WHERE ticket = ?1 AND (account_id IS NULL OR account_id = ?2) LIMIT 1");
        if (lent) {
            auto& st = lent->stmt();
            st.bind_all(trade.ticket, trade.account_id);
            auto row = st.step();
            if (row && *row && !st.is_null(0)) return st.real(0);
        }
    }
    return trade_rules::rule_trade_initial_stop(g.db(), trade.account_id, trade.ticket, trade.symbol, trade.side,
                                                trade.open_ms, trade.open_price);
}

void store_findings(records::SharedDb& shared, const TradeRow& trade, const std::vector<Finding>& findings,
                    std::int64_t now_ms) {
    write_logged(shared, trade, std::nullopt, finding_suggestions(shared, findings), false, now_ms);
}

void detect_trade_findings(records::SharedDb& shared, const DetectorSetup& setup, const std::vector<TradeRow>& trades) {
    if (trades.empty()) return;
    FindingInputs in;
    in.in_session = setup.in_session;
    in.zone = setup.zone;
    in.broker_offset_s = calendar::kv_broker_offset_s(shared);

    std::int64_t earliest = trades.front().open_ms, latest = trades.front().open_ms;
    for (const auto& t : trades) {
        earliest = std::min(earliest, t.open_ms);
        latest = std::max(latest, t.open_ms);
    }
    std::vector<std::int64_t> accounts{kLegacyAccount};
    if (trades.front().account_id != kLegacyAccount) accounts.push_back(trades.front().account_id);
    if (auto recent = performance::trades_in_accounts_since(shared, accounts, earliest - kRecentLookbackMs,
                                                            kRecentTradesMax))
        in.recent = std::move(*recent);
    if (in.broker_offset_s) {
        const std::int64_t shift = *in.broker_offset_s * 1000;
        if (auto events = calendar::calendar_events_between_checked(shared, earliest - shift - kNewsWindowMs,
                                                                    latest - shift + kNewsWindowMs + 1, "high"))
            in.events = std::move(*events);
    }

    for (const auto& t : trades) {
        const auto first = first_recorded_stop(shared, t);
        const auto proposal = proposal_for_trade(shared, t.account_id, t.ticket);
        const auto findings = record_findings(t, first, in);

        std::optional<std::string> reason;
        std::vector<Suggestion> suggestions;
        if (proposal) {
            reason = proposal_reason(proposal->rationale, proposal->invalidation);
            if (auto guess = guess_setup(*proposal)) {
                auto id = tag_id(shared, "setup", guess->tag_name);
                if (!id && guess->rule) {
                    if (auto made = save_journal_tag(shared, std::nullopt, "setup", guess->tag_name, false)) id = made->id;
                }
                if (id) suggestions.push_back({*id, "proposal", setup_note(*guess)});
            }
        }
        for (auto& s : finding_suggestions(shared, findings)) suggestions.push_back(std::move(s));
        write_logged(shared, t, reason, suggestions, true, setup.now_ms);
        log_findings(t, findings);
    }
}

}  // namespace corvane::journal
