#include "agents/compare/dataset.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "agents/journal/lookups.hpp"
#include "agents/performance/stats.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::compare {
namespace {

constexpr std::string_view kTarget = "corvane_agents::compare";
void warn(std::string message) { log::write(log::Level::Warn, kTarget, std::move(message)); }

constexpr std::uint32_t kMissingPrecedence = 4294967295u;
constexpr std::size_t kIdChunk = 500;

struct Lookups {
    std::map<std::int64_t, std::string> moods;
    std::map<std::int64_t, std::vector<std::int64_t>> setups, mistakes;
    std::map<std::int64_t, journal::JournalTag> tags;
    std::map<std::int64_t, std::set<std::int64_t>> trade_values;
    std::map<std::pair<std::int64_t, std::string>, std::set<std::int64_t>> day_values;
    struct Playbook {
        std::string name;
        bool archived = false;
    };
    std::map<std::int64_t, Playbook> playbooks;
    bool failed = false;
};

// Runs a statement whose ?1 is a JSON array of trade ids, in chunks of at most 500 ids, one lock
// hold per chunk; each row goes to the handler. A failed chunk is logged and skipped; false then.
template <class F>
bool query_by_trade_ids(records::SharedDb& shared, const std::vector<std::int64_t>& ids, std::string_view sql,
                        F&& handle) {
    bool ok = true;
    for (std::size_t start = 0; start < ids.size(); start += kIdChunk) {
        std::string list = "[";
        for (std::size_t i = start; i < std::min(ids.size(), start + kIdChunk); ++i) {
            if (i > start) list += ',';
            list += std::to_string(ids[i]);
        }
        list += ']';
        auto g = shared.lock();
        auto run = [&]() -> Status {
            CORVANE_TRY(st, g->prepare(sql));
            st->bind(1, std::string_view(list));
            for (;;) {
                CORVANE_TRY(more, st->step());
                if (!*more) return {};
                CORVANE_TRY(handled, handle(*st));
                (void)handled;
            }
        }();
        if (!run) {
            warn(fmt::format("comparison report: a journal lookup failed: {}", run.error().message));
            ok = false;
        }
    }
    return ok;
}

template <class F>
bool query_rows(records::SharedDb& shared, std::string_view sql, const std::string& param, F&& handle) {
    auto g = shared.lock();
    auto run = [&]() -> Status {
        CORVANE_TRY(st, g->prepare(sql));
        if (!param.empty() || sql.find("?1") != std::string_view::npos) st->bind(1, std::string_view(param));
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) return {};
            CORVANE_TRY(handled, handle(*st));
            (void)handled;
        }
    }();
    if (!run) warn(fmt::format("comparison report: a journal lookup failed: {}", run.error().message));
    return run.has_value();
}

bool needs(const ReportDef& def, DimKind kind) { return def.row.kind == kind || (def.col && def.col->kind == kind); }
bool needs_either(const ReportDef& def, DimKind a, DimKind b) { return needs(def, a) || needs(def, b); }

std::string_view missing_label(DimKind kind) {
    switch (kind) {
        case DimKind::Playbook:
        case DimKind::PlaybookVersion:
        case DimKind::Compliance: return "No playbook";
        case DimKind::Session: return "Unknown session";
        case DimKind::TradeMood: return "No mood recorded";
        case DimKind::Setup: return "No setup";
        case DimKind::Mistake: return "No mistakes";
        default: return "Not set";
    }
}

std::uint32_t listed_precedence(std::string_view value, std::initializer_list<std::string_view> order) {
    std::uint32_t i = 0;
    for (auto v : order) {
        if (v == value) return i;
        ++i;
    }
    return 99;
}

struct ComplianceValue {
    std::string_view code, label;
};
constexpr ComplianceValue kCompliance[] = {{"compliant", "Compliant"},
                                           {"noncompliant", "Not compliant"},
                                           {"incomplete", "Incomplete review"},
                                           {"not_scorable", "Not scorable"}};

const ComplianceValue& compliance_of(journal::AdherenceStatus status) {
    switch (status) {
        case journal::AdherenceStatus::Compliant: return kCompliance[0];
        case journal::AdherenceStatus::Noncompliant: return kCompliance[1];
        case journal::AdherenceStatus::Incomplete: return kCompliance[2];
        default: return kCompliance[3];
    }
}

