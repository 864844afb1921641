#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/crash/crash.hpp"
#include "app/startup/steps.hpp"
#include "core/log/log.hpp"

namespace corvane::app::startup {

// The records database "history.db" in the data folder: opened (copied first and upgraded when it
// is older than this release) and placed behind its mutex. A failure is fatal: it is logged, shown
// to the trader and ends the start-up. Nothing of the upgrade logs into the database it upgrades.
Status step_11_records(SetupContext& cx) {
    auto db = records::open_history_db(cx.data_dir / "history.db");
    if (!db) {
        LOG_ERROR("corvane_desktop_lib::setup", "{}", db.error().message);
        show_start_failure(cx.data_dir, db.error().message);
        return std::unexpected(db.error());
    }
    cx.history_db = std::make_shared<records::SharedDb>(std::move(*db));
    return {};
}

}  // namespace corvane::app::startup
