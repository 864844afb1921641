#pragma once
// `spread_profile`: the spread the trader's broker quoted for a symbol, by hour of the week, from
// the samples the application recorded.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/dispatch/dispatcher.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

// `now_ms` is the wall clock in production; tests pass their own. A null database registers nothing.
void register_spread_commands(dispatch::Dispatcher& dispatcher, std::shared_ptr<records::SharedDb> history_db,
                              std::function<std::int64_t()> now_ms = {});

}  // namespace corvane::commands
