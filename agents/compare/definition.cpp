#include "agents/compare/definition.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/presets.hpp"
#include "agents/trade_filter/query.hpp"
#include "core/text/text.hpp"

namespace corvane::compare {
namespace {

struct KindInfo {
    DimKind kind;
    std::string_view name;
    std::string_view label;  // for the category kinds, the template around the category's name
    bool multi;
};

constexpr std::array<KindInfo, 12> kKinds{{
    {DimKind::Playbook, "playbook", "Playbook (all versions)", false},
    {DimKind::PlaybookVersion, "playbook_version", "Playbook version", false},
    {DimKind::Compliance, "compliance", "Playbook compliance", false},
    {DimKind::Session, "session", "Trading session (opened, UTC)", false},
    {DimKind::Symbol, "symbol", "Symbol", false},
    {DimKind::Direction, "direction", "Direction", false},
    {DimKind::Origin, "origin", "Trade origin", false},
    {DimKind::TradeMood, "trade_mood", "Trade mood (journal)", false},
    {DimKind::Setup, "setup", "Setup", false},
    {DimKind::Mistake, "mistake", "Mistakes", true},
    {DimKind::TradeCategory, "trade_category", "{} (trade category)", false},
    {DimKind::DayCategory, "day_category", "{} (day category, by close day)", false},
}};

const KindInfo& kind_info(DimKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

constexpr std::array<std::string_view, 5> kMetricNames{"net", "trades", "win_rate", "avg_r", "profit_factor"};
constexpr std::array<std::string_view, 5> kMetricLabels{"Net result", "Trades", "Win rate", "Average R", "Profit factor"};
constexpr std::array<std::string_view, 3> kSortNames{"natural", "trades", "metric"};
constexpr std::array<std::string_view, 2> kViewNames{"table", "heatmap"};

template <class E, std::size_t N>
std::optional<E> enum_from_name(const std::array<std::string_view, N>& names, const Json& v) {
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == s) return static_cast<E>(i);
    return std::nullopt;
}

std::string category_scope_label(std::string_view scope) {
    return scope == "day" ? "day category" : "trade category";
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

}  // namespace

std::string_view dim_kind_name(DimKind kind) { return kind_info(kind).name; }

std::optional<DimKind> dim_kind_from_name(std::string_view name) {
    for (const auto& k : kKinds)
        if (k.name == name) return k.kind;
    return std::nullopt;
}

std::string_view metric_name(CompareMetric metric) { return kMetricNames[static_cast<std::size_t>(metric)]; }

std::optional<CompareMetric> metric_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kMetricNames.size(); ++i)
        if (kMetricNames[i] == name) return static_cast<CompareMetric>(i);
    return std::nullopt;
}

std::string_view sort_name(CompareSort sort) { return kSortNames[static_cast<std::size_t>(sort)]; }
std::string_view view_name(CompareView view) { return kViewNames[static_cast<std::size_t>(view)]; }
std::string_view metric_label(CompareMetric metric) { return kMetricLabels[static_cast<std::size_t>(metric)]; }

void write_dim(JsonWriter& w, const Dim& dim) {
    w.begin_object().field("kind", dim_kind_name(dim.kind));
    if (dim.is_category()) w.field("id", dim.id);
    w.end_object();
}

Result<Dim> read_dim(const Json& value) {
    if (!value.is_object()) return fail(json_invalid_type(value, "internally tagged enum Dim"));
    auto kind_it = value.find("kind");
    if (kind_it == value.end()) return fail("missing field `kind`");
    if (!kind_it->is_string()) return fail(json_invalid_type(*kind_it, "a string"));
    auto kind = dim_kind_from_name(kind_it->get_ref<const std::string&>());
    if (!kind) return fail(fmt::format("unknown variant `{}`", kind_it->get_ref<const std::string&>()));
    Dim dim{*kind, 0};
    if (dim.is_category()) {
        auto id_it = value.find("id");
        if (id_it == value.end()) return fail("missing field `id`");
        auto id = json_as_i64(*id_it);
        if (!id) return std::unexpected(id.error());
        dim.id = *id;
    }
    return dim;
}

void write_report_def(JsonWriter& w, const ReportDef& def) {
    w.begin_object().key("row");
    write_dim(w, def.row);
    w.key("col");
    if (def.col)
        write_dim(w, *def.col);
    else
        w.null();
    w.field("metric", metric_name(def.metric))
        .key("filter")
        .raw(trade_filter::trade_filter_to_json(trade_filter::normalize_trade_filter(def.filter)))
        .field("sort", sort_name(def.sort))
        .field("show_missing", def.show_missing)
        .field("small_sample", def.small_sample)
        .field("view", view_name(def.view))
        .end_object();
}

std::string report_def_json(const ReportDef& def) {
    JsonWriter w;
    write_report_def(w, def);
    return w.take();
}

void write_dim_title(JsonWriter& w, const DimTitle& t) {
    w.begin_object().key("dim");
    write_dim(w, t.dim);
    w.field("label", t.label).field("multi_valued", t.multi_valued).field("archived", t.archived).end_object();
}

Result<const journal::JournalCategory*> find_report_category(const std::vector<journal::JournalCategory>& categories,
                                                             std::int64_t id, std::string_view scope) {
    for (const auto& c : categories) {
        if (c.id != id) continue;
        if (c.scope == scope) return &c;
        return fail(fmt::format("\"{}\" is a {}, not a {}", c.name, category_scope_label(c.scope),
                                category_scope_label(scope)));
    }
    return fail("that category no longer exists: choose another dimension");
}

