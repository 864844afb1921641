#include "agents/records_db/shared_db.hpp"
#include "app/app_log/app_log.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "core/json/json.hpp"

namespace corvane::app::startup {

// The in-app problem log's writer: stores what waited in the queue since the logging step, then
// every later row, each announced as "log-event". Started only when step 2 set logging up here,
// and only now that the state owns the records-database connection (nothing logged while it was
// being upgraded waits on it).
Status step_16_2_app_log_writer(SetupContext& cx) {
    if (!cx.logging_started || !cx.state) return {};
    auto db = cx.state->history_db;
    App* app = &cx.app;
    auto writer = std::make_shared<AppLogWriter>(
        *app_log_queue(),
        [db](std::span<const AppLogRow> rows) -> std::vector<std::int64_t> {
            if (!db) return std::vector<std::int64_t>(rows.size(), 0);
            auto guard = db->lock();
            return store_app_log_rows(guard.db(), rows);
        },
        [app](const std::string& payload, const AppLogRow&, std::int64_t) {
            if (auto value = parse_json(payload)) (void)app->shell().emit_event_text("log-event", payload, *value);
        });
    cx.app.on_exit([writer] { writer->stop(); });
    return {};
}

}  // namespace corvane::app::startup
