#include "agents/records_db/migrate.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "agents/records/baselines.hpp"
#include "agents/records/identity.hpp"
#include "agents/records/strat_entries.hpp"
#include "agents/records_db/schema_steps.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::records {

namespace {

// Work in code that this build does not hold yet: the step refuses databases with rows it would
// have to convert, naming the missing work, and passes on databases without such rows.
struct PendingWork {
    int step;
    std::string_view rows_query;  // counts the rows the work would change
    std::string_view sentence;
};

Status refuse_when_rows(sql::Db& db, std::string_view count_sql, std::string_view sentence) {
    auto n = db.query_int(count_sql);
    if (!n) return std::unexpected(n.error());
    if (n->value_or(0) > 0) return fail(std::string(sentence));
    return {};
}

constexpr std::string_view kRulesToVersion = "SELECT COUNT(*) FROM rules";
// The candidates of the identity review's two passes: a closing piece under two numbers, and a
// deal number that a statement import enriched.
constexpr std::string_view kTradesToReview =
    "SELECT (SELECT COUNT(*) FROM closed_trades x JOIN closed_trades y ON y.account_id = x.account_id "
    "        AND y.id <> x.id AND y.position_id = x.ext_id AND y.deal_id = y.ext_id "
    "        AND ABS(x.lots - y.lots) < 1e-9 AND x.close_ms = y.close_ms "
    "        WHERE x.ext_kind = 'mt5_close' AND y.ext_kind = 'mt5_close' "
    "          AND x.status = 'active' AND y.status = 'active') "
    "     + (SELECT COUNT(*) FROM closed_trades t WHERE t.status = 'active' AND t.deal_id IS NOT NULL "
    "        AND EXISTS (SELECT 1 FROM import_changes c WHERE c.trade_id = t.id AND c.kind = 'enrich' "
    "                    AND c.field = 'deal_id'))";
// Executed entry ideas to give entries, and entries whose closing pieces need linking.
constexpr std::string_view kIdeasToLink =
    "SELECT (SELECT COUNT(*) FROM proposals WHERE kind = 'open' AND status = 'executed') "
    "     + (SELECT COUNT(*) FROM strat_entries)";

Status after_batch(sql::Db& db, int step, const UpgradeHooks& hooks) {
    switch (step) {
        case 48:
            if (hooks.backfill_rule_versions)
                return hooks.backfill_rule_versions(db, std::max<std::int64_t>(hooks.now_ms ? hooks.now_ms() : now_ms(), 0));
            return refuse_when_rows(db, kRulesToVersion,
                                    "existing rules need their first rule versions, and this build cannot write them "
                                    "yet (the rule-version backfill is not built)");
        case 64:
            if (hooks.trade_identity_review)
                return hooks.trade_identity_review(db, hooks.now_ms ? hooks.now_ms() : now_ms());
            return refuse_when_rows(db, kTradesToReview,
                                    "closed trades need the trade identity review, and this build cannot run it yet "
                                    "(the identity review is not built)");
        case 66:
            if (hooks.backfill_strategy_entries)
                return hooks.backfill_strategy_entries(db, hooks.now_ms ? hooks.now_ms() : now_ms());
            return refuse_when_rows(db, kIdeasToLink,
                                    "executed trade ideas need their strategy entries, and this build cannot write "
                                    "them yet (the strategy-entry backfill is not built)");
        default:
            return {};
    }
}

// One schema step. In its own transaction, unless `own_tx` is false (the caller holds one).
Status run_step(sql::Db& db, int step, std::string_view batch, const UpgradeHooks& hooks, bool own_tx = true) {
    std::optional<sql::Transaction> tx;
    if (own_tx) {
        auto begun = sql::Transaction::begin(db);
        if (!begun) return std::unexpected(begun.error());
        tx.emplace(std::move(*begun));
    }
    StepChecks checks;
    if (auto r = checks_before_batch(db, step, checks); !r) return r;
    if (auto r = db.exec(batch); !r) return r;
    if (auto r = checks_after_batch(db, step, checks); !r) return r;
    if (auto r = after_batch(db, step, hooks); !r) return r;
    if (auto r = drop_after_check(db, step); !r) return r;
    if (auto r = db.set_user_version(step); !r) return r;
    return tx ? tx->commit() : Status{};
}

}  // namespace

int latest_schema_version() { return static_cast<int>(upgrade_batches().size()); }

UpgradeHooks default_upgrade_hooks() {
    UpgradeHooks hooks;
    hooks.backfill_rule_versions = backfill_rule_versions;
    hooks.trade_identity_review = trade_identity_review;
    hooks.backfill_strategy_entries = [](sql::Db& db, std::int64_t now) -> Status {
        auto counts = backfill_strategy_entries(db, now);
        if (!counts) return std::unexpected(counts.error());
        return {};
    };
    return hooks;
}

Status migrate_history_db(sql::Db& db, int current, const UpgradeHooks& hooks, int to) {
    auto batches = upgrade_batches();
    const int last = (to < 0 || to > static_cast<int>(batches.size())) ? static_cast<int>(batches.size()) : to;
    if (current == 0 && last > 0 && db.query_int("SELECT COUNT(*) FROM sqlite_schema").value_or(1).value_or(1) == 0) {
        // A new, empty file: the whole schema in one transaction (nothing to keep step by step, and
        // a failure leaves the empty file as it was). A file at version 0 that already holds
        // something goes step by step, so a failure names the version reached.
        auto tx = sql::Transaction::begin(db);
        if (!tx) return std::unexpected(tx.error());
        for (int step = 1; step <= last; ++step) {
            if (auto r = run_step(db, step, batches[static_cast<size_t>(step - 1)], hooks, false); !r) return r;
        }
        return tx->commit();
    }
    for (int step = current + 1; step <= last; ++step) {
        if (step < 1) continue;
        if (auto r = run_step(db, step, batches[static_cast<size_t>(step - 1)], hooks); !r) {
            rollback_if_open(db);
            return r;
        }
    }
    return {};
}

}  // namespace corvane::records
