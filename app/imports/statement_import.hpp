#pragma once
// The statement import commands: the preview (read, parse, compare with the journal, keep as the
// one cached preview under its token), its cancellation while the file is read, the paging of its
// rows, and the commit of a confirmed preview.
//
// Locks: the cached-preview store, the running-preview registry and the records lock are never
// held together. The store is taken only to check, copy or replace the preview; the registry only
// to set, flag or clear its entry; the records lock only around the comparison and the import.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agents/imports/account_choice.hpp"
#include "agents/statement/statement.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane {
class Clock;
}
namespace corvane::dispatch {
class Dispatcher;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::imports {

inline constexpr std::uint64_t kStatementReadLimit = 52'428'800;
inline constexpr std::size_t kStatementBase64Limit = 69'905'072;
inline constexpr std::string_view kPreviewReplaced = "This preview has been replaced; refresh it.";
inline constexpr std::string_view kReadingCancelled = "Reading the file was cancelled; nothing was imported.";

// A statement file named by its full path: regular files only, at most the limit (a file that grows
// past it while it is read is refused the same way). Sentences: "give the file's full path",
// "I couldn't read {}: {}", "That isn't a file.", "That file is {:.1} MB; statements up to 50 MB are
// read. Save a shorter period from MetaTrader and import each part."
Result<std::string> read_statement_file(const std::string& path, std::uint64_t limit = kStatementReadLimit);
// The last component of the path when it is an ordinary name, else "statement".
std::string statement_file_name(const std::string& path);

struct ImportContext {
    std::shared_ptr<records::SharedDb> history_db;
    std::shared_ptr<Clock> clock;
    // Sends an event to every window: the payload's text (keys in their fixed order) and its value.
    std::function<void(std::string_view name, std::string_view text, const Json& value)> emit;
    // Called at every reading progress report before the cancel flag is looked at (tests hold the
    // reading here until they have cancelled it).
    std::function<void(std::string_view request_id)> reading_hook;
};

struct PreviewSource {
    enum class Kind { Path, Data, Again } kind = Kind::Again;
    std::string path;
    std::string name;
    std::string data_b64;
};

struct PreviewRequest {
    PreviewSource source;
    statement::StatementSettings settings;
    ImportMapping mapping;
    std::string request_id;
};

// The preview's JSON, or the sentence.
Result<std::string> import_preview(const ImportContext& ctx, PreviewRequest request);
// Sets the cancel flag of the running preview with that id: whether one was set.
bool import_cancel(std::string_view request_id);
// {"rows":[...],"total":N} over the cached preview's rows.
Result<std::string> import_preview_rows(std::string_view token, const std::vector<std::string>& statuses,
                                        std::uint64_t offset, std::uint64_t limit);
// The outcome's JSON, or the sentence.
Result<std::string> import_commit(const ImportContext& ctx, std::string_view token);

void register_statement_import_commands(dispatch::Dispatcher& dispatcher, ImportContext context);

}  // namespace corvane::imports
