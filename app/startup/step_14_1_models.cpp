#include "agents/market/record_helpers.hpp"
#include "app/startup/steps.hpp"

namespace corvane::app::startup {

// The embedding model's holder on the folder "models" of the data folder; nothing is loaded here.
Status step_14_1_models(SetupContext& cx) {
    cx.models = market::models_store(cx.data_dir);
    return {};
}

}  // namespace corvane::app::startup
