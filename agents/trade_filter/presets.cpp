#include "agents/trade_filter/presets.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/journal/categories.hpp"
#include "agents/journal/lookups.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/query.hpp"
#include "core/text/text.hpp"

namespace corvane::trade_filter {
namespace {

constexpr std::string_view kPresetColumns =
    "SELECT id, name, schema, conditions, created_ms, updated_ms FROM filter_presets WHERE ?1 IS NULL OR id = ?1 "
    "ORDER BY name COLLATE NOCASE, id";

void push_problem(std::vector<std::string>& problems, std::string text) {
    if (std::find(problems.begin(), problems.end(), text) == problems.end()) problems.push_back(std::move(text));
}

TradeFilter empty_filter() {
    TradeFilter f;
    f.period = "all";
    return f;
}

std::string not_accepted(std::string_view label) {
    return fmt::format("This preset had a {} this version doesn't accept: it was left out of the filter.", label);
}

// Removes the values the test refuses; true when any went.
template <class T, class Keep>
bool keep_only(std::vector<T>& list, Keep keep) {
    const std::size_t before = list.size();
    std::erase_if(list, [&](const T& v) { return !keep(v); });
    return list.size() != before;
}

bool exists(records::SharedDb& shared, std::string_view sql, const std::vector<sql::SqlValue>& values) {
    auto g = shared.lock();
    auto st = g->prepare(sql);
    if (!st) return false;
    if (!sql::bind_values(*st, values)) return false;
    auto row = st->step();
    return row && *row && st->int64(0) != 0;
}

bool strategy_exists(records::SharedDb& shared, const std::string& key) {
    const auto colon = key.find(':');
    if (colon == std::string::npos) return false;
    if (!exists(shared, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = 'strat_refs')", {})) return false;
    const std::string kind = key.substr(0, colon), ref = key.substr(colon + 1);
    if (kind == "plan") return exists(shared, "SELECT EXISTS(SELECT 1 FROM strat_plans WHERE CAST(id AS TEXT) = ?1)", {ref});
    return exists(shared, "SELECT EXISTS(SELECT 1 FROM strat_refs WHERE kind = ?1 AND source_id = ?2)", {kind, ref});
}

void check_values(TradeFilter& f, std::vector<std::string>& problems) {
    if (!resolve_filter_period(f, 0)) {
        f.period = "all";
        f.from.reset();
        f.to.reset();
        push_problem(problems, not_accepted("date range"));
    }
    if (f.side && *f.side != "BUY" && *f.side != "SELL") {
        f.side.reset();
        push_problem(problems, not_accepted("side"));
    }
    // The keyword lists, each checked against its own set through validation's sentences.
    struct List {
        std::vector<std::string>* values;
        std::string_view label;
        std::vector<std::string_view> accepted;
    };
    const List lists[] = {
        {&f.origins, "trade origin", {"app", "lead", "auto", "trend", "rules", "manual", "import"}},
        {&f.outcomes, "outcome", {"breakeven", "loss", "win"}},
        {&f.moods, "mood", {"none", "calm", "bored", "anxious", "euphoric", "confident", "frustrated"}},
        {&f.compliance, "compliance status", {"compliant", "incomplete", "noncompliant", "not_scorable"}},
        {&f.review, "review status", {"complete", "partial", "unreviewed"}},
        {&f.sessions, "session", {"Asia", "London", "New York", "Between sessions"}},
        {&f.strategy_kinds, "strategy kind", {"playbook", "system", "rule", "plan"}},
        {&f.attribution,
         "attribution state",
         {"mixed", "captured", "recovered", "none_planned", "not_recorded", "identity_check", "selected_after_entry",
          "assigned_after_close"}},
    };
    for (const auto& l : lists) {
        if (keep_only(*l.values, [&](const std::string& v) {
                return std::find(l.accepted.begin(), l.accepted.end(), v) != l.accepted.end();
            }))
            push_problem(problems, not_accepted(l.label));
    }
    if (keep_only(f.strategies, [](const std::string& v) { return is_strategy_ref(v); }))
        push_problem(problems, not_accepted("strategy"));
    if (f.journal && *f.journal != "journaled" && *f.journal != "not_journaled") {
        f.journal.reset();
        push_problem(problems, not_accepted("journal status"));
    }
    auto plan_ok = [](const std::optional<std::uint8_t>& p) { return !p || (*p >= 1 && *p <= 5); };
    if (!plan_ok(f.plan_min) || !plan_ok(f.plan_max) || (f.plan_min && f.plan_max && *f.plan_min > *f.plan_max)) {
        f.plan_min.reset();
        f.plan_max.reset();
        push_problem(problems, not_accepted("plan score range"));
    }
    auto range = [&](std::optional<double>& lo, std::optional<double>& hi, std::string_view label) {
        const bool bad = (lo && !std::isfinite(*lo)) || (hi && !std::isfinite(*hi)) || (lo && hi && *lo > *hi);
        if (!bad) return;
        lo.reset();
        hi.reset();
        push_problem(problems, not_accepted(label));
    };
    range(f.net_min, f.net_max, "net result range");
    range(f.r_min, f.r_max, "R range");
}

void check_references(records::SharedDb& shared, TradeFilter& f, std::vector<std::string>& problems) {
    std::map<std::int64_t, std::string> tags;
    for (auto& t : journal::list_journal_tags(shared, true)) tags.emplace(t.id, std::move(t.kind));
    for (auto [condition, kind] : {std::pair{&f.setups, "setup"}, std::pair{&f.mistakes, "mistake"}}) {
        if (keep_only(condition->ids, [&](std::int64_t id) {
                auto it = tags.find(id);
                return it != tags.end() && it->second == kind;
            }))
            push_problem(problems,
                         fmt::format("This preset refers to a {} tag that no longer exists: it was removed from the filter.",
                                     kind));
    }
    if (keep_only(f.playbooks,
                  [&](std::int64_t id) { return exists(shared, "SELECT EXISTS(SELECT 1 FROM playbooks WHERE id = ?1)", {id}); }))
        push_problem(problems, "This preset refers to a playbook that no longer exists: it was removed from the filter.");
    if (keep_only(f.versions, [&](std::int64_t id) {
            return exists(shared, "SELECT EXISTS(SELECT 1 FROM playbook_versions WHERE id = ?1)", {id});
        }))
        push_problem(problems,
                     "This preset refers to a playbook version that no longer exists: it was removed from the filter.");
    if (keep_only(f.strategy_versions, [&](std::int64_t id) {
            return exists(shared,
                          "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = 'strat_refs') AND EXISTS(SELECT 1 FROM "
                          "strat_refs WHERE id = ?1)",
                          {id});
        }))
        push_problem(problems,
                     "This preset refers to a strategy version this computer has no record of: it was removed from the "
                     "filter.");
    if (keep_only(f.strategies, [&](const std::string& key) { return strategy_exists(shared, key); }))
        push_problem(problems,
                     "This preset refers to a strategy this computer has no record of: it was removed from the filter.");

    if (f.categories.empty()) return;
    const auto categories = journal::load_category_catalogue(shared);
    for (auto& c : f.categories) {
        const bool had_something = !c.values.empty() || c.missing;
        auto it = std::find_if(categories.begin(), categories.end(),
                               [&](const journal::JournalCategory& k) { return k.id == c.category_id; });
        if (it == categories.end()) {
            c.values.clear();
            c.missing = false;
            push_problem(problems,
                         "This preset refers to a custom category that no longer exists: that condition now matches no "
                         "trades until you edit it.");
        } else {
            auto value_of = [&](std::int64_t id) -> const journal::CategoryValue* {
                for (const auto& v : it->values)
                    if (v.id == id) return &v;
                return nullptr;
            };
            if (keep_only(c.values, [&](std::int64_t id) { return value_of(id) != nullptr; }))
                push_problem(problems, fmt::format("This preset refers to a value of \"{}\" that no longer exists: it was "
                                                   "removed from the filter.",
                                                   it->name));
            if (!it->multi && c.mode == ConditionMode::All && c.values.size() >= 2) {
                c.values.clear();
                c.missing = false;
                push_problem(problems, fmt::format("This preset asks for all of several \"{}\" values, which now takes one "
                                                   "value per record: that condition matches no trades until you edit it.",
                                                   it->name));
            }
            bool archived = it->archived;
            for (auto id : c.values)
                if (value_of(id)->archived) archived = true;
            if (archived)
                push_problem(problems,
                             fmt::format("This preset uses an archived category or value (\"{}\"): it still applies.", it->name));
        }
        if (had_something && c.values.empty() && !c.missing)
            push_problem(problems,
                         "A category condition in this preset has no values left: this preset matches no trades until you "
                         "edit it.");
    }
}

std::string preset_save_error(const Error& e, const std::string& name) {
    if (e.message.find("UNIQUE") != std::string::npos) return fmt::format("there is already a preset called \"{}\"", name);
    return e.message;
}

}  // namespace

std::string filter_preset_json(const FilterPreset& p) {
    JsonWriter w;
    w.begin_object().field("id", p.id).field("name", p.name).key("filter").raw(trade_filter_to_json(p.filter));
    w.key("problems").strings(p.problems).field("created_ms", p.created_ms).field("updated_ms", p.updated_ms).end_object();
    return w.take();
}

std::string filter_presets_json(const std::vector<FilterPreset>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        out += filter_preset_json(list[i]);
    }
    return out + "]";
}

Result<std::string> check_preset_name(std::string_view name) {
    std::string t(text::trim(name));
    const std::size_t n = text::char_count(t);
    if (n == 0 || n > kMaxPresetNameChars) return fail(fmt::format("a preset name is 1-{} characters", kMaxPresetNameChars));
    return t;
}

std::vector<StoredPreset> query_filter_presets(records::SharedDb& shared, std::optional<std::int64_t> id) {
    auto g = shared.lock();
    std::vector<StoredPreset> out;
    auto read = [&]() -> Status {
        CORVANE_TRY(st, g->prepare(kPresetColumns));
        st->bind(1, id);
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) return {};
            StoredPreset p;
            CORVANE_TRY(pid, records::row_get_i64(*st, 0));
            CORVANE_TRY(name, records::row_get_string(*st, 1));
            CORVANE_TRY(schema, records::row_get_i64(*st, 2));
            CORVANE_TRY(conditions, records::row_get_string(*st, 3));
            CORVANE_TRY(created, records::row_get_i64(*st, 4));
            CORVANE_TRY(updated, records::row_get_i64(*st, 5));
            out.push_back(StoredPreset{*pid, std::move(*name), *schema, std::move(*conditions), *created, *updated});
        }
    }();
    if (!read) return {};
    return out;
}

