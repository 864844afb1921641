#pragma once
// "agent-event": the one back-end event through which background AI work (morning brief, news
// refresh, weekly review, deep dive, research brief) tells the web UI how it goes. The payload is
// a compact object whose "type" comes first, then the kind's fields in their fixed order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::app {

class App;

struct AgentEvent {
    enum class Kind {
        BriefProgress,       // message
        BriefDone,           // id
        BriefFailed,         // error
        NewsUpdated,         // new_items, error (null when none)
        NewsAlert,           // item_id, title, summary, symbols
        ReviewProgress,      // message
        ReviewDone,          // id
        ReviewFailed,        // error
        DeepDiveProgress,    // message
        DeepDiveDone,        // id
        DeepDiveFailed,      // error
        ResearchBriefDone,   // id, text
        ResearchBriefFailed  // error
    };
    Kind kind = Kind::BriefProgress;
    std::string message;
    std::int64_t id = 0;
    std::optional<std::string> error;
    std::uint64_t new_items = 0;
    std::int64_t item_id = 0;
    std::string title;
    std::string summary;
    std::vector<std::string> symbols;
    std::string text;

    static AgentEvent news_updated(std::uint64_t new_items, std::optional<std::string> error);
    static AgentEvent news_alert(std::int64_t item_id, std::string title, std::string summary,
                                 std::vector<std::string> symbols);
};

// "brief_progress", "news_alert", ...
std::string_view agent_event_type(AgentEvent::Kind kind);
std::string agent_event_json(const AgentEvent& event);

// Sends the event to every window as "agent-event". Emitters drop the error: a lost event never
// changes the work that sent it.
Status emit_agent_event(const App& app, const AgentEvent& event);

}  // namespace corvane::app
