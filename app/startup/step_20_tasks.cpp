#include "app/news/news_wiring.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"

namespace corvane::app::startup {

// The background tasks whose bodies are built, in roster order ("news": price reactions and the
// automatic news refresh).
Status step_20_tasks(SetupContext& cx) {
    if (cx.state && cx.supervisor) start_news_task(cx.app, *cx.supervisor);
    return {};
}

}  // namespace corvane::app::startup