Result<DimValues> dimension_values(const Dim& dim, const std::vector<journal::JournalCategory>& categories,
                                   const trade_filter::FilteredTrades& filtered, const Lookups& lookups,
                                   const trade_filter::TradeFilterContext& context) {
    DimValues out;
    CORVANE_TRY(title, dim_title(dim, categories));
    out.title = std::move(*title);
    const journal::JournalCategory* category = nullptr;
    if (dim.is_category()) {
        CORVANE_TRY(found, find_report_category(categories, dim.id, dim.kind == DimKind::DayCategory ? "day" : "trade"));
        category = *found;
    }
    std::vector<std::string> none;
    if (dim.kind == DimKind::Compliance) {
        std::uint32_t p = 0;
        for (const auto& c : kCompliance)
            record_dim_value(out, fmt::format("c:{}", c.code), DimValue{std::string(c.label), 0, p++, "", false}, none);
    }
    if (category)
        for (const auto& v : category->values)
            if (!v.archived)
                record_dim_value(out, fmt::format("val:{}", v.id), DimValue{v.name, v.position, 0, "", false}, none);

    out.trade_keys.reserve(filtered.trades.size());
    for (const auto& t : filtered.trades) {
        std::vector<std::string> keys;
        auto add = [&](std::string key, DimValue value) { record_dim_value(out, key, std::move(value), keys); };
        const auto link = filtered.reviews.find(t.id);
        switch (dim.kind) {
            case DimKind::Playbook:
                if (link != filtered.reviews.end()) {
                    const auto& l = link->second;
                    auto pb = lookups.playbooks.find(l.playbook_id);
                    const std::string label = pb != lookups.playbooks.end() ? pb->second.name : l.name;
                    const bool archived = pb != lookups.playbooks.end() ? pb->second.archived : l.playbook_archived;
                    add(fmt::format("pb:{}", l.playbook_id), DimValue{label, 0, 0, text::to_lower_unicode(label), archived});
                }
                break;
            case DimKind::PlaybookVersion:
                if (link != filtered.reviews.end()) {
                    const auto& l = link->second;
                    add(fmt::format("v:{}", l.version_id),
                        DimValue{fmt::format("{} v{}", l.name, l.version), -static_cast<std::int64_t>(l.version), 0,
                                 text::to_lower_unicode(l.name), l.playbook_archived});
                }
                break;
            case DimKind::Compliance:
                if (link != filtered.reviews.end()) {
                    const auto& c = compliance_of(link->second.adherence.status);
                    const auto p = static_cast<std::uint32_t>(&c - kCompliance);
                    add(fmt::format("c:{}", c.code), DimValue{std::string(c.label), 0, p, "", false});
                }
                break;
            case DimKind::Session: {
                std::optional<std::int64_t> offset;
                if (context.account_offsets) {
                    if (auto it = context.account_offsets->find(t.account_id); it != context.account_offsets->end())
                        offset = it->second;
                } else {
                    offset = context.broker_offset_s;
                }
                if (offset) {
                    const std::string name = performance::session_label(t.open_ms, *offset);
                    add(fmt::format("s:{}", name),
                        DimValue{name, 0,
                                 listed_precedence(name, {"Asia", "London", "London + New York", "New York",
                                                          "Between sessions"}),
                                 "", false});
                }
                break;
            }
            case DimKind::Symbol:
                add(fmt::format("sym:{}", t.symbol), DimValue{t.symbol, 0, 0, t.symbol, false});
                break;
            case DimKind::Direction: {
                const bool sell = t.side == "SELL";
                add(fmt::format("d:{}", t.side), DimValue{sell ? "Sell" : "Buy", 0, sell ? 1u : 0u, "", false});
                break;
            }
            case DimKind::Origin: {
                auto it = filtered.origins.find(t.id);
                const std::string code = it != filtered.origins.end() && !it->second.empty() ? it->second : "manual";
                add(fmt::format("o:{}", code),
                    DimValue{performance::origin_label(code), 0,
                             listed_precedence(code, {"manual", "app", "lead", "auto", "trend", "rules", "import"}), "",
                             false});
                break;
            }
            case DimKind::TradeMood:
                if (auto it = lookups.moods.find(t.id); it != lookups.moods.end())
                    add(fmt::format("m:{}", it->second),
                        DimValue{it->second, 0,
                                 listed_precedence(it->second,
                                                   {"calm", "confident", "anxious", "frustrated", "bored", "euphoric"}),
                                 "", false});
                break;
            case DimKind::Setup:
            case DimKind::Mistake: {
                const auto& lists = dim.kind == DimKind::Setup ? lookups.setups : lookups.mistakes;
                if (auto it = lists.find(t.id); it != lists.end())
                    for (auto tag_id : it->second) {
                        auto tag = lookups.tags.find(tag_id);
                        const std::string label =
                            tag != lookups.tags.end() ? tag->second.name : fmt::format("tag #{}", tag_id);
                        add(fmt::format("tag:{}", tag_id),
                            DimValue{label, 0, 0, text::to_lower_unicode(label),
                                     tag != lookups.tags.end() && tag->second.archived});
                    }
                break;
            }
            case DimKind::TradeCategory:
            case DimKind::DayCategory: {
                const std::set<std::int64_t>* held = nullptr;
                if (dim.kind == DimKind::TradeCategory) {
                    if (auto it = lookups.trade_values.find(t.id); it != lookups.trade_values.end()) held = &it->second;
                } else {
                    const auto day = utc_date_from_ms(t.close_ms);
                    const std::string text = fmt::format("{:04}-{:02}-{:02}", day.year, day.month, day.day);
                    if (auto it = lookups.day_values.find({t.account_id, text}); it != lookups.day_values.end())
                        held = &it->second;
                }
                if (held)
                    for (const auto& v : category->values)
                        if (held->contains(v.id))
                            add(fmt::format("val:{}", v.id), DimValue{v.name, v.position, 0, "", v.archived});
                break;
            }
        }
        if (keys.empty())
            add(std::string(kMissingKey), DimValue{std::string(missing_label(dim.kind)), 0, kMissingPrecedence, "", false});
        out.trade_keys.push_back(std::move(keys));
    }
    return out;
}

