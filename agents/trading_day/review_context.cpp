#include "agents/trading_day/review_context.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "agents/records/strat_refs.hpp"
#include "agents/trading_day/plan_check.hpp"
#include "core/text/text.hpp"

namespace corvane::trading_day {
namespace {

bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
        c == 0xFEFF)
        return false;
    return true;
}

std::string optional_text(const std::optional<std::string>& s) {
    return s ? "Some(" + fingerprint_quote(*s) + ")" : "None";
}

}  // namespace

std::vector<DayOpenedEntry> day_opened_entries(const DayTradeInput& set, const DayContext& ctx) {
    std::vector<DayOpenedEntry> out;
    auto trades = [&](const std::vector<performance::TradeRow>& list) {
        for (const auto& t : list)
            if (ctx.start_ms <= t.open_ms && t.open_ms < ctx.end_ms)
                out.push_back({t.account_id, t.open_ms, t.symbol, t.id, t.ticket});
    };
    trades(set.closed);
    trades(set.carried);
    for (const auto& p : set.positions)
        if (p.in_day)
            out.push_back({std::nullopt, p.time_ms.value_or(0), p.symbol, p.ticket, p.ticket, false, p.time_ms.has_value()});
    std::stable_sort(out.begin(), out.end(), [](const DayOpenedEntry& a, const DayOpenedEntry& b) {
        return a.open_ms != b.open_ms ? a.open_ms < b.open_ms : a.key < b.key;
    });
    return out;
}

std::string fingerprint_quote(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = text::next_char(text, i);
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\0': out += "\\0"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            default:
                if (printable(c))
                    out.append(text.substr(start, i - start));
                else
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        }
    }
    out += '"';
    return out;
}

std::string fingerprint_line(const performance::TradeRow& t, const JournalMark& m, const journal::TradePlaybookLink* link) {
    std::string mistakes = "[";
    for (std::size_t i = 0; i < m.mistakes.size(); ++i) {
        if (i) mistakes += ", ";
        mistakes += fingerprint_quote(m.mistakes[i]);
    }
    mistakes += ']';
    const auto cents = static_cast<std::int64_t>(std::round(((t.profit + t.swap) + t.commission) * 100.0));
    std::string plan = m.plan_score ? fmt::format("Some({})", static_cast<unsigned>(*m.plan_score)) : "None";
    std::optional<std::string> answers;
    if (link)
        answers = fmt::format("{}:{}/{}/{}/{}", link->version_id, link->adherence.followed, link->adherence.missed,
                              link->adherence.na, link->adherence.unreviewed);
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", t.id, cents == 0 ? 0 : cents, t.open_ms, t.close_ms,
                       m.reviewed ? "true" : "false", optional_text(m.setup), mistakes, plan, optional_text(answers),
                       m.suggested);
}

DayReviewContext day_review_context(records::SharedDb& shared, const DayContext& ctx, const DayTradeInput& set) {
    DayReviewContext out;
    std::vector<std::int64_t> ids;
    for (const auto& t : set.closed) ids.push_back(t.id);
    out.marks = load_journal_marks(shared, ids);

    std::vector<const performance::TradeRow*> closed;
    for (const auto& t : set.closed) closed.push_back(&t);
    std::stable_sort(closed.begin(), closed.end(), [](auto* a, auto* b) { return a->id < b->id; });

    std::string text;
    const JournalMark empty;
    double net = 0;
    for (const auto* t : closed) {
        auto mark = out.marks.find(t->id);
        auto link = set.links.find(t->id);
        const journal::TradePlaybookLink* l = link == set.links.end() ? nullptr : &link->second;
        text += fingerprint_line(*t, mark == out.marks.end() ? empty : mark->second, l);
        text += '\n';
        net += t->profit + t->swap + t->commission;
        out.snapshot.tickets.push_back(t->id);
        if (mark != out.marks.end() && mark->second.reviewed) ++out.snapshot.journaled;
        if (l && l->adherence.total > 0 && l->adherence.unreviewed == 0) ++out.snapshot.playbook_complete;
    }

    const auto entries = day_opened_entries(set, ctx);
    for (const auto& e : entries)
        if (auto check = pretrade_check_for_ticket(shared, e.account_id, e.ticket)) out.checks[e.key] = std::move(*check);

    if (ctx.utc_start_ms && ctx.utc_end_ms)
        for (auto& m : list_moods_since(shared, *ctx.utc_start_ms))
            if (m.at_ms < *ctx.utc_end_ms) out.moods.push_back(std::move(m));

    text += "entries:[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(entries[i].key);
    }
    text += ']';
    out.fingerprint = records::sha256_hex(text);

    out.snapshot.trades = static_cast<std::uint32_t>(closed.size());
    out.snapshot.net = round_cents(net);
    out.snapshot.open_positions = static_cast<std::uint32_t>(set.positions.size());
    for (const auto& m : out.moods) out.snapshot.mood_ids.push_back(m.id);
    for (const auto& [key, check] : out.checks) out.snapshot.check_ids.push_back(check.id);
    return out;
}

std::string day_summary_failure_text(const llm::LlmError& e) {
    constexpr std::string_view s = "Nothing was changed; the day's figures and comparisons don't need the AI.";
    using K = llm::LlmError::Kind;
    switch (e.kind) {
        case K::Message: return fmt::format("No AI provider is ready ({}). Choose one in Settings \u2192 AI. {}", e.text, s);
        case K::RequestFailed: return fmt::format("{} couldn't answer: {}. {}", e.provider, e.text, s);
        case K::Declined: return fmt::format("The AI declined the request ({}). {}", e.text, s);
        case K::CutOff:
        case K::SearchLimit: return fmt::format("The AI's answer was cut off. {}", s);
        case K::BadFormat: return fmt::format("The AI's answer wasn't usable ({}). {}", e.text, s);
        case K::TimedOut:
            return fmt::format("The AI took longer than {} seconds and was stopped. {}",
                               std::chrono::duration_cast<std::chrono::seconds>(e.limit).count(), s);
    }
    return std::string(s);
}

}  // namespace corvane::trading_day
