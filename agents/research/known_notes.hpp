#pragma once
// The morning brief's web research handed to a later AI request as notes it must treat as known,
// so that it searches only for what is new.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/records/briefs.hpp"

namespace corvane::research {

// The morning brief's research to offer as known notes: of the five newest reusable research rows,
// the first under six hours old at `now_ms`; none when there is none or the read fails.
std::optional<records::BriefResearchRow> recent_brief_research(records::SharedDb& db, std::int64_t now_ms);

// The time of day in the computer's time zone, "%H:%M"; empty when out of range.
std::string local_time_text(std::int64_t ms);

// The notes with every closing known_notes tag made inert ("</known_notes>" in any letter case,
// blanks allowed around the slash: its "<" becomes "&lt;"), so text inside the notes cannot end
// the block early and pose as the request itself.
std::string inert_known_notes(std::string_view notes);

// Four lines: the opening tag naming the research time, the research text trimmed (with closing
// tags made inert), the closing tag, and the instruction to search only for what is new since
// then or specific to `topic`.
std::string known_notes_block(const records::BriefResearchRow& research, std::string_view topic);

}  // namespace corvane::research
