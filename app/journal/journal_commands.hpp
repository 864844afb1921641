#pragma once
// The commands of the Journal and Playbooks screens: `journal_stats`, `journal_trades`,
// `journal_queue`, `journal_entry_get`, `journal_entry_save`, `journal_tags`, `journal_tag_save`;
// the pictures `journal_images`, `journal_image_add`, `journal_image_add_path`,
// `journal_image_data`, `journal_image_caption`, `journal_image_remove`; the CSV export
// `journal_export_csv`; and the playbook reads `playbook_list`, `playbook_get`,
// `playbook_version_get`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/dispatcher.hpp"
#include "core/result/result.hpp"

namespace corvane {
class Clock;
}
namespace corvane::records {
class SharedDb;
}
namespace corvane::journal {
struct SaveEntry;
}

namespace corvane::journal_app {

// A list's `limit` never builds more rows than this, whatever the page asks.
inline constexpr std::int64_t kListLimitMax = 100'000;

struct JournalScreenContext {
    std::shared_ptr<records::SharedDb> history_db;
    std::filesystem::path data_dir;
    // The computer's clock, ms.
    std::function<std::int64_t()> now_ms;
    // The settings' `trading_account`, copied under the settings lock.
    std::function<std::string()> trading_account;
    // The journal sync's last success and last error, each copied under its own lock.
    std::function<std::optional<std::int64_t>()> last_sync_ms;
    std::function<std::optional<std::string>()> last_sync_error;
    // Runs the review findings on one trade; failures are the findings' own business.
    std::function<void(std::int64_t trade_id)> detect_findings;
    // Records that a trade's review was saved (once per trade) and the workflow it used.
    std::function<void(std::int64_t trade_id)> review_saved;
    // Where exports go (created with its parents by the caller of the export) and how a written
    // file is shown; the folder's error is the system's text.
    std::function<Result<std::filesystem::path>()> export_folder;
    std::function<void(const std::filesystem::path&)> reveal;
};

// The `entry` argument of journal_entry_save: `ticket` (or `trade_id`, not both), texts, plan score
// 0-255 or null, mood, setup, mistakes, dismissals and categories; unknown members ignored. The
// error is the reader's bare sentence.
Result<journal::SaveEntry> read_save_entry(const Json& value);

// Records a saved review through the usage measurement: `trade_review_saved` (kind "journal", once
// per trade) and `workflow_used` (path "B"); a failure is one debug line.
std::function<void(std::int64_t)> review_saved_recorder(std::shared_ptr<records::SharedDb> db,
                                                        std::shared_ptr<const Clock> clock);

void register_journal_screen_commands(dispatch::Dispatcher& dispatcher, JournalScreenContext context);

}  // namespace corvane::journal_app