LoadedFilter load_filter_preset(records::SharedDb& shared, std::int64_t schema, std::string_view conditions) {
    LoadedFilter out;
    if (schema != kSchemaVersion)
        push_problem(out.problems,
                     fmt::format("This preset was saved in another filter format (version {}, this app reads version {}): "
                                 "the conditions it understands were kept and the rest left out.",
                                 schema, kSchemaVersion));
    auto parsed = parse_json(conditions);
    if (!parsed || !parsed->is_object()) {
        push_problem(out.problems, "This preset's conditions could not be read: it was cleared.");
        out.filter = empty_filter();
        return out;
    }
    std::set<std::string> known;
    for (auto k : kTradeFilterKeys) known.emplace(k);
    known.emplace("symbol");
    known.emplace("origin");
    Json kept = Json::object();
    // Members come in ascending byte order of their keys (the value keeps objects that way): first
    // every unknown key, then every key that does not read alone.
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        if (!known.contains(it.key()))
            push_problem(out.problems, fmt::format("This preset has a condition this version doesn't know (\"{}\"): it was "
                                                   "left out of the filter.",
                                                   it.key()));
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        if (!known.contains(it.key())) continue;
        Json alone = Json::object();
        alone[it.key()] = it.value();
        if (read_trade_filter_value(alone)) {
            kept[it.key()] = it.value();
        } else {
            push_problem(out.problems,
                         fmt::format("This preset's \"{}\" condition could not be read: it was left out of the filter.",
                                     it.key()));
        }
    }
    auto whole = read_trade_filter_value(kept);
    TradeFilter f;
    if (whole) {
        f = std::move(*whole);
    } else {
        // Every key read alone but not together: nothing of it is trusted, and the trader is told.
        push_problem(out.problems, "This preset could not be used as saved: it was cleared.");
    }
    f = normalize_trade_filter(std::move(f));
    check_values(f, out.problems);
    check_references(shared, f, out.problems);
    if (validate_trade_filter(f)) {
        push_problem(out.problems, "This preset could not be used as saved: it was cleared.");
        out.filter = empty_filter();
        return out;
    }
    out.filter = std::move(f);
    return out;
}

