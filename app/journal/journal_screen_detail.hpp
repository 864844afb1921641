#pragma once
// Shared by the journal screen's command files.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "app/dispatch/dispatcher.hpp"
#include "app/journal/journal_commands.hpp"

namespace corvane::journal_app {

inline constexpr const char* kTradeMissing =
    "This trade can't be found in the journal; refresh the list and try again";

// An optional whole-number argument that must not be negative (the argument reader's refusal).
Result<std::optional<std::int64_t>> count_arg(const dispatch::Args& a, std::string_view key);

void register_journal_list_commands(dispatch::Dispatcher& d, std::shared_ptr<JournalScreenContext> cx);
void register_journal_image_commands(dispatch::Dispatcher& d, std::shared_ptr<JournalScreenContext> cx);

}  // namespace corvane::journal_app
