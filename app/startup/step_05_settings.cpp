#include "app/settings/settings_file.hpp"
#include "app/startup/steps.hpp"
#include "core/time/clock.hpp"

namespace corvane::app::startup {

// 5: the settings, loaded once (salvage, corrections, a missing bridge key made, written back when
// changed). A failed write ends the start-up with its sentence.
Status step_05_settings(SetupContext& cx) {
    auto loaded = settings::load_settings(cx.data_dir, now_ms());
    if (!loaded) return std::unexpected(loaded.error());
    cx.settings = std::move(*loaded);
    return {};
}

}  // namespace corvane::app::startup
