#include "agents/journal/lookups.hpp"

#include <algorithm>

#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"

namespace corvane::journal {

std::vector<JournalTag> list_journal_tags(records::SharedDb& shared, bool include_archived) {
    auto g = shared.lock();
    std::vector<JournalTag> out;
    auto read = [&]() -> Status {
        CORVANE_TRY(st, g->prepare("SELECT id, kind, name, archived, builtin FROM journal_tags WHERE archived = 0 OR ?1 "
                                   "ORDER BY kind, builtin DESC, id"));
        st->bind(1, std::int64_t{include_archived ? 1 : 0});
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) return {};
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(kind, records::row_get_string(*st, 1));
            CORVANE_TRY(name, records::row_get_string(*st, 2));
            CORVANE_TRY(archived, records::row_get_i64(*st, 3));
            CORVANE_TRY(builtin, records::row_get_i64(*st, 4));
            out.push_back(JournalTag{*id, std::move(*kind), std::move(*name), *archived != 0, *builtin != 0});
        }
    }();
    if (!read) return {};
    return out;
}

Result<std::optional<std::int64_t>> latest_playbook_version_id(sql::Db& db, std::int64_t playbook_id) {
    return db.query_int("SELECT id FROM playbook_versions WHERE playbook_id = ?1 ORDER BY version DESC LIMIT 1",
                        playbook_id);
}

std::optional<Playbook> get_playbook(records::SharedDb& shared, std::int64_t playbook_id) {
    auto g = shared.lock();
    auto read = [&]() -> Result<std::optional<Playbook>> {
        Playbook p;
        p.id = playbook_id;
        {
            CORVANE_TRY(st, g->prepare("SELECT archived, example, created_ms, updated_ms FROM playbooks WHERE id = ?1"));
            st->bind(1, playbook_id);
            CORVANE_TRY(row, st->step());
            if (!*row) return std::optional<Playbook>{};
            CORVANE_TRY(archived, records::row_get_i64(*st, 0));
            // The column holds the example's key as text on this schema ('' for the trader's own).
            const std::string example = st->is_null(1) ? std::string() : st->text(1);
            CORVANE_TRY(created, records::row_get_i64(*st, 2));
            CORVANE_TRY(updated, records::row_get_i64(*st, 3));
            p.archived = *archived != 0;
            p.example = !example.empty() && example != "0";
            p.example_key = example;
            p.created_ms = *created;
            p.updated_ms = *updated;
        }
        CORVANE_TRY(latest, latest_playbook_version_id(g.db(), playbook_id));
        if (!*latest) return std::optional<Playbook>{};
        CORVANE_TRY(current, trading_day::get_playbook_version(g.db(), **latest));
        if (!*current) return std::optional<Playbook>{};
        p.current = std::move(**current);
        CORVANE_TRY(st, g->prepare("SELECT v.id, v.version, v.created_ms, (SELECT COUNT(*) FROM journal_trade_playbooks l "
                                   "WHERE l.version_id = v.id)\n"
                                   "                 FROM playbook_versions v WHERE v.playbook_id = ?1 ORDER BY v.version DESC"));
        st->bind(1, playbook_id);
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) break;
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(version, records::row_get_u32(*st, 1));
            CORVANE_TRY(created, records::row_get_i64(*st, 2));
            CORVANE_TRY(trades, records::row_get_u32(*st, 3));
            p.versions.push_back(PlaybookVersionSummary{*id, *version, *created, *trades});
            p.trades += *trades;
        }
        return std::optional<Playbook>{std::move(p)};
    }();
    if (!read) return std::nullopt;
    return std::move(*read);
}

std::optional<trading_day::PlaybookVersion> find_playbook_version(records::SharedDb& shared, std::int64_t version_id) {
    auto g = shared.lock();
    auto v = trading_day::get_playbook_version(g.db(), version_id);
    if (!v) return std::nullopt;
    return std::move(*v);
}

std::vector<StrategyTarget> list_strategy_targets(records::SharedDb& shared) {
    auto g = shared.lock();
    std::vector<StrategyTarget> out;
    auto read = [&]() -> Status {
        CORVANE_TRY(present,
                    g->query_int("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = 'strat_assertions')"));
        if (present->value_or(0) == 0) return {};
        CORVANE_TRY(st, g->prepare("SELECT r.id, r.kind, r.source_id, r.name_at_ref, r.version_label FROM strat_refs r\n"
                                   "                  WHERE r.id IN (SELECT captured_ref_id FROM strat_entries WHERE "
                                   "captured_ref_id IS NOT NULL UNION SELECT ref_id FROM strat_assertions WHERE ref_id IS "
                                   "NOT NULL)\n"
                                   "                  ORDER BY r.kind, r.source_id, r.created_ms DESC, r.id DESC"));
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) return {};
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(kind, records::row_get_string(*st, 1));
            CORVANE_TRY(source, records::row_get_string(*st, 2));
            CORVANE_TRY(name, records::row_get_string(*st, 3));
            CORVANE_TRY(label, records::row_get_string(*st, 4));
            std::string key = *kind + ":" + *source;
            auto it = std::find_if(out.begin(), out.end(), [&](const StrategyTarget& t) { return t.key == key; });
            if (it == out.end()) {
                out.push_back(StrategyTarget{key, *kind, std::move(*name), {}});
                it = out.end() - 1;
            }
            it->versions.emplace_back(*id, std::move(*label));
        }
    }();
    if (!read) return {};
    std::stable_sort(out.begin(), out.end(), [](const StrategyTarget& a, const StrategyTarget& b) {
        const std::string la = text::to_lower_unicode(a.name), lb = text::to_lower_unicode(b.name);
        return la != lb ? la < lb : a.key < b.key;
    });
    return out;
}

std::string format_amount_with_unit(double amount, std::string_view unit) {
    std::string out = text::number_fixed(amount, 2);
    if (!unit.empty()) {
        out += ' ';
        out += unit;
    }
    return out;
}

}  // namespace corvane::journal
