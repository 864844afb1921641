#pragma once
// Applying a previewed statement import in one transaction: the plan is rebuilt, its token compared
// with the previewed one, and then the account (new, or an alias of an existing one), the batch, the
// new trades, the observations, fills, conflicts, reactivations and earlier-history evidence of the
// trades already there, the balance operations, the account's currency and figures, and the batch's
// final counts and reconciliation are written. All of it or nothing.
#include <cstdint>
#include <functional>

#include "agents/imports/plan.hpp"
#include "agents/imports/summary.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::imports {

// The error code of a refusal (a changed preview, a blocker, a refused account choice), which the
// caller shows unchanged; any other error is the database's, shown as "Nothing was imported: {}".
inline constexpr std::string_view kImportRefused = "REFUSED";
inline constexpr std::string_view kPreviewChanged =
    "The journal, the account choice or the file changed since this preview, so nothing was imported: refresh the "
    "preview, check it, and import again.";

// Rows done and rows in all: called before rows 0, 500, 1000 ... and once at the end.
using ImportProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// On a connection the caller holds for the whole call. Every time written is now_ms.
Result<ImportResult> apply_import(sql::Db& db, const statement::ParsedStatement& parsed, const ImportMapping& mapping,
                                  const ImportSource& source, std::string_view token, std::int64_t now_ms,
                                  const ImportProgress& progress = {});

// Links the account's closing trades to its strategy entries under its own hold of the lock. A
// failure is logged ("closing pieces couldn't be linked: ...") and the import stands.
void link_closing_pieces(records::SharedDb& shared, std::int64_t account_id, std::int64_t now_ms);

}  // namespace corvane::imports
