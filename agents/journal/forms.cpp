#include "agents/journal/forms.hpp"

#include "core/json/record_io.hpp"

namespace corvane::journal {
struct RuleInput {
    std::string group;
    std::string text;
    bool required = true;
};
}  // namespace corvane::journal

using corvane::journal::RuleInput;

namespace corvane::json_io {
template <>
struct RecordDef<RuleInput> {
    static constexpr std::string_view name = "RuleInput";
    static RuleInput defaults() { return {}; }
    static std::span<const FieldDef<RuleInput>> fields() {
        static const FieldDef<RuleInput> f[] = {CORVANE_FIELD_REQUIRED(RuleInput, group),
                                                CORVANE_FIELD_REQUIRED(RuleInput, text),
                                                CORVANE_FIELD(RuleInput, required)};
        return f;
    }
};
}  // namespace corvane::json_io

namespace corvane::journal {
namespace {

std::vector<playbooks::PlaybookRuleInput> to_rules(std::vector<RuleInput>&& read) {
    std::vector<playbooks::PlaybookRuleInput> out;
    out.reserve(read.size());
    for (auto& r : read) out.push_back({std::move(r.group), std::move(r.text), r.required});
    return out;
}

}  // namespace

void write_journal_tag(JsonWriter& w, const JournalTag& tag) {
    w.begin_object()
        .field("id", tag.id)
        .field("kind", tag.kind)
        .field("name", tag.name)
        .field("archived", tag.archived)
        .field("builtin", tag.builtin)
        .end_object();
}

std::string journal_tag_json(const JournalTag& tag) {
    JsonWriter w;
    write_journal_tag(w, tag);
    return w.take();
}

std::string journal_tags_json(const std::vector<JournalTag>& tags) {
    JsonWriter w;
    w.begin_array();
    for (const auto& t : tags) write_journal_tag(w, t);
    w.end_array();
    return w.take();
}

void write_tag_options(JsonWriter& w, std::string_view key, const std::vector<JournalTag>& tags) {
    w.key(key).begin_array();
    for (const auto& t : tags) write_journal_tag(w, t);
    w.end_array();
}

void write_playbook_options(JsonWriter& w, const std::vector<PlaybookOption>& playbooks) {
    w.key("playbooks").begin_array();
    for (const auto& p : playbooks) {
        w.begin_object().field("id", p.id).field("name", p.name).field("archived", p.archived).key("versions").begin_array();
        for (const auto& [id, version] : p.versions) w.begin_object().field("id", id).field("version", version).end_object();
        w.end_array().end_object();
    }
    w.end_array();
}

void write_category_options(JsonWriter& w, const std::vector<JournalCategory>& categories) {
    w.key("categories").begin_array();
    for (const auto& c : categories) write_journal_category(w, c, false);
    w.end_array();
}

void write_strategy_options(JsonWriter& w, const std::vector<StrategyTarget>& strategies) {
    w.key("strategies").begin_array();
    for (const auto& s : strategies) {
        w.begin_object().field("key", s.key).field("kind", s.kind).field("name", s.name).key("versions").begin_array();
        for (const auto& [ref_id, label] : s.versions)
            w.begin_object().field("ref_id", ref_id).field("version_label", label).end_object();
        w.end_array().end_object();
    }
    w.end_array();
}

void write_playbook_analytics_row(JsonWriter& w, const PlaybookAnalyticsRow& row) {
    w.begin_object()
        .field("playbook_id", row.playbook_id)
        .field("version_id", row.version_id)
        .field("version", row.version)
        .field("name", row.name)
        .field("archived", row.archived)
        .key("outcome");
    compare::write_cell_outcome(w, row.outcome);
    const auto& r = row.review;
    w.key("review")
        .begin_object()
        .field("followed", r.followed)
        .field("missed", r.missed)
        .field("na", r.na)
        .field("unreviewed", r.unreviewed)
        .field("adherence_pct", r.adherence_pct)
        .field("coverage_pct", r.coverage_pct)
        .field("complete", r.complete)
        .field("compliant", r.compliant)
        .field("noncompliant", r.noncompliant)
        .field("incomplete", r.incomplete)
        .field("not_scorable", r.not_scorable)
        .end_object()
        .key("compliant");
    compare::write_cell_outcome(w, row.compliant);
    w.key("noncompliant");
    compare::write_cell_outcome(w, row.noncompliant);
    w.key("most_missed").begin_array();
    for (const auto& m : row.most_missed)
        w.begin_object()
            .field("group", m.group)
            .field("text", m.text)
            .field("required", m.required)
            .field("missed", m.missed)
            .field("answered", m.answered)
            .end_object();
    w.end_array().key("notes").strings(row.notes).key("versions").begin_array();
    for (const auto& v : row.versions) write_playbook_analytics_row(w, v);
    w.end_array().end_object();
}

std::string playbook_analytics_rows_json(const std::vector<PlaybookAnalyticsRow>& rows) {
    JsonWriter w;
    w.begin_array();
    for (const auto& r : rows) write_playbook_analytics_row(w, r);
    w.end_array();
    return w.take();
}

Result<std::vector<playbooks::PlaybookRuleInput>> read_rule_list(const Json& value) {
    auto read = json_io::read_value<std::vector<RuleInput>>(value);
    if (!read) return std::unexpected(read.error());
    return to_rules(std::move(*read));
}

Result<std::vector<playbooks::PlaybookRuleInput>> read_rule_list_text(std::string_view text) {
    auto read = json_io::read_text<std::vector<RuleInput>>(text);
    if (!read) return std::unexpected(read.error());
    return to_rules(std::move(*read));
}

}  // namespace corvane::journal
