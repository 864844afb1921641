#pragma once
// The commands that read stored briefs: `list_briefs` and `get_brief`.
#include <memory>

#include "app/dispatch/dispatcher.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

// Registers both commands on the records database; a null database registers nothing.
void register_brief_commands(dispatch::Dispatcher& dispatcher, std::shared_ptr<records::SharedDb> history_db);

}  // namespace corvane::commands