Result<DimTitle> dim_title(const Dim& dim, const std::vector<journal::JournalCategory>& categories) {
    const auto& info = kind_info(dim.kind);
    if (!dim.is_category()) return DimTitle{dim, std::string(info.label), info.multi, false};
    CORVANE_TRY(category,
                find_report_category(categories, dim.id, dim.kind == DimKind::DayCategory ? "day" : "trade"));
    const auto* c = *category;
    return DimTitle{dim, fmt::format(fmt::runtime(info.label), c->name), c->multi, c->archived};
}

ReadReportDef read_report_def(records::SharedDb& shared, std::int64_t schema, std::string_view text) {
    ReadReportDef out;
    auto& problems = out.problems;
    if (schema != kReportDefVersion)
        problems.push_back(fmt::format(
            "This report was saved in another format (version {}, this app reads version {}): what it understands was "
            "kept.",
            schema, kReportDefVersion));
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) {
        problems.push_back("This report's configuration could not be read: it was reset to the default.");
        return out;
    }
    const Json& o = *parsed;
    const auto categories = journal::load_category_catalogue(shared);

    auto present = [&](const char* key) -> const Json* {
        auto it = o.find(key);
        if (it == o.end()) return nullptr;
        return &*it;
    };
    // Row (required) and column (optional).
    auto read_dimension = [&](const char* key, std::string_view label, bool required) -> std::optional<Dim> {
        const Json* v = present(key);
        if (!v || v->is_null()) {
            if (required) {
                out.runnable = false;
                problems.push_back(fmt::format("This report has no {}: choose one to run it.", label));
            }
            return std::nullopt;
        }
        auto dim = read_dim(*v);
        if (!dim) {
            out.runnable = false;
            problems.push_back(
                fmt::format("This report's {} isn't one this version knows: choose another to run it.", label));
            return std::nullopt;
        }
        auto title = dim_title(*dim, categories);
        if (!title) {
            out.runnable = false;
            problems.push_back(fmt::format(
                "This report's {} uses a category that no longer exists: choose another dimension to run it.", label));
        } else if (title->archived) {
            problems.push_back(fmt::format("This report's {} uses an archived category: it still works.", label));
        }
        return *dim;
    };
    if (auto row = read_dimension("row", "row dimension", true)) out.def.row = *row;
    out.def.col = read_dimension("col", "column dimension", false);

    auto unreadable = [&](std::string_view label) {
        problems.push_back(fmt::format("This report's {} could not be read: the default is used.", label));
    };
    if (const Json* v = present("metric")) {
        if (auto m = enum_from_name<CompareMetric>(kMetricNames, *v)) out.def.metric = *m;
        else unreadable("metric");
    }
    if (const Json* v = present("sort")) {
        if (auto s = enum_from_name<CompareSort>(kSortNames, *v)) out.def.sort = *s;
        else unreadable("sort order");
    }
    if (const Json* v = present("view")) {
        if (auto s = enum_from_name<CompareView>(kViewNames, *v)) out.def.view = *s;
        else unreadable("view");
    }
    if (const Json* v = present("show_missing")) {
        if (auto b = json_as_bool(*v)) out.def.show_missing = *b;
        else unreadable("missing-value choice");
    }
    if (const Json* v = present("small_sample")) {
        if (auto n = json_as_u32(*v)) {
            if (*n < 1 || *n > 1000) {
                problems.push_back(fmt::format("This report's small-sample threshold was out of range: {} is used.",
                                               kDefaultSmallSample));
            } else {
                out.def.small_sample = *n;
            }
        } else {
            unreadable("small-sample threshold");
        }
    }
    if (const Json* v = present("filter")) {
        auto loaded = trade_filter::load_filter_preset(shared, trade_filter::kSchemaVersion, to_json(*v));
        out.def.filter = std::move(loaded.filter);
        for (auto& p : loaded.problems) {
            replace_all(p, "This preset", "This report's filter");
            replace_all(p, "this preset", "this report");
            problems.push_back(std::move(p));
        }
    }
    if (out.def.col && out.def.col->same_as(out.def.row)) {
        out.def.col.reset();
        problems.push_back("This report had the same dimension twice: the column was removed.");
    }
    return out;
}

Result<std::string> normalize_report_name(std::string_view name) {
    const auto refused = [] { return fail(fmt::format("a report name is 1-{} characters", kMaxReportNameChars)); };
    std::string out;
    out.reserve(name.size());
    bool pending_space = false;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t start = i;
        const char32_t c = text::next_char(name, i);
        if (text::is_unicode_space(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (c < 32 || (c >= 127 && c <= 159)) return refused();
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.append(name.substr(start, i - start));
    }
    const std::size_t n = text::char_count(out);
    if (n == 0 || n > kMaxReportNameChars) return refused();
    return out;
}

std::optional<std::string> validate_report_def(records::SharedDb& shared, const ReportDef& def) {
    const auto categories = journal::load_category_catalogue(shared);
    if (auto t = dim_title(def.row, categories); !t) return t.error().message;
    if (def.col)
        if (auto t = dim_title(*def.col, categories); !t) return t.error().message;
    if (def.col && def.col->same_as(def.row)) return "choose two different dimensions (or no column)";
    if (def.small_sample < 1 || def.small_sample > 1000) return "the small-sample threshold is 1 to 1000 trades";
    const auto filter = trade_filter::normalize_trade_filter(def.filter);
    if (auto problem = trade_filter::validate_trade_filter(filter)) return problem;
    return trade_filter::all_of_single_choice(categories, filter);
}

}  // namespace corvane::compare
