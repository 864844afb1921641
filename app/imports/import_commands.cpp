#include "app/imports/import_commands.hpp"

#include <string>
#include <utility>

#include "agents/identity/conflicts.hpp"
#include "agents/identity/decisions.hpp"
#include "agents/imports/conflicts.hpp"
#include "agents/imports/history.hpp"
#include "agents/imports/undo.hpp"
#include "agents/journal/journal_trades.hpp"
#include "agents/performance/trades.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::imports_app {
namespace {

constexpr const char* kLog = "journal";

// The stored settings and summary of a batch, and its latest undo log entry.
struct BatchExtras {
    Json settings;
    Json reconciliation;
    std::optional<std::int64_t> undo_at_ms;
    std::string undo_summary;
    Json undo_detail;
};

Json json_or_null(const std::optional<std::string>& text) {
    if (!text) return Json(nullptr);
    auto v = parse_json(*text);
    return v ? std::move(*v) : Json(nullptr);
}

Result<BatchExtras> batch_extras(sql::Db& db, std::int64_t batch_id) {
    BatchExtras out;
    {
        CORVANE_TRY(lent, db.lease("SELECT settings, summary FROM import_batches WHERE id = ?1"));
        auto& st = lent->stmt();
        st.bind_all(batch_id);
        CORVANE_TRY(more, st.step());
        if (!*more) return fail(std::string(imports::kNoSuchImport));
        CORVANE_TRY(settings, records::row_get_opt_string(st, 0));
        CORVANE_TRY(summary, records::row_get_opt_string(st, 1));
        out.settings = json_or_null(*settings);
        out.reconciliation = json_or_null(*summary);
    }
    CORVANE_TRY(lent, db.lease("SELECT at_ms, summary, detail FROM import_undo_log WHERE batch_id = ?1 "
                               "ORDER BY id DESC LIMIT 1"));
    auto& st = lent->stmt();
    st.bind_all(batch_id);
    CORVANE_TRY(more, st.step());
    if (*more) {
        CORVANE_TRY(at, records::row_get_i64(st, 0));
        CORVANE_TRY(summary, records::row_get_string(st, 1));
        CORVANE_TRY(detail, records::row_get_opt_string(st, 2));
        out.undo_at_ms = *at;
        out.undo_summary = std::move(*summary);
        out.undo_detail = json_or_null(*detail);
    }
    return out;
}

Result<Json> import_batch_answer(records::SharedDb& shared, std::int64_t id) {
    imports::ImportBatch batch;
    BatchExtras extras;
    std::vector<imports::ImportConflict> conflicts;
    {
        auto g = shared.lock();
        CORVANE_TRY(found, imports::import_history(g.db(), imports::BatchSelection::ById, id));
        if (found->empty()) return fail(std::string(imports::kNoSuchImport));
        batch = std::move(found->front());
        CORVANE_TRY_ASSIGN(extras, batch_extras(g.db(), id));
        CORVANE_TRY_ASSIGN(conflicts, imports::batch_import_conflicts(g.db(), id));
    }
    CORVANE_TRY(withdrawn_rows,
                performance::query_trades(shared, sql::SqlText("t.status = 'withdrawn' AND t.withdrawn_batch = ?1"),
                                          {sql::SqlValue(id), sql::SqlValue(std::int64_t{-1})}));
    const auto withdrawn = journal::load_journal_trades(shared, std::move(*withdrawn_rows));
    JsonWriter w;
    w.begin_object().key("batch");
    imports::write_import_batch(w, batch);
    w.field("settings", extras.settings).field("reconciliation", extras.reconciliation).key("conflicts").begin_array();
    for (const auto& c : conflicts) imports::write_import_conflict(w, c);
    w.end_array().key("withdrawn");
    journal::write_trade_rows(w, withdrawn);
    w.key("undo");
    if (extras.undo_at_ms)
        w.begin_object()
            .field("at_ms", *extras.undo_at_ms)
            .field("summary", extras.undo_summary)
            .field("detail", extras.undo_detail)
            .end_object();
    else
        w.null();
    w.end_object();
    return shell::json_text_answer(w.take());
}

}  // namespace

void register_import_commands(dispatch::Dispatcher& d, ImportCommandsContext ctx) {
    if (!ctx.history_db) return;
    auto db = ctx.history_db;
    auto now = ctx.now_ms;

    d.register_handler("import_batches", [db](const dispatch::Args&) -> Result<Json> {
        auto g = db->lock();
        CORVANE_TRY(list, imports::import_history(g.db(), imports::BatchSelection::All));
        return shell::json_text_answer(imports::import_batch_list_json(*list));
    });
    d.register_handler("import_batch", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        return import_batch_answer(*db, *id);
    });
    d.register_handler("import_conflicts", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(batch, a.opt_i64("batchId"));
        CORVANE_TRY(all, a.opt_flag("all"));
        auto g = db->lock();
        CORVANE_TRY(list, imports::query_import_conflicts(g.db(), *batch, all->value_or(false)));
        JsonWriter w;
        w.begin_array();
        for (const auto& c : *list) imports::write_import_conflict(w, c);
        w.end_array();
        return shell::json_text_answer(w.take());
    });
    d.register_handler("import_conflict_resolve", [db, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(use_statement, a.flag("useStatement"));
        Result<imports::ImportConflict> decided = fail("the decision was not recorded");
        {
            auto g = db->lock();
            decided = imports::decide_import_conflict(g.db(), *id, *use_statement, now());
        }
        if (!decided) {
            // The decision is committed before it is read back: a failed read-back is not a refusal.
            if (decided.error().message == records::kNoRows) return fail("the decision was not recorded");
            return std::unexpected(decided.error());
        }
        log::write(log::Level::Info, kLog, imports::import_conflict_log_line(*decided));
        return shell::json_text_answer(imports::import_conflict_json(*decided));
    });
    d.register_handler("import_undo_preview", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(report, imports::import_undo_preview(*db, *id));
        return shell::json_text_answer(imports::undo_report_json(*report));
    });
    d.register_handler("import_undo", [db, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(report, imports::import_undo(*db, *id, now()));
        return shell::json_text_answer(imports::undo_report_json(*report));
    });

    d.register_handler("identity_conflicts", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(all, a.opt_flag("all"));
        CORVANE_TRY(list, identity::list_identity_conflicts(*db, all->value_or(false)));
        return shell::json_text_answer(identity::identity_conflict_list_json(*list));
    });
    d.register_handler("identity_conflict_resolve", [db, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(action, a.text("action"));
        CORVANE_TRY(keep, a.opt_i64("keep"));
        CORVANE_TRY(view, identity::resolve_identity_conflict(*db, *id, *action, *keep, now()));
        return shell::json_text_answer(identity::identity_conflict_view_json(*view));
    });
    d.register_handler("identity_conflict_undo", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(view, identity::undo_identity_decision(*db, *id));
        return shell::json_text_answer(identity::identity_conflict_view_json(*view));
    });
}

}  // namespace corvane::imports_app
