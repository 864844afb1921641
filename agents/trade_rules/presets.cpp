#include "agents/trade_rules/presets.hpp"

#include <set>

#include <fmt/format.h>

#include "agents/records/savepoint.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_rules/rules_io.hpp"
#include "core/text/text.hpp"

namespace corvane::trade_rules {
namespace {

constexpr std::string_view kSettingsKey = "trade_rules";

}  // namespace
}  // namespace corvane::trade_rules

namespace corvane::json_io {

template <>
struct RecordDef<trade_rules::NewPreset> {
    using R = trade_rules::NewPreset;
    static constexpr std::string_view name = "NewPreset";
    static std::span<const FieldDef<R>> fields() {
        static const FieldDef<R> f[] = {CORVANE_FIELD(R, id), CORVANE_FIELD_REQUIRED(R, name),
                                        CORVANE_FIELD_REQUIRED(R, rules)};
        return f;
    }
    static R defaults() { return R{}; }
};

template <>
struct RecordDef<trade_rules::Settings> {
    using R = trade_rules::Settings;
    static constexpr std::string_view name = "Settings";
    static std::span<const FieldDef<R>> fields() {
        static const FieldDef<R> f[] = {CORVANE_FIELD(R, enabled), CORVANE_FIELD(R, default_manual),
                                        CORVANE_FIELD(R, default_auto)};
        return f;
    }
    static R defaults() { return R{}; }
};

}  // namespace corvane::json_io

