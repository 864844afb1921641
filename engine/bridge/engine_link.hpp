#pragma once
// The bridge's view of the trading engine: poll, reply and refusal go to the engine's queue and
// connection cells.
#include <memory>

#include "engine/bridge/bridge_router.hpp"

namespace corvane::engine {
class Engine;
}

namespace corvane::bridge {

EngineLink engine_link(std::shared_ptr<engine::Engine> engine);

}  // namespace corvane::bridge
