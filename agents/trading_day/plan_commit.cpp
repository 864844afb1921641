#include "agents/trading_day/plan_commit.hpp"

#include <fmt/format.h>

#include "agents/records/savepoint.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trading_day/plan_check.hpp"
#include "agents/trading_day/playbook_version.hpp"
#include "agents/trading_day/radar_candidate.hpp"

namespace corvane::trading_day {

const char* plan_kind(std::uint32_t version) { return version == 1 ? "original" : "revision"; }

Result<std::vector<DayPlanVersion>> load_plan_versions(sql::Db& db, std::int64_t day_id) {
    CORVANE_TRY(st, db.prepare("SELECT id, version, content, committed_ms, after_trading, after_day_end FROM "
                               "trading_day_plans WHERE day_id = ?1 ORDER BY version"));
    st->bind(1, day_id);
    std::vector<DayPlanVersion> out;
    while (true) {
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        DayPlanVersion v;
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(version, records::row_get_i64(*st, 1));
        CORVANE_TRY(content, records::row_get_string(*st, 2));
        CORVANE_TRY(committed, records::row_get_i64(*st, 3));
        CORVANE_TRY(after, records::row_get_string(*st, 4));
        CORVANE_TRY(day_end, records::row_get_string(*st, 5));
        if (*version < 0 || *version > std::numeric_limits<std::uint32_t>::max())
            return fail(fmt::format("Integer {} out of range at index 1", *version));
        v.id = *id;
        v.version = static_cast<std::uint32_t>(*version);
        v.committed_ms = *committed;
        v.after_trading = std::move(*after);
        v.after_day_end = std::move(*day_end);
        auto plan = plan_content_from_json(*content);
        if (plan) v.content = std::move(*plan);
        out.push_back(std::move(v));
    }
    return out;
}

Result<PlanCommitOutcome> commit_day_plan(sql::Db& db, const AccountKey& key, const DayContext& ctx,
                                          const PlanInput& input, const std::string& after_trading,
                                          const std::string& after_day_end, PlanExpectation expect,
                                          std::int64_t now_ms) {
    if (auto day = check_plan_day(ctx); !day) return PlanCommitOutcome{PlanRefused{day.error().message}};

    for (const auto& entry : input.radar) {
        CORVANE_TRY(candidate, get_radar_candidate(db, entry.candidate_id));
        auto refuse = [](std::string_view message) {
            return PlanCommitOutcome{PlanRefused{fmt::format("INVALID: {}", message)}};
        };
        if (!*candidate) return refuse(kRadarMissing);
        if (entry.ref && *entry.ref != (*candidate)->ref) return refuse(kRadarMismatch);
        if ((*candidate)->research()) return refuse(kRadarResearch);
    }

    auto checked = check_plan_content(input);
    if (!checked) return PlanCommitOutcome{PlanRefused{checked.error().message}};

    CORVANE_TRY(day_id, ensure_trading_day_id(db, key, ctx, now_ms));
    CORVANE_TRY(versions, load_plan_versions(db, *day_id));
    const DayPlanVersion* latest = versions->empty() ? nullptr : &versions->back();

    switch (expect.kind) {
        case PlanExpectation::Kind::Any:
            break;
        case PlanExpectation::Kind::NoPlan:
            if (latest) return PlanCommitOutcome{PlanConflict{true, latest->version}};
            break;
        case PlanExpectation::Kind::Version:
            if (!latest) return PlanCommitOutcome{PlanConflict{false, 0}};
            if (latest->version != expect.version) return PlanCommitOutcome{PlanConflict{true, latest->version}};
            break;
    }

    PlanContent content;
    for (auto id : checked->playbook_version_ids) {
        CORVANE_TRY(version, get_playbook_version(db, id));
        if (!*version) return PlanCommitOutcome{PlanRefused{fmt::format("playbook version {} no longer exists", id)}};
        PlaybookRef ref;
        ref.version_id = id;
        ref.playbook_id = (*version)->playbook_id;
        ref.name = (*version)->name;
        ref.version = static_cast<std::uint32_t>((*version)->version);
        for (const auto& rule : (*version)->rules) ref.rules.push_back({rule.group, rule.text, rule.required});
        content.playbooks.push_back(std::move(ref));
    }
    content.symbols = std::move(checked->symbols);
    content.sessions = std::move(checked->sessions);
    content.intentions = std::move(checked->intentions);
    content.max_trades = checked->max_trades;
    content.max_loss = checked->max_loss;
    content.prompts = std::move(checked->prompts);
    content.radar = std::move(checked->radar);

    if (latest && latest->content == content) return PlanCommitOutcome{PlanCommitted{*day_id, latest->version, false}};
    if (latest && latest->version >= kMaxPlanVersions)
        return PlanCommitOutcome{PlanRefused{fmt::format("a day keeps up to {} plan versions", kMaxPlanVersions)}};
    const std::uint32_t number = latest ? latest->version + 1 : 1;

    // The version, its links and the touch as one unit: a version must never stand without the
    // links that keep its playbook versions from being edited in place.
    CORVANE_TRY(written, records::in_savepoint(db, [&]() -> Status {
        CORVANE_TRY(ins, db.run("INSERT INTO trading_day_plans (day_id, version, content, committed_ms, after_trading, "
                                "after_day_end) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                *day_id, static_cast<std::int64_t>(number), plan_content_to_json(content), now_ms,
                                after_trading, after_day_end));
        const std::int64_t plan_id = db.last_insert_rowid();
        for (const auto& ref : content.playbooks) {
            CORVANE_TRY(link, db.run("INSERT OR IGNORE INTO trading_day_plan_playbooks (plan_id, version_id) VALUES "
                                     "(?1, ?2)",
                                     plan_id, ref.version_id));
        }
        return touch_trading_day(db, *day_id, now_ms);
    }));
    return PlanCommitOutcome{PlanCommitted{*day_id, number, true}};
}

Result<PlanCommitOutcome> commit_day_plan_plain(sql::Db& db, const AccountKey& key, const DayContext& ctx,
                                                const PlanInput& input, const std::string& after_trading,
                                                const std::string& after_day_end, std::int64_t now_ms) {
    if (auto b = db.exec("SAVEPOINT day_plan_commit"); !b) return std::unexpected(b.error());
    auto r = commit_day_plan(db, key, ctx, input, after_trading, after_day_end, PlanExpectation::any(), now_ms);
    if (r && std::holds_alternative<PlanCommitted>(*r)) {
        if (auto c = db.exec("RELEASE day_plan_commit"); !c) {
            (void)db.exec("ROLLBACK TO day_plan_commit");
            (void)db.exec("RELEASE day_plan_commit");
            return std::unexpected(c.error());
        }
        return r;
    }
    (void)db.exec("ROLLBACK TO day_plan_commit");
    (void)db.exec("RELEASE day_plan_commit");
    return r;
}

std::string plan_commit_outcome_json(const PlanCommitOutcome& outcome) {
    JsonWriter w;
    w.begin_object();
    if (auto* c = std::get_if<PlanCommitted>(&outcome))
        w.field("outcome", "Committed").field("day_id", c->day_id).field("version", c->version).field("created", c->created);
    else if (auto* r = std::get_if<PlanRefused>(&outcome))
        w.field("outcome", "Refused").field("sentence", r->sentence);
    else if (auto* k = std::get_if<PlanConflict>(&outcome))
        w.field("outcome", "Conflict").field("plan_exists", k->plan_exists).field("current_version", k->current_version);
    w.end_object();
    return w.take();
}

}  // namespace corvane::trading_day
