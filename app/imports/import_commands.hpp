#pragma once
// The import-history and trade-record-check commands: the import batches with their conflicts and
// undo, and the identity checks with their decisions and undo.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/dispatch/dispatcher.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::imports_app {

struct ImportCommandsContext {
    std::shared_ptr<records::SharedDb> history_db;
    std::function<std::int64_t()> now_ms;
};

// import_batches, import_batch, import_conflicts, import_conflict_resolve, import_undo_preview,
// import_undo, identity_conflicts, identity_conflict_resolve, identity_conflict_undo.
void register_import_commands(dispatch::Dispatcher& d, ImportCommandsContext ctx);

}  // namespace corvane::imports_app