std::optional<FilterPreset> get_filter_preset(records::SharedDb& shared, std::int64_t id) {
    auto rows = query_filter_presets(shared, id);
    if (rows.empty()) return std::nullopt;
    auto& row = rows.front();
    auto loaded = load_filter_preset(shared, row.schema, row.conditions);
    return FilterPreset{row.id, std::move(row.name), std::move(loaded.filter), std::move(loaded.problems), row.created_ms,
                        row.updated_ms};
}

std::vector<FilterPreset> list_filter_presets(records::SharedDb& shared) {
    std::vector<FilterPreset> out;
    for (auto& row : query_filter_presets(shared, std::nullopt)) {
        auto loaded = load_filter_preset(shared, row.schema, row.conditions);
        out.push_back(FilterPreset{row.id, std::move(row.name), std::move(loaded.filter), std::move(loaded.problems),
                                   row.created_ms, row.updated_ms});
    }
    return out;
}

Result<FilterPreset> save_filter_preset(records::SharedDb& shared, std::optional<std::int64_t> id, std::string_view name,
                                        const TradeFilter& filter, std::int64_t now_ms) {
    CORVANE_TRY(clean, check_preset_name(name));
    const TradeFilter normal = normalize_trade_filter(filter);
    if (auto problem = validate_trade_filter(normal)) return fail(*problem);
    if (!normal.categories.empty())
        if (auto problem = all_of_single_choice(journal::load_category_catalogue(shared), normal))
            return fail(*problem);
    const std::string text = trade_filter_to_json(normal);
    std::int64_t saved_id = id.value_or(0);
    int changed = 0;
    bool at_limit = false;
    {
        auto g = shared.lock();
        if (id) {
            auto r = g->run("UPDATE filter_presets SET name = ?2, schema = ?3, conditions = ?4, updated_ms = ?5 WHERE id = ?1",
                            *id, *clean, kSchemaVersion, text, now_ms);
            if (!r) return fail(preset_save_error(r.error(), *clean));
            changed = g->changes();
        } else {
            auto count = g->query_int("SELECT COUNT(*) FROM filter_presets");
            if (!count) return fail(preset_save_error(count.error(), *clean));
            if (count->value_or(0) < kMaxPresets) {
                auto r = g->run("INSERT INTO filter_presets (name, schema, conditions, created_ms, updated_ms) VALUES (?1, "
                                "?2, ?3, ?4, ?4)",
                                *clean, kSchemaVersion, text, now_ms);
                if (!r) return fail(preset_save_error(r.error(), *clean));
                saved_id = g->last_insert_rowid();
                changed = 1;
            } else {
                at_limit = true;
            }
        }
    }
    // A save that wrote nothing: the limit for a new preset; a vanished id is "not found", also when
    // the table is full.
    if (at_limit) return fail(fmt::format("up to {} presets: delete one first", kMaxPresets));
    if (changed != 1) return fail("preset not found");
    auto preset = get_filter_preset(shared, saved_id);
    if (!preset) return fail("preset not found");
    return std::move(*preset);
}

Result<FilterPreset> rename_filter_preset(records::SharedDb& shared, std::int64_t id, std::string_view name,
                                          std::int64_t now_ms) {
    CORVANE_TRY(clean, check_preset_name(name));
    int changed = 0;
    {
        auto g = shared.lock();
        auto r = g->run("UPDATE filter_presets SET name = ?2, updated_ms = ?3 WHERE id = ?1", id, *clean, now_ms);
        if (!r) return fail(preset_save_error(r.error(), *clean));
        changed = g->changes();
    }
    if (changed < 1) return fail("preset not found");
    auto preset = get_filter_preset(shared, id);
    if (!preset) return fail("preset not found");
    return std::move(*preset);
}

Status delete_filter_preset(records::SharedDb& shared, std::int64_t id) {
    auto g = shared.lock();
    CORVANE_TRY(done, g->run("DELETE FROM filter_presets WHERE id = ?1", id));
    if (g->changes() < 1) return fail("preset not found");
    return {};
}

}  // namespace corvane::trade_filter
