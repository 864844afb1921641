#pragma once
// The bar download's view of the engine: whether the Expert Advisor is online and one BARS request
// (source "tools"), awaited on the calling thread.
#include <memory>

#include "agents/market/download.hpp"

namespace corvane::engine {
class Engine;
}

namespace corvane::commands {

market::MetaTraderLink metatrader_link(std::shared_ptr<engine::Engine> engine);

}  // namespace corvane::commands
