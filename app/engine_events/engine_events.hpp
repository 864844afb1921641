#pragma once
// Engine events to the rest of the application: the reusable engine-event subscriber task and the
// handler of "Engine events to the screen", which sends each event to the windows as
// "engine-event".
#include <functional>
#include <memory>
#include <string>

#include "app/supervise/supervise.hpp"
#include "engine/events/events.hpp"

namespace corvane::app {

class App;

inline constexpr std::string_view kEngineEventsTaskName = "Engine events to the screen";

using EngineEventHandler = std::function<void(App& app, const engine::EngineEvent& event)>;

// One run of a subscriber: waits for events and hands each to the handler; a receiver that fell
// behind skips what it lost; a closed channel ends the run normally. Every run (restarts too)
// shares the same subscription, taken by the caller before the task starts.
TaskBody engine_event_task_run(App& app, std::shared_ptr<engine::EventReceiver> subscription,
                               EngineEventHandler handler);

// Starts one subscriber under the supervisor (restart base 5 s).
void spawn_engine_event_task(Supervisor& supervisor, App& app, std::string name,
                             engine::EventReceiver subscription, EngineEventHandler handler);

// The handler of "Engine events to the screen": the event's JSON under "engine-event" to every
// window and in-process listener.
void emit_engine_event(App& app, const engine::EngineEvent& event);

}  // namespace corvane::app