void fill_lookups(records::SharedDb& shared, const ReportDef& def, const trade_filter::TradeFilterContext& context,
                  const std::vector<std::int64_t>& ids, Lookups& lk) {
    if (needs(def, DimKind::TradeMood))
        lk.failed |= !query_by_trade_ids(
            shared, ids,
            "SELECT trade_id, mood FROM journal_entries WHERE mood IS NOT NULL AND trade_id IN (SELECT value FROM "
            "json_each(?1))",
            [&](sql::Stmt& st) -> Result<bool> {
                CORVANE_TRY(id, records::row_get_i64(st, 0));
                CORVANE_TRY(mood, records::row_get_string(st, 1));
                lk.moods[*id] = std::move(*mood);
                return true;
            });
    if (needs_either(def, DimKind::Setup, DimKind::Mistake)) {
        for (auto& tag : journal::list_journal_tags(shared, true)) lk.tags.emplace(tag.id, std::move(tag));
        lk.failed |= !query_by_trade_ids(
            shared, ids,
            "SELECT et.trade_id, et.tag_id, t.kind FROM journal_entry_tags et JOIN journal_tags t ON t.id = et.tag_id "
            "WHERE et.state = 'confirmed' AND et.trade_id IN (SELECT value FROM json_each(?1)) ORDER BY et.tag_id",
            [&](sql::Stmt& st) -> Result<bool> {
                CORVANE_TRY(id, records::row_get_i64(st, 0));
                CORVANE_TRY(tag, records::row_get_i64(st, 1));
                CORVANE_TRY(kind, records::row_get_string(st, 2));
                (*kind == "mistake" ? lk.mistakes : lk.setups)[*id].push_back(*tag);
                return true;
            });
    }
    if (needs(def, DimKind::TradeCategory))
        lk.failed |= !query_by_trade_ids(
            shared, ids,
            "SELECT trade_id, value_id FROM trade_category_values WHERE state = 'confirmed' AND trade_id IN (SELECT "
            "value FROM json_each(?1))",
            [&](sql::Stmt& st) -> Result<bool> {
                CORVANE_TRY(id, records::row_get_i64(st, 0));
                CORVANE_TRY(value, records::row_get_i64(st, 1));
                lk.trade_values[*id].insert(*value);
                return true;
            });
    if (needs(def, DimKind::DayCategory))
        lk.failed |= !query_rows(
            shared,
            "SELECT d.account_id, d.day, cv.value_id FROM trading_day_category_values cv JOIN trading_days d ON d.id = "
            "cv.day_id WHERE d.account_id <> 1 OR d.legacy_login = ?1",
            context.legacy_login, [&](sql::Stmt& st) -> Result<bool> {
                CORVANE_TRY(account, records::row_get_i64(st, 0));
                CORVANE_TRY(day, records::row_get_string(st, 1));
                CORVANE_TRY(value, records::row_get_i64(st, 2));
                lk.day_values[{*account, std::move(*day)}].insert(*value);
                return true;
            });
    if (needs(def, DimKind::Playbook))
        lk.failed |= !query_rows(
            shared,
            "SELECT p.id, (SELECT v.name FROM playbook_versions v WHERE v.playbook_id = p.id ORDER BY v.version DESC "
            "LIMIT 1), p.archived FROM playbooks p",
            std::string(), [&](sql::Stmt& st) -> Result<bool> {
                CORVANE_TRY(id, records::row_get_i64(st, 0));
                CORVANE_TRY(name, records::row_get_opt_string(st, 1));
                CORVANE_TRY(archived, records::row_get_i64(st, 2));
                lk.playbooks[*id] = Lookups::Playbook{name->value_or(""), *archived != 0};
                return true;
            });
}

