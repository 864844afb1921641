#include "app/state/agent_event.hpp"

#include "app/state/app.hpp"
#include "core/json/json.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::app {

AgentEvent AgentEvent::news_updated(std::uint64_t new_items, std::optional<std::string> error) {
    AgentEvent e;
    e.kind = Kind::NewsUpdated;
    e.new_items = new_items;
    e.error = std::move(error);
    return e;
}

AgentEvent AgentEvent::news_alert(std::int64_t item_id, std::string title, std::string summary,
                                  std::vector<std::string> symbols) {
    AgentEvent e;
    e.kind = Kind::NewsAlert;
    e.item_id = item_id;
    e.title = std::move(title);
    e.summary = std::move(summary);
    e.symbols = std::move(symbols);
    return e;
}

std::string_view agent_event_type(AgentEvent::Kind kind) {
    using K = AgentEvent::Kind;
    switch (kind) {
    case K::BriefProgress: return "brief_progress";
    case K::BriefDone: return "brief_done";
    case K::BriefFailed: return "brief_failed";
    case K::NewsUpdated: return "news_updated";
    case K::NewsAlert: return "news_alert";
    case K::ReviewProgress: return "review_progress";
    case K::ReviewDone: return "review_done";
    case K::ReviewFailed: return "review_failed";
    case K::DeepDiveProgress: return "deep_dive_progress";
    case K::DeepDiveDone: return "deep_dive_done";
    case K::DeepDiveFailed: return "deep_dive_failed";
    case K::ResearchBriefDone: return "research_brief_done";
    case K::ResearchBriefFailed: return "research_brief_failed";
    }
    return "brief_progress";
}

std::string agent_event_json(const AgentEvent& e) {
    using K = AgentEvent::Kind;
    JsonWriter w;
    w.begin_object().field("type", agent_event_type(e.kind));
    switch (e.kind) {
    case K::BriefProgress:
    case K::ReviewProgress:
    case K::DeepDiveProgress: w.field("message", e.message); break;
    case K::BriefDone:
    case K::ReviewDone:
    case K::DeepDiveDone: w.field("id", static_cast<long long>(e.id)); break;
    case K::BriefFailed:
    case K::ReviewFailed:
    case K::DeepDiveFailed:
    case K::ResearchBriefFailed: w.field("error", e.error.value_or("")); break;
    case K::NewsUpdated:
        w.field("new_items", static_cast<unsigned long long>(e.new_items)).field("error", e.error);
        break;
    case K::NewsAlert:
        w.field("item_id", static_cast<long long>(e.item_id))
            .field("title", e.title)
            .field("summary", e.summary)
            .key("symbols")
            .strings(e.symbols);
        break;
    case K::ResearchBriefDone: w.field("id", static_cast<long long>(e.id)).field("text", e.text); break;
    }
    w.end_object();
    return w.take();
}

Status emit_agent_event(const App& app, const AgentEvent& event) {
    const std::string text = agent_event_json(event);
    auto value = parse_json(text);
    return app.shell().emit_event_text("agent-event", text, value ? *value : Json());
}

}  // namespace corvane::app