namespace corvane::trade_rules {

Result<NewPreset> new_preset_from_value(const Json& value) {
    return json_io::read_value<NewPreset>(value);
}

void append_preset_json(std::string& out, const Preset& p) {
    JsonWriter w;
    w.begin_object().field("id", p.id).field("name", p.name).key("rules").raw(rules_json_text(p.rules));
    w.field("summary", p.summary).end_object();
    out += w.str();
}

std::string preset_json(const Preset& p) {
    std::string out;
    append_preset_json(out, p);
    return out;
}

std::vector<Preset> list_presets(sql::Db& db) {
    std::vector<Preset> out;
    auto lent = db.lease("SELECT id, name, rules FROM trade_presets ORDER BY name COLLATE NOCASE");
    if (!lent) return out;
    auto& st = lent->stmt();
    while (true) {
        auto more = st.step();
        if (!more) return {};
        if (!*more) break;
        auto id = records::row_get_i64(st, 0);
        auto name = records::row_get_string(st, 1);
        auto text = records::row_get_string(st, 2);
        if (!id || !name || !text) return {};
        Preset p;
        p.id = *id;
        p.name = std::move(*name);
        p.rules = rules_from_text(*text).value_or(Rules{});
        p.summary = plan_text(p.rules);
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<Preset> preset_by_id(sql::Db& db, std::int64_t id) {
    for (auto& p : list_presets(db))
        if (p.id == id) return std::move(p);
    return std::nullopt;
}

Result<Preset> save_preset(sql::Db& db, const NewPreset& in, std::int64_t now_ms) {
    const std::string name(text::trim(in.name));
    const std::size_t chars = text::char_count(name);
    if (chars < 1 || chars > 60) return fail("a preset needs a name of 1-60 characters");
    if (auto ok = validate_rules(in.rules); !ok) return std::unexpected(ok.error());
    const std::string rules = rules_json_text(in.rules);
    const bool update = in.id.has_value();
    const std::int64_t own = update ? static_cast<std::int64_t>(*in.id) : 0;
    for (const auto& p : list_presets(db))
        if (text::iequals_ascii(p.name, name) && (!update || p.id != own))
            return fail(fmt::format("there is already a preset called \"{}\"", name));
    std::int64_t id = 0;
    if (update) {
        if (auto r = db.run("UPDATE trade_presets SET name = ?2, rules = ?3 WHERE id = ?1", own, name, rules); !r)
            return std::unexpected(r.error());
        if (db.changes() == 0) return fail("preset not found");
        id = own;
    } else {
        if (auto r = db.run("INSERT INTO trade_presets (name, rules, created_at) VALUES (?1, ?2, ?3)", name, rules,
                            now_ms);
            !r)
            return std::unexpected(r.error());
        id = db.last_insert_rowid();
    }
    auto saved = preset_by_id(db, id);
    if (!saved) return fail("preset not found");
    return std::move(*saved);
}

Result<std::int64_t> rule_exit_preset(sql::Db& db, std::string_view rule_name, const Rules& rules,
                                      std::int64_t now_ms) {
    const auto presets = list_presets(db);
    for (const auto& p : presets)
        if (p.rules == rules) return p.id;
    // The whole base name is cut, so every numbered candidate still fits the 60-character limit.
    const std::string base =
        text::truncate_chars(fmt::format("Rule \"{}\" exits", text::trim(rule_name)), 52);
    std::set<std::string> taken;
    for (const auto& p : presets) taken.insert(text::to_lower_unicode(p.name));
    for (int i = 1; i <= 999; ++i) {
        std::string candidate = i == 1 ? base : fmt::format("{} ({})", base, i);
        if (taken.contains(text::to_lower_unicode(candidate))) continue;
        CORVANE_TRY(saved, save_preset(db, NewPreset{std::nullopt, std::move(candidate), rules}, now_ms));
        return saved->id;
    }
    return fail("no free preset name");
}

Result<Settings> settings_from_value(const Json& value) { return json_io::read_value<Settings>(value); }

std::string settings_json(const Settings& s) {
    JsonWriter w;
    w.begin_object().field("enabled", s.enabled).field("default_manual", s.default_manual);
    w.field("default_auto", s.default_auto).end_object();
    return w.take();
}

Settings load_trade_rule_settings(sql::Db& db) {
    auto v = db.query_text("SELECT v FROM app_kv WHERE k = ?1", kSettingsKey);
    if (!v || !*v) return Settings{};
    auto parsed = json_io::read_text<Settings>(**v);
    // Only the object form is stored; an array or anything else reads as the defaults.
    if (!parsed || text::trim_ascii(**v).substr(0, 1) != "{") return Settings{};
    return *parsed;
}

Status save_trade_rule_settings(sql::Db& db, const Settings& s) {
    for (const auto& id : {s.default_manual, s.default_auto})
        if (id && !preset_by_id(db, static_cast<std::int64_t>(*id))) return fail(std::string(kPresetGone));
    return db.run("INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)", kSettingsKey, settings_json(s));
}

Status delete_preset(sql::Db& db, std::int64_t id) {
    return records::in_savepoint(db, [&]() -> Status {
        if (auto r = db.run("DELETE FROM trade_presets WHERE id = ?1", id); !r) return r;
        if (auto r = db.run("UPDATE trade_rule_trades SET preset_id = NULL WHERE preset_id = ?1", id); !r) return r;
        Settings s = load_trade_rule_settings(db);
        const auto matches = [id](const std::optional<std::uint64_t>& d) {
            return d && static_cast<std::int64_t>(*d) == id;
        };
        if (matches(s.default_manual)) s.default_manual.reset();
        if (matches(s.default_auto)) s.default_auto.reset();
        return save_trade_rule_settings(db, s);
    });
}

Status switch_off_trade_rules_after_restore(sql::Db& db) {
    auto v = db.query_text("SELECT v FROM app_kv WHERE k = 'trade_rules'");
    if (!v) return std::unexpected(v.error());
    if (!*v) return {};
    auto doc = parse_json(**v);
    if (!doc || !doc->is_object() || !doc->contains("enabled")) return {};
    (*doc)["enabled"] = false;
    return db.run("UPDATE app_kv SET v = ?1 WHERE k = 'trade_rules'", to_json(*doc));
}

}  // namespace corvane::trade_rules
