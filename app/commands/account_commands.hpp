#pragma once
// The commands of Settings → Trading accounts and of the reporting scope: the accounts overview,
// renaming, classifying and archiving an account, deciding a pending terminal, and reading and
// choosing which accounts the history screens cover.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/dispatch/dispatcher.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

struct AccountContext {
    std::shared_ptr<records::SharedDb> history_db;
    std::function<std::int64_t()> now_ms;
};

void register_account_commands(dispatch::Dispatcher& dispatcher, AccountContext context);

}  // namespace corvane::commands
