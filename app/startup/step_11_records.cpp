#include <fmt/format.h>

#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/crash/crash.hpp"
#include "app/startup/steps.hpp"

namespace corvane::app::startup {

// The records database "history.db" in the data folder: opened (copied first and upgraded when it
// is older than this release) and placed behind its mutex. A failure ends the start-up with its
// alert: nothing has been sent to MetaTrader yet. Nothing of the upgrade logs into the database it
// upgrades.
Status step_11_records(SetupContext& cx) {
    auto db = records::open_history_db(cx.data_dir / "history.db");
    if (!db) {
        return start_failed(
            cx.data_dir,
            fmt::format("The records database (history.db) couldn't be opened or upgraded: {}.\n\nIt holds your "
                        "trades, journal and other records. Nothing was sent to MetaTrader, and an upgrade that "
                        "failed changed nothing.\n\nWhat to do:\n1. Start the app again (a copy that was closing "
                        "may still have held the file).\n2. Check that the disk has free space and that this folder "
                        "can be written: {}\n3. If it still fails, keep history.db as it is (do not delete it) and "
                        "contact support with it.",
                        db.error().message, cx.data_dir.string()));
    }
    cx.history_db = std::make_shared<records::SharedDb>(std::move(*db));
    return {};
}

}  // namespace corvane::app::startup
