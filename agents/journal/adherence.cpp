#include "agents/journal/adherence.hpp"

#include <cmath>

#include <fmt/format.h>

#include "agents/journal/assignments.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"

namespace corvane::journal {
namespace {

constexpr std::string_view kTarget = "corvane_agents::journal";

// A ratio as a percentage with one decimal: ratio x 1000 rounded half away from zero, / 10.
double one_decimal_pct(std::uint32_t part, std::uint32_t whole) {
    return std::round(static_cast<double>(part) / static_cast<double>(whole) * 1000.0) / 10.0;
}

Status read_chunk(sql::Db& db, const std::string& list, std::map<std::int64_t, TradePlaybookLink>& out) {
    std::vector<TradePlaybookLink> links;
    {
        CORVANE_TRY(st, db.prepare(
                            "SELECT l.trade_id, l.account, l.version_id, l.assigned_ms, l.reviewed_ms, v.playbook_id, "
                            "v.version, v.name, p.archived,\n"
                            "(SELECT MAX(version) FROM playbook_versions WHERE playbook_id = v.playbook_id)\n"
                            "FROM journal_trade_playbooks l JOIN playbook_versions v ON v.id = l.version_id JOIN "
                            "playbooks p ON p.id = v.playbook_id\n"
                            "WHERE l.trade_id IN (" +
                            list + ")"));
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) break;
            TradePlaybookLink l;
            CORVANE_TRY(trade, records::row_get_i64(*st, 0));
            CORVANE_TRY(account, records::row_get_string(*st, 1));
            CORVANE_TRY(version_id, records::row_get_i64(*st, 2));
            CORVANE_TRY(assigned, records::row_get_i64(*st, 3));
            CORVANE_TRY(reviewed, records::row_get_opt_i64(*st, 4));
            CORVANE_TRY(playbook, records::row_get_i64(*st, 5));
            CORVANE_TRY(version, records::row_get_u32(*st, 6));
            CORVANE_TRY(name, records::row_get_string(*st, 7));
            CORVANE_TRY(archived, records::row_get_i64(*st, 8));
            CORVANE_TRY(latest, records::row_get_u32(*st, 9));
            l.trade_id = *trade;
            l.account = std::move(*account);
            l.version_id = *version_id;
            l.assigned_ms = *assigned;
            l.reviewed_ms = *reviewed;
            l.playbook_id = *playbook;
            l.version = *version;
            l.name = std::move(*name);
            l.playbook_archived = *archived != 0;
            l.latest_version = *latest;
            links.push_back(std::move(l));
        }
    }
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::string, std::string>> answers;
    {
        CORVANE_TRY(st, db.prepare("SELECT trade_id, rule_id, state, note FROM journal_rule_answers WHERE trade_id IN (" +
                                   list + ")"));
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) break;
            CORVANE_TRY(trade, records::row_get_i64(*st, 0));
            CORVANE_TRY(rule, records::row_get_i64(*st, 1));
            CORVANE_TRY(state, records::row_get_string(*st, 2));
            CORVANE_TRY(note, records::row_get_string(*st, 3));
            answers[{*trade, *rule}] = {std::move(*state), std::move(*note)};
        }
    }
    std::map<std::int64_t, std::vector<PlaybookRule>> rules_of;
    std::map<std::int64_t, TradePlaybookLink> chunk;
    for (auto& l : links) {
        auto cached = rules_of.find(l.version_id);
        if (cached == rules_of.end()) {
            CORVANE_TRY(rules, list_playbook_rules(db, l.version_id));
            cached = rules_of.emplace(l.version_id, std::move(*rules)).first;
        }
        std::vector<std::pair<bool, AnswerState>> pairs;
        for (const auto& r : cached->second) {
            RuleAnswer a{r.id, r.group, r.position, r.text, r.required, "unreviewed", ""};
            if (auto it = answers.find({l.trade_id, r.id}); it != answers.end()) {
                a.state = it->second.first;
                a.note = it->second.second;
            }
            pairs.emplace_back(a.required, answer_state(a.state));
            l.rules.push_back(std::move(a));
        }
        if (!l.rules.empty()) l.adherence = summarize_adherence(pairs);
        chunk[l.trade_id] = std::move(l);
    }
    for (auto& [id, l] : chunk) out[id] = std::move(l);
    return {};
}

}  // namespace

AnswerState answer_state(std::string_view s) {
    if (s == "followed") return AnswerState::Followed;
    if (s == "missed") return AnswerState::Missed;
    if (s == "na") return AnswerState::NotApplicable;
    return AnswerState::Unreviewed;
}

std::string_view adherence_status_name(AdherenceStatus s) {
    switch (s) {
        case AdherenceStatus::Compliant: return "compliant";
        case AdherenceStatus::Noncompliant: return "noncompliant";
        case AdherenceStatus::Incomplete: return "incomplete";
        case AdherenceStatus::NotScorable: return "not_scorable";
    }
    return "not_scorable";
}

