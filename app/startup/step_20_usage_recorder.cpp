#include "app/llm/usage_recorder.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"

namespace corvane::app::startup {

// The LLM layer's usage recorder, installed once the state is managed (after the background tasks
// that come before it in the roster).
Status step_20_usage_recorder(SetupContext& cx) {
    install_usage_recorder(cx.app);
    return {};
}

}  // namespace corvane::app::startup