void append_key_list(std::string& out, const std::vector<std::string>& keys) {
    out += '[';
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (unsigned char c : keys[i]) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7f) {
                out += fmt::format("\\u{:04x}", c);
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
    }
    out += ']';
}

}  // namespace

void record_dim_value(DimValues& values, const std::string& key, DimValue value, std::vector<std::string>& trade_keys) {
    values.values.try_emplace(key, std::move(value));
    if (std::find(trade_keys.begin(), trade_keys.end(), key) == trade_keys.end()) trade_keys.push_back(key);
}

std::vector<DimGroup> dimension_groups(const DimValues& values, bool include_missing) {
    std::vector<std::pair<const std::string*, const DimValue*>> entries;
    for (const auto& [key, v] : values.values)
        if (include_missing || key != kMissingKey) entries.emplace_back(&key, &v);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second->precedence, a.second->order, a.second->sort_text, *a.first) <
               std::tie(b.second->precedence, b.second->order, b.second->sort_text, *b.first);
    });
    std::vector<DimGroup> out;
    out.reserve(entries.size());
    for (const auto& [key, v] : entries) out.push_back(DimGroup{*key, v->label, *key == kMissingKey, v->archived});
    return out;
}

std::string dataset_fingerprint(const ReportDef& def, const CompareDataset& ds) {
    JsonWriter head;
    head.begin_array();
    write_dim(head, def.row);
    if (def.col)
        write_dim(head, *def.col);
    else
        head.null();
    head.value(def.show_missing).end_array();
    std::string text = head.take();

    const auto& trades = ds.filtered.trades;
    std::vector<std::size_t> order(trades.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return trades[a].id < trades[b].id; });
    for (auto i : order) {
        const auto& t = trades[i];
        text += '\n';
        text += fmt::format("{}|{}|", t.id, std::llround(t.net() * 100.0));
        if (t.r)
            text += fmt::format("Some({})|", std::llround(*t.r * 100.0));
        else
            text += "None|";
        append_key_list(text, ds.row_values.trade_keys[i]);
        text += '|';
        if (ds.col_values) {
            text += "Some(";
            append_key_list(text, ds.col_values->trade_keys[i]);
            text += ')';
        } else {
            text += "None";
        }
    }
    return records::sha256_hex(text);
}

Result<CompareDataset> compare_dataset(records::SharedDb& shared, const ReportDef& def,
                                       const trade_filter::TradeFilterContext& context) {
    if (auto problem = validate_report_def(shared, def)) return fail(*problem);
    CompareDataset ds;
    CORVANE_TRY(filtered, trade_filter::trade_filter_where(shared, def.filter, context));
    ds.filtered = std::move(*filtered);
    const auto categories = journal::load_category_catalogue(shared);
    std::vector<std::int64_t> ids;
    ids.reserve(ds.filtered.trades.size());
    for (const auto& t : ds.filtered.trades) ids.push_back(t.id);
    Lookups lookups;
    fill_lookups(shared, def, context, ids, lookups);
    ds.lookups_incomplete = lookups.failed;
    CORVANE_TRY(rows, dimension_values(def.row, categories, ds.filtered, lookups, context));
    ds.row_values = std::move(*rows);
    if (def.col) {
        CORVANE_TRY(cols, dimension_values(*def.col, categories, ds.filtered, lookups, context));
        ds.col_values = std::move(*cols);
    }
    ds.row_groups = dimension_groups(ds.row_values, def.show_missing);
    if (ds.col_values) ds.col_groups = dimension_groups(*ds.col_values, def.show_missing);
    ds.fingerprint = dataset_fingerprint(def, ds);
    return ds;
}

}  // namespace corvane::compare