AdherenceSummary summarize_adherence(const std::vector<std::pair<bool, AnswerState>>& rules) {
    AdherenceSummary s;
    std::uint32_t required_followed = 0;
    s.total = static_cast<std::uint32_t>(rules.size());
    for (const auto& [required, state] : rules) {
        switch (state) {
            case AnswerState::Followed:
                ++s.followed;
                if (required) ++required_followed;
                break;
            case AnswerState::Missed:
                ++s.missed;
                if (required) ++s.required_missed;
                break;
            case AnswerState::NotApplicable: ++s.na; break;
            case AnswerState::Unreviewed:
                ++s.unreviewed;
                if (required) ++s.required_unreviewed;
                break;
        }
    }
    if (s.followed + s.missed > 0) s.adherence_pct = one_decimal_pct(s.followed, s.followed + s.missed);
    if (s.total > 0) s.coverage_pct = one_decimal_pct(s.followed + s.missed + s.na, s.total);
    if (s.total == 0) s.status = AdherenceStatus::NotScorable;
    else if (s.required_missed > 0) s.status = AdherenceStatus::Noncompliant;
    else if (s.required_unreviewed > 0) s.status = AdherenceStatus::Incomplete;
    else if (required_followed > 0) s.status = AdherenceStatus::Compliant;
    else s.status = AdherenceStatus::NotScorable;
    return s;
}

Result<std::vector<PlaybookRule>> list_playbook_rules(sql::Db& db, std::int64_t version_id) {
    CORVANE_TRY(st, db.prepare("SELECT id, grp, position, text, required FROM playbook_rules WHERE version_id = ?1 "
                               "ORDER BY position"));
    st->bind(1, version_id);
    std::vector<PlaybookRule> out;
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) break;
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(group, records::row_get_string(*st, 1));
        CORVANE_TRY(position, records::row_get_i64(*st, 2));
        CORVANE_TRY(text, records::row_get_string(*st, 3));
        CORVANE_TRY(required, records::row_get_i64(*st, 4));
        out.push_back(PlaybookRule{*id, std::move(*group), *position, std::move(*text), *required != 0});
    }
    return out;
}

std::map<std::int64_t, TradePlaybookLink> load_trade_playbook_links(records::SharedDb& shared,
                                                                    const std::vector<std::int64_t>& ids) {
    std::map<std::int64_t, TradePlaybookLink> out;
    for (std::size_t at = 0; at < ids.size(); at += kIdChunk) {
        const std::size_t n = std::min(kIdChunk, ids.size() - at);
        const std::string list = id_list_text(ids.data() + at, n);
        std::map<std::int64_t, TradePlaybookLink> chunk;
        Status read;
        {
            auto g = shared.lock();
            read = read_chunk(g.db(), list, chunk);
        }
        if (!read) {
            log::write(log::Level::Warn, kTarget,
                       fmt::format("playbook links of {} trades couldn't be read: {}", n, read.error().message));
            continue;
        }
        for (auto& [id, l] : chunk) out[id] = std::move(l);
    }
    return out;
}

void write_adherence_summary(JsonWriter& w, const AdherenceSummary& s) {
    w.begin_object()
        .field("total", s.total)
        .field("followed", s.followed)
        .field("missed", s.missed)
        .field("na", s.na)
        .field("unreviewed", s.unreviewed)
        .field("required_missed", s.required_missed)
        .field("required_unreviewed", s.required_unreviewed)
        .field("adherence_pct", s.adherence_pct)
        .field("coverage_pct", s.coverage_pct)
        .field("status", adherence_status_name(s.status))
        .end_object();
}

void write_trade_playbook_link(JsonWriter& w, const TradePlaybookLink& l) {
    w.begin_object()
        .field("trade_id", l.trade_id)
        .field("account", l.account)
        .field("playbook_id", l.playbook_id)
        .field("playbook_archived", l.playbook_archived)
        .field("version_id", l.version_id)
        .field("version", l.version)
        .field("name", l.name)
        .field("latest_version", l.latest_version)
        .field("assigned_ms", l.assigned_ms)
        .field("reviewed_ms", l.reviewed_ms)
        .key("rules")
        .begin_array();
    for (const auto& r : l.rules)
        w.begin_object()
            .field("id", r.id)
            .field("group", r.group)
            .field("position", r.position)
            .field("text", r.text)
            .field("required", r.required)
            .field("state", r.state)
            .field("note", r.note)
            .end_object();
    w.end_array().key("adherence");
    write_adherence_summary(w, l.adherence);
    w.end_object();
}

void write_trade_playbook(JsonWriter& w, const TradePlaybookLink& l) {
    w.begin_object()
        .field("playbook_id", l.playbook_id)
        .field("version_id", l.version_id)
        .field("name", l.name)
        .field("version", l.version)
        .field("archived", l.playbook_archived)
        .field("status", adherence_status_name(l.adherence.status))
        .field("adherence_pct", l.adherence.adherence_pct)
        .field("coverage_pct", l.adherence.coverage_pct)
        .end_object();
}

}  // namespace corvane::journal
