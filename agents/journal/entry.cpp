#include "agents/journal/entry.hpp"

#include <algorithm>

#include "agents/records_db/shared_db.hpp"

namespace corvane::journal {

JournalEntry get_journal_entry(records::SharedDb& shared, std::int64_t trade_id) {
    JournalEntry e;
    e.trade_id = trade_id;
    {
        auto g = shared.lock();
        auto read = [&]() -> Status {
            CORVANE_TRY(st, g->prepare("SELECT reason, notes, plan_score, mood, reviewed_ms, updated_ms, mfe_r, mae_r FROM "
                                       "journal_entries WHERE trade_id = ?1"));
            st->bind(1, trade_id);
            CORVANE_TRY(row, st->step());
            if (!*row) return {};
            CORVANE_TRY(reason, records::row_get_string(*st, 0));
            CORVANE_TRY(notes, records::row_get_string(*st, 1));
            CORVANE_TRY(plan, records::row_get_opt_i64(*st, 2));
            CORVANE_TRY(mood, records::row_get_opt_string(*st, 3));
            CORVANE_TRY(reviewed, records::row_get_opt_i64(*st, 4));
            CORVANE_TRY(updated, records::row_get_opt_i64(*st, 5));
            CORVANE_TRY(mfe, records::row_get_opt_f64(*st, 6));
            CORVANE_TRY(mae, records::row_get_opt_f64(*st, 7));
            e.reason = std::move(*reason);
            e.notes = std::move(*notes);
            e.plan_score = *plan;
            e.mood = std::move(*mood);
            e.reviewed_ms = *reviewed;
            e.updated_ms = *updated;
            e.mfe_r = *mfe;
            e.mae_r = *mae;
            return {};
        }();
        if (!read) {
            JournalEntry empty;
            empty.trade_id = trade_id;
            e = std::move(empty);
        }
    }
    {
        auto g = shared.lock();
        std::vector<EntryTag> tags;
        auto read = [&]() -> Status {
            CORVANE_TRY(st, g->prepare("SELECT et.tag_id, t.kind, t.name, et.state, et.origin, et.note FROM journal_entry_tags "
                                       "et JOIN journal_tags t ON t.id = et.tag_id WHERE et.trade_id = ?1 ORDER BY t.kind, "
                                       "t.id"));
            st->bind(1, trade_id);
            for (;;) {
                CORVANE_TRY(more, st->step());
                if (!*more) return {};
                EntryTag t;
                CORVANE_TRY(id, records::row_get_i64(*st, 0));
                CORVANE_TRY(kind, records::row_get_string(*st, 1));
                CORVANE_TRY(name, records::row_get_string(*st, 2));
                CORVANE_TRY(state, records::row_get_string(*st, 3));
                CORVANE_TRY(origin, records::row_get_string(*st, 4));
                CORVANE_TRY(note, records::row_get_string(*st, 5));
                tags.push_back(EntryTag{*id, std::move(*kind), std::move(*name), std::move(*state), std::move(*origin),
                                        std::move(*note)});
            }
        }();
        if (read) e.tags = std::move(tags);
    }
    auto row = performance::query_trades(shared, sql::SqlText("t.id = ?1"), {trade_id, std::int64_t{1}});
    if (row && !row->empty()) e.proposal = proposal_for_trade(shared, row->front().account_id, row->front().ticket);
    else e.proposal = proposal_for_trade(shared, std::nullopt, trade_id);
    e.categories = trade_category_selections(shared, trade_id);
    return e;
}

std::optional<ProposalDecision> proposal_for_trade(records::SharedDb& shared, std::optional<std::int64_t> account_id,
                                                   std::int64_t ticket) {
    auto g = shared.lock();
    auto read = [&]() -> Result<std::optional<ProposalDecision>> {
        CORVANE_TRY(st, g->prepare(
                            "SELECT id, COALESCE(decided_by, ''), COALESCE(model, ''), rationale, COALESCE(invalidation, ''), "
                            "COALESCE(rule_note, ''), probability, probability_adjusted, hold_hours, quality FROM proposals "
                            "WHERE status = 'executed' AND kind = 'open' AND result LIKE ?1 AND (?2 IS NULL OR account_id IS "
                            "NULL OR account_id = ?2 OR account_id = ?3) ORDER BY account_id IS ?2 DESC, id DESC LIMIT 1"));
        st->bind(1, "ticket #" + std::to_string(ticket) + " %").bind(2, account_id).bind(3, std::int64_t{1});
        CORVANE_TRY(row, st->step());
        if (!*row) return std::optional<ProposalDecision>{};
        ProposalDecision p;
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(decided_by, records::row_get_string(*st, 1));
        CORVANE_TRY(model, records::row_get_string(*st, 2));
        CORVANE_TRY(rationale, records::row_get_string(*st, 3));
        CORVANE_TRY(invalidation, records::row_get_string(*st, 4));
        CORVANE_TRY(rule_note, records::row_get_string(*st, 5));
        CORVANE_TRY(probability, records::row_get_opt_f64(*st, 6));
        CORVANE_TRY(adjusted, records::row_get_opt_f64(*st, 7));
        CORVANE_TRY(hold, records::row_get_opt_i64(*st, 8));
        CORVANE_TRY(quality, records::row_get_opt_i64(*st, 9));
        p.id = *id;
        p.decided_by = std::move(*decided_by);
        p.model = std::move(*model);
        p.rationale = std::move(*rationale);
        p.invalidation = std::move(*invalidation);
        p.rule_note = std::move(*rule_note);
        p.probability = *probability;
        p.probability_adjusted = *adjusted;
        p.hold_hours = *hold;
        p.quality = *quality;
        return std::optional<ProposalDecision>{std::move(p)};
    }();
    if (!read) return std::nullopt;
    return std::move(*read);
}

accounts::ScopeCurrency trade_rows_currency(records::SharedDb& shared, const std::vector<performance::TradeRow>& trades) {
    std::vector<std::int64_t> ids;
    for (const auto& t : trades) ids.push_back(t.account_id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<accounts::ScopeAccountEntry> found;
    std::size_t pos = 0;
    while (auto next = accounts::next_scope_account(shared, ids, pos)) found.push_back(std::move(*next));
    return accounts::scope_currency_note(found);
}

std::string journal_entry_json(const JournalEntry& e) {
    JsonWriter w;
    w.begin_object()
        .field("trade_id", e.trade_id)
        .field("reason", e.reason)
        .field("notes", e.notes)
        .field("plan_score", e.plan_score)
        .field("mood", e.mood)
        .field("reviewed_ms", e.reviewed_ms)
        .field("updated_ms", e.updated_ms)
        .field("mfe_r", e.mfe_r)
        .field("mae_r", e.mae_r)
        .key("tags")
        .begin_array();
    for (const auto& t : e.tags)
        w.begin_object()
            .field("tag_id", t.tag_id)
            .field("kind", t.kind)
            .field("name", t.name)
            .field("state", t.state)
            .field("origin", t.origin)
            .field("note", t.note)
            .end_object();
    w.end_array().key("proposal");
    if (!e.proposal) {
        w.null();
    } else {
        const auto& p = *e.proposal;
        w.begin_object()
            .field("id", p.id)
            .field("decided_by", p.decided_by)
            .field("model", p.model)
            .field("rationale", p.rationale)
            .field("invalidation", p.invalidation)
            .field("rule_note", p.rule_note)
            .field("probability", p.probability)
            .field("probability_adjusted", p.probability_adjusted)
            .field("hold_hours", p.hold_hours)
            .field("quality", p.quality)
            .end_object();
    }
    w.key("categories").raw(category_selections_json(e.categories)).end_object();
    return w.take();
}

}  // namespace corvane::journal
