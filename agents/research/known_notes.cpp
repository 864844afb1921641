#include "agents/research/known_notes.hpp"

#include <fmt/format.h>

#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::research {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a closing known_notes tag starts at `at` (which holds "<").
bool closing_tag_at(std::string_view s, std::size_t at) {
    std::size_t i = at + 1;
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size() || s[i] != '/') return false;
    ++i;
    while (i < s.size() && blank(s[i])) ++i;
    constexpr std::string_view kName = "known_notes";
    if (s.size() - i < kName.size()) return false;
    for (std::size_t k = 0; k < kName.size(); ++k)
        if (lower(s[i + k]) != kName[k]) return false;
    return true;
}

}  // namespace

std::optional<records::BriefResearchRow> recent_brief_research(records::SharedDb& db, std::int64_t now_ms) {
    auto rows = records::recent_brief_research(db, 5);
    if (!rows) return std::nullopt;
    for (auto& row : *rows)
        if (now_ms - row.research_ms <= 21'599'999) return std::move(row);
    return std::nullopt;
}

std::string local_time_text(std::int64_t ms) {
    if (!utc_in_calendar_range(ms)) return {};
    return format_local(ms, "%H:%M");
}

std::string inert_known_notes(std::string_view notes) {
    std::string out;
    out.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i] == '<' && closing_tag_at(notes, i)) out += "&lt;";
        else out += notes[i];
    }
    return out;
}

std::string known_notes_block(const records::BriefResearchRow& research, std::string_view topic) {
    return fmt::format(
        "<known_notes from=\"the morning brief's research at {}\">\n{}\n</known_notes>\nThe desk already has these "
        "notes from this morning's research: treat them as known and don't search for what they already answer. "
        "Search only for what is new since then or specific to {}.",
        local_time_text(research.research_ms), inert_known_notes(text::trim(research.research)), topic);
}

}  // namespace corvane::research
