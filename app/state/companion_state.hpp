#pragma once
// The companion's in-memory state, kept in the shell's managed state beside the application state.
// Made by wire_companion_events with an empty runtime; absent until then.
#include <cstdint>
#include <memory>
#include <source_location>

#include "platform/sync/recovering_mutex.hpp"

namespace corvane::app {

class App;

namespace companion {

// The companion's runtime values. The windows read talk_open and shown_until_ms; the companion
// module adds its own.
struct Runtime {
    bool talk_open = false;            // the companion's talk is open
    std::int64_t shown_until_ms = 0;   // stays shown until then (wall clock) after it spoke
};

}  // namespace companion

struct CompanionState {
    sync::RecoveringMutex<companion::Runtime> runtime{"corvane_desktop_lib::companion::Runtime"};
};

// The companion state, or null before wire_companion_events manages it.
std::shared_ptr<CompanionState> try_companion_state(const App& app);

// Locks the runtime; a lock left poisoned by a panicking holder is taken over and reported once.
inline sync::RecoveringMutex<companion::Runtime>::Guard companion_runtime_lock(
    CompanionState& state, const std::source_location& where = std::source_location::current()) {
    return state.runtime.lock(where);
}

}  // namespace corvane::app
