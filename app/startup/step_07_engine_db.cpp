#include <fmt/format.h>

#include "app/crash/crash.hpp"
#include "app/startup/steps.hpp"
#include "core/log/log.hpp"
#include "engine/db/trading_db.hpp"

namespace corvane::app::startup {

// The engine database trading.db, created or upgraded. A failure ends the start-up with its alert:
// nothing has been sent to MetaTrader yet.
Status step_07_engine_db(SetupContext& cx) {
    auto db = engine::open_trading_db(cx.data_dir);
    if (db) {
        cx.engine_db = std::move(*db);
        return {};
    }
    std::string message = fmt::format(
        "The trading database (trading.db) couldn't be opened or upgraded: {}.\n\nIt holds the order "
        "audit log, today's loss tracking and your trading halts. Nothing was sent to MetaTrader, and "
        "an upgrade that failed changed nothing.\n\nWhat to do:\n1. Start the app again (a copy that "
        "was closing may still have held the file).\n2. Check that the disk has free space and that "
        "this folder can be written: {}\n3. If it still fails, rename trading.db in that folder (to "
        "trading.db.old, say) and start the app: it makes a new one. Your trades, journal and other "
        "records are in history.db and stay as they are; the order audit log, today's loss tracking "
        "and any loss halts start again, so check your risk limits (and halt trading if you need to) "
        "before trading. Keep the old file for support.",
        db.error().message, cx.data_dir.string());
    return start_failed(cx.data_dir, std::move(message));
}

}  // namespace corvane::app::startup
