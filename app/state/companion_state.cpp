#include "app/state/companion_state.hpp"

#include "app/state/app.hpp"

namespace corvane::app {

std::shared_ptr<CompanionState> try_companion_state(const App& app) {
    return app.shell().try_state<CompanionState>();
}

}  // namespace corvane::app
