#pragma once
// The research analyst's texts: the user message that hands it everything already known, each
// block fenced by a tag, and its system text. Outside text (feed items, earlier notes) stays fenced
// and marked untrusted; nothing here acts on an answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/brief/views.hpp"
#include "core/settings/sections.hpp"

namespace corvane::brief {

struct MacroRefresh {
    std::string currency;
    std::string reason;
};

struct KnownMacro {
    std::vector<MacroView> known;
    std::vector<MacroRefresh> refresh;
};

// A brief's stored research.
struct ResearchNotes {
    std::int64_t id = 0;
    std::string day;
    std::vector<std::string> symbols;
    std::string text;
    std::string sources;
    std::string research_src;
    std::int64_t research_ms = 0;
};

struct ResearchInput {
    std::vector<std::string> instruments;
    std::string feed_items;
    std::string calendar;
    KnownMacro known_macro;
    std::vector<std::string> moves;
    std::optional<ResearchNotes> notes;
    std::optional<std::string> retail_positioning;
};

// `zone` names the time zone of the notes' time ("" is the computer's own).
std::string research_user_text(const ResearchInput& input, std::string_view zone = {});
std::vector<std::string> macro_known_lines(const std::vector<MacroView>& views);
std::string research_reuse_note(std::int64_t research_ms, std::string_view zone = {});

// `now_utc_ms` with the trader's UTC offset in seconds; `calendar_known` leaves the researcher's
// calendar skill and the calendar section out.
std::string research_system_text(std::int64_t now_utc_ms, std::int64_t offset_s,
                                 const settings::AgentConfig& researcher, bool calendar_known);

}  // namespace corvane::brief
