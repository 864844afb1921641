#pragma once
// Trade identity conflicts: where the broker numbers of closed trades do not settle which record is
// which trade, one `trade_identity_conflicts` row names the records, the numbers that prove the
// doubt and a snapshot of the records as found, and the trader decides. Open conflicts keep their
// trades out of automatic linking.
//
// Every operation runs on a connection the caller holds (inside the upgrade's transaction, or
// under the shared connection's lock).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

// The figures of one closing record as one source shows it.
struct IdentityFacts {
    std::int64_t ext_id = 0;
    std::optional<std::int64_t> position_id;
    std::optional<std::int64_t> deal_id;
    std::optional<std::string> pos_state;
    std::string symbol;
    std::string side;
    double lots = 0, open_price = 0, close_price = 0, sl = 0, tp = 0, profit = 0, swap = 0, commission = 0;
    std::int64_t open_ms = 0;
    std::int64_t close_ms = 0;
    std::string from;  // the trade's identity_src ("" when unset), or "import"
};

// One stored closed trade as a conflict shows it.
struct IdentityRow {
    std::int64_t trade_id = 0;
    std::string status;
    IdentityFacts facts;
    std::vector<std::string> work;  // journal work labels
};

// What a conflict's preview shows: the records, and the statement's and the twin's figures.
struct IdentityPreview {
    std::vector<IdentityRow> rows;
    std::optional<IdentityFacts> record;
    std::optional<IdentityFacts> twin;
};

// JSON forms, keys in declared order.
void write_identity_facts(JsonWriter& w, const IdentityFacts& f);
void write_identity_row(JsonWriter& w, const IdentityRow& r);
std::string identity_preview_json(const IdentityPreview& p);

Result<std::optional<IdentityRow>> identity_row_by_id(sql::Db& db, std::int64_t trade_id);
// The newest statement observation of the trade in a batch not undone (in `batch` when given).
Result<std::optional<IdentityFacts>> latest_import_observation(sql::Db& db, std::int64_t trade_id,
                                                               std::optional<std::int64_t> batch = std::nullopt);
struct DealEnrichment {
    std::int64_t batch_id = 0;
    std::int64_t deal_id = 0;
};
// The newest deal number a statement import set on the trade while its conflict is open or kept.
Result<std::optional<DealEnrichment>> import_deal_enrichment(sql::Db& db, std::int64_t trade_id);
// The trader's journal work on the trade, as labels in their fixed order.
Result<std::vector<std::string>> journal_work(sql::Db& db, std::int64_t trade_id);
Result<IdentityRow> with_journal_work(sql::Db& db, IdentityRow row);

// Writes a conflict once per (account, kind, trade ids); answers whether a row was written. A new
// conflict from a source other than "legacy_sync" retires the open legacy ones on the same trades.
// The row and the retiring are written together or not at all.
Result<bool> record_identity_conflict(sql::Db& db, std::int64_t account_id, std::string_view kind,
                                      const std::vector<std::int64_t>& trade_ids, const Json& evidence,
                                      const IdentityPreview& preview, std::int64_t created_ms);
// A stored trade list that does not read as whole numbers is left alone.
Status supersede_legacy_conflicts(sql::Db& db, std::int64_t account_id, const std::vector<std::int64_t>& trade_ids,
                                  const Json& resolution, std::int64_t at_ms);
// Every trade named by an open conflict. A conflict whose trade list does not read as whole numbers
// fails the read with a sentence naming that conflict.
Result<std::set<std::int64_t>> open_conflict_trade_ids(sql::Db& db);

// The identity review the upgrade runs after step 64: same closing piece under two numbers
// ("mt5_partial_dup"), and deal numbers taken from a disputed import ("import_deal_on_conflict").
Status trade_identity_review(sql::Db& db, std::int64_t now_ms);

}  // namespace corvane::records
