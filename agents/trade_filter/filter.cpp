#include "agents/trade_filter/filter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/json/record_io.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::trade_filter {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kMaxDays = 36'600;
constexpr std::size_t kMaxValues = 200;
constexpr std::size_t kMaxCategoryConditions = 20;
constexpr std::size_t kMaxCategoryValues = 50;

constexpr std::array<std::string_view, 7> kOrigins = {"app", "lead", "auto", "trend", "rules", "manual", "import"};
constexpr std::array<std::string_view, 3> kOutcomes = {"win", "loss", "breakeven"};
constexpr std::array<std::string_view, 7> kMoods = {"none",      "calm",      "bored",     "anxious",
                                                    "euphoric", "confident", "frustrated"};
constexpr std::array<std::string_view, 4> kCompliance = {"compliant", "noncompliant", "incomplete", "not_scorable"};
constexpr std::array<std::string_view, 3> kReview = {"complete", "partial", "unreviewed"};
constexpr std::array<std::string_view, 4> kSessions = {"Asia", "London", "New York", "Between sessions"};
constexpr std::array<std::string_view, 4> kStrategyKinds = {"rule", "playbook", "plan", "system"};
constexpr std::array<std::string_view, 8> kAttribution = {
    "captured",       "recovered",           "mixed",
    "none_planned",   "not_recorded",        "identity_check",
    "selected_after_entry", "assigned_after_close"};

template <std::size_t N>
bool in_set(const std::array<std::string_view, N>& set, std::string_view v) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// a - b without leaving the 64-bit range.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::min()
                                                         : std::numeric_limits<std::int64_t>::max();
    return out;
}

int days_in_month(int year, int month) {
    for (int d = 31; d > 28; --d)
        if (is_valid_date(year, month, d)) return d;
    return 28;
}

// The day count of a "{N}d" period: none when the text before "d" is not an optional sign followed
// by ASCII digits, or does not fit 64 bits.
std::optional<std::int64_t> read_day_count(std::string_view body) {
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    // Accumulated towards the negative side so that the 64-bit minimum reads too.
    std::int64_t v = 0;
    for (char c : body) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(v, 10, &v)) return std::nullopt;
        if (__builtin_sub_overflow(v, static_cast<std::int64_t>(c - '0'), &v)) return std::nullopt;
    }
    if (negative) return v;
    if (v == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -v;
}

void dedup_texts(std::vector<std::string>& list, bool upper) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (auto& v : list) {
        std::string t(text::trim(v));
        if (upper) t = text::to_upper_unicode(t);
        if (t.empty()) continue;
        if (std::find(out.begin(), out.end(), t) != out.end()) continue;
        out.push_back(std::move(t));
    }
    list = std::move(out);
}

template <class T>
void dedup(std::vector<T>& list) {
    std::vector<T> out;
    out.reserve(list.size());
    for (auto& v : list)
        if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(std::move(v));
    list = std::move(out);
}

std::optional<std::string> check_range(const std::optional<double>& lo, const std::optional<double>& hi,
                                       std::string_view label) {
    if ((lo && !std::isfinite(*lo)) || (hi && !std::isfinite(*hi)))
        return fmt::format("the {} range needs numbers", label);
    if (lo && hi && *lo > *hi) return fmt::format("the {} range's low end is above its high end", label);
    return std::nullopt;
}

}  // namespace

const std::vector<std::string_view> kTradeFilterKeys = {
    "period",     "from",         "to",         "date_field",      "symbols",     "side",
    "origins",    "outcomes",     "setups",     "mistakes",        "include_suggested",
    "moods",      "plan_min",     "plan_max",   "plan_none",       "journal",     "playbooks",
    "versions",   "no_playbook",  "compliance", "review",          "sessions",    "net_min",
    "net_max",    "r_min",        "r_max",      "r_unknown",       "approach_not_recorded",
    "strategies", "strategy_versions", "strategy_kinds", "attribution", "categories"};

std::string_view condition_mode_name(ConditionMode mode) { return mode == ConditionMode::All ? "all" : "any"; }
std::string_view date_field_name(DateField field) { return field == DateField::Open ? "open" : "close"; }

}  // namespace corvane::trade_filter

namespace corvane::json_io {

using trade_filter::CategoryCondition;
using trade_filter::ConditionMode;
using trade_filter::DateField;
using trade_filter::TagCondition;
using trade_filter::TradeFilter;

namespace {

// A unit variant: its name as a string, or an object with exactly that one key and a null value.
// The checks and their sentences follow the value reader the UI's arguments have always met: the
// member count first ("map with a single key"), then the name, then the null.
template <class E>
E read_unit_variant(Source& s, std::string_view a, E ea, std::string_view b, E eb) {
    auto pick = [&](const std::string& name) -> E {
        if (name == a) return ea;
        if (name == b) return eb;
        s.fail(fmt::format("unknown variant `{}`, expected `{}` or `{}`", name, a, b));
        __builtin_unreachable();
    };
    switch (s.peek()) {
        case Kind::String: return pick(s.take_string());
        case Kind::Object: {
            Json whole = s.take_json();
            if (whole.size() != 1) s.fail("invalid value: map, expected map with a single key");
            auto it = whole.begin();
            E e = pick(it.key());
            if (!it.value().is_null()) s.fail(json_invalid_type(it.value(), "unit"));
            return e;
        }
        default: s.fail_type("string or map");
    }
    __builtin_unreachable();
}

}  // namespace

template <>
struct TypeIo<ConditionMode> {
    static void read(Source& s, ConditionMode& v) {
        v = read_unit_variant(s, "any", ConditionMode::Any, "all", ConditionMode::All);
    }
    static void write(JsonSink& w, ConditionMode v) { w.string(trade_filter::condition_mode_name(v)); }
};

template <>
struct TypeIo<DateField> {
    static void read(Source& s, DateField& v) {
        v = read_unit_variant(s, "close", DateField::Close, "open", DateField::Open);
    }
    static void write(JsonSink& w, DateField v) { w.string(trade_filter::date_field_name(v)); }
};

template <>
struct RecordDef<TagCondition> {
    static constexpr std::string_view name = "TagCondition";
    static TagCondition defaults() { return {}; }
    static std::span<const FieldDef<TagCondition>> fields() {
        static const FieldDef<TagCondition> f[] = {
            CORVANE_FIELD(TagCondition, ids),
            CORVANE_FIELD(TagCondition, mode),
            CORVANE_FIELD(TagCondition, exclude),
        };
        return f;
    }
};

template <>
struct RecordDef<CategoryCondition> {
    static constexpr std::string_view name = "CategoryCondition";
    static CategoryCondition defaults() { return {}; }
    static std::span<const FieldDef<CategoryCondition>> fields() {
        static const FieldDef<CategoryCondition> f[] = {
            CORVANE_FIELD(CategoryCondition, category_id), CORVANE_FIELD(CategoryCondition, values),
            CORVANE_FIELD(CategoryCondition, mode),        CORVANE_FIELD(CategoryCondition, exclude),
            CORVANE_FIELD(CategoryCondition, missing),
        };
        return f;
    }
};

// Read only: the older single-value keys are never written.
#define CORVANE_FIELD_READ_ONLY(R, m)                                                                        \
    ::corvane::json_io::FieldDef<R> {                                                                        \
        #m, &::corvane::json_io::MemberIo<&R::m>::read, &::corvane::json_io::MemberIo<&R::m>::write, false, \
            [](const R&) { return true; }                                                                    \
    }

template <>
struct RecordDef<TradeFilter> {
    static constexpr std::string_view name = "TradeFilter";
    static TradeFilter defaults() { return {}; }
    static std::span<const FieldDef<TradeFilter>> fields() {
        static const FieldDef<TradeFilter> f[] = {
            CORVANE_FIELD(TradeFilter, period),
            CORVANE_FIELD(TradeFilter, from),
            CORVANE_FIELD(TradeFilter, to),
            CORVANE_FIELD(TradeFilter, date_field),
            CORVANE_FIELD(TradeFilter, symbols),
            CORVANE_FIELD(TradeFilter, side),
            CORVANE_FIELD(TradeFilter, origins),
            CORVANE_FIELD(TradeFilter, outcomes),
            CORVANE_FIELD(TradeFilter, setups),
            CORVANE_FIELD(TradeFilter, mistakes),
            CORVANE_FIELD(TradeFilter, include_suggested),
            CORVANE_FIELD(TradeFilter, moods),
            CORVANE_FIELD(TradeFilter, plan_min),
            CORVANE_FIELD(TradeFilter, plan_max),
            CORVANE_FIELD(TradeFilter, plan_none),
            CORVANE_FIELD(TradeFilter, journal),
            CORVANE_FIELD(TradeFilter, playbooks),
            CORVANE_FIELD(TradeFilter, versions),
            CORVANE_FIELD(TradeFilter, no_playbook),
            CORVANE_FIELD(TradeFilter, compliance),
            CORVANE_FIELD(TradeFilter, review),
            CORVANE_FIELD(TradeFilter, sessions),
            CORVANE_FIELD(TradeFilter, net_min),
            CORVANE_FIELD(TradeFilter, net_max),
            CORVANE_FIELD(TradeFilter, r_min),
            CORVANE_FIELD(TradeFilter, r_max),
            CORVANE_FIELD(TradeFilter, r_unknown),
            CORVANE_FIELD(TradeFilter, approach_not_recorded),
            CORVANE_FIELD(TradeFilter, strategies),
            CORVANE_FIELD(TradeFilter, strategy_versions),
            CORVANE_FIELD(TradeFilter, strategy_kinds),
            CORVANE_FIELD(TradeFilter, attribution),
            CORVANE_FIELD(TradeFilter, categories),
            CORVANE_FIELD_READ_ONLY(TradeFilter, symbol),
            CORVANE_FIELD_READ_ONLY(TradeFilter, origin),
        };
        return f;
    }
};

}  // namespace corvane::json_io

namespace corvane::trade_filter {

Result<TradeFilter> read_trade_filter(std::string_view input) {
    if (!text::is_valid_utf8(input)) {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < input.size();) {
            std::size_t n = text::utf8_sequence_length(input, i);
            if (n == 0) break;
            if (input[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
            i += n;
        }
        return fail(fmt::format("invalid UTF-8 at line {} column {}", line, column));
    }
    return json_io::read_text<TradeFilter>(input);
}

Result<TradeFilter> read_trade_filter_value(const Json& value) { return json_io::read_value<TradeFilter>(value); }

std::string trade_filter_to_json(const TradeFilter& filter) { return json_io::write_text(filter, false); }

Json trade_filter_json_value(const TradeFilter& filter) { return json_io::write_value(filter); }

TradeFilter normalize_trade_filter(TradeFilter f) {
    if (f.symbol) {
        std::string t(text::trim(*f.symbol));
        if (!t.empty()) f.symbols.push_back(std::move(t));
        f.symbol.reset();
    }
    if (f.origin) {
        std::string t(text::trim(*f.origin));
        if (!t.empty()) f.origins.push_back(std::move(t));
        f.origin.reset();
    }
    dedup_texts(f.symbols, true);
    for (auto* list : {&f.origins, &f.outcomes, &f.moods, &f.compliance, &f.review, &f.sessions, &f.strategies,
                       &f.strategy_kinds, &f.attribution})
        dedup_texts(*list, false);
    for (auto* list : {&f.setups.ids, &f.mistakes.ids, &f.playbooks, &f.versions, &f.strategy_versions}) dedup(*list);
    for (auto& c : f.categories) dedup(c.values);
    {
        std::vector<CategoryCondition> out;
        out.reserve(f.categories.size());
        for (auto& c : f.categories)
            if (out.empty() || !(out.back() == c)) out.push_back(std::move(c));
        f.categories = std::move(out);
    }
    if (f.side) {
        std::string t = text::to_upper_unicode(text::trim(*f.side));
        if (t.empty()) f.side.reset();
        else f.side = std::move(t);
    }
    if (f.journal) {
        std::string t(text::trim(*f.journal));
        if (t.empty()) f.journal.reset();
        else f.journal = std::move(t);
    }
    if (text::trim(f.period).empty()) f.period = "all";
    return f;
}

std::optional<std::string> validate_trade_filter(const TradeFilter& f) {
    if (auto w = resolve_filter_period(f, 0); !w) return w.error().message;
    if (f.side && *f.side != "BUY" && *f.side != "SELL")
        return fmt::format("unknown side \"{}\" (BUY or SELL)", *f.side);

    struct KeywordList {
        const std::vector<std::string>* list;
        bool (*known)(std::string_view);
        std::string_view label;
    };
    const KeywordList lists[] = {
        {&f.origins, [](std::string_view v) { return in_set(kOrigins, v); }, "origin"},
        {&f.outcomes, [](std::string_view v) { return in_set(kOutcomes, v); }, "outcome"},
        {&f.moods, [](std::string_view v) { return in_set(kMoods, v); }, "mood"},
        {&f.compliance, [](std::string_view v) { return in_set(kCompliance, v); }, "compliance status"},
        {&f.review, [](std::string_view v) { return in_set(kReview, v); }, "review status"},
        {&f.sessions, [](std::string_view v) { return in_set(kSessions, v); }, "session"},
        {&f.strategy_kinds, [](std::string_view v) { return in_set(kStrategyKinds, v); }, "strategy kind"},
        {&f.attribution, [](std::string_view v) { return in_set(kAttribution, v); }, "attribution state"},
        {&f.strategies, [](std::string_view v) { return is_strategy_ref(v); }, "strategy"},
    };
    for (const auto& l : lists)
        for (const auto& v : *l.list)
            if (!l.known(v)) return fmt::format("unknown {} \"{}\"", l.label, v);

    if (f.journal && *f.journal != "journaled" && *f.journal != "not_journaled")
        return fmt::format("unknown journal status \"{}\"", *f.journal);

    auto plan_ok = [](const std::optional<std::uint8_t>& p) { return !p || (*p >= 1 && *p <= 5); };
    if (!plan_ok(f.plan_min) || !plan_ok(f.plan_max)) return std::string("the plan score is 1-5");
    if (f.plan_min && f.plan_max && *f.plan_min > *f.plan_max)
        return std::string("the lowest plan score is above the highest");

    if (auto e = check_range(f.net_min, f.net_max, "net result")) return e;
    if (auto e = check_range(f.r_min, f.r_max, "R")) return e;

    if (f.symbols.size() > kMaxValues || f.setups.ids.size() > kMaxValues || f.mistakes.ids.size() > kMaxValues ||
        f.playbooks.size() > kMaxValues || f.versions.size() > kMaxValues || f.strategies.size() > kMaxValues ||
        f.strategy_versions.size() > kMaxValues)
        return fmt::format("up to {} values per condition", kMaxValues);
    if (f.categories.size() > kMaxCategoryConditions)
        return fmt::format("up to {} category conditions", kMaxCategoryConditions);
    for (const auto& c : f.categories)
        if (c.values.size() > kMaxCategoryValues)
            return fmt::format("up to {} values per category condition", kMaxCategoryValues);
    return std::nullopt;
}

Result<std::optional<PeriodWindow>> resolve_filter_period(const TradeFilter& f, std::int64_t ref_ms) {
    using Window = std::optional<PeriodWindow>;
    const std::string& p = f.period;
    if (p.size() >= 2 && p.back() == 'd' && p != "+d" && p != "-d") {
        if (auto n = read_day_count(std::string_view(p).substr(0, p.size() - 1))) {
            if (*n < 1 || *n > kMaxDays) return fail("the number of days is 1 to 36600");
            return Window(PeriodWindow{saturating_sub(ref_ms, *n * kDayMs), std::nullopt});
        }
    }
    if (p.empty() || p == "all") return Window{};
    if (p == "ytd") {
        UtcDate d = utc_date_from_ms(ref_ms);
        return Window(PeriodWindow{day_start_ms(FilterDate{d.year, 1, 1}), std::nullopt});
    }
    if (p == "1m" || p == "3m" || p == "12m") {
        const int back = p == "1m" ? 1 : p == "3m" ? 3 : 12;
        UtcDate d = utc_date_from_ms(ref_ms);
        int year = d.year;
        int month = d.month - back;
        while (month < 1) {
            month += 12;
            --year;
        }
        if (year < 0) return Window{};
        const int day = std::min(d.day, days_in_month(year, month));
        return Window(PeriodWindow{day_start_ms(FilterDate{year, month, day}), std::nullopt});
    }
    if (p == "custom") {
        CORVANE_TRY(start, parse_filter_date(f.from, "start"));
        CORVANE_TRY(end, parse_filter_date(f.to, "end"));
        if (*end < *start) return fail("the end date is before the start date");
        return Window(PeriodWindow{day_start_ms(*start), day_start_ms(*end) + kDayMs});
    }
    return fail(fmt::format("unknown period {}", p));
}

Result<FilterDate> parse_filter_date(const std::optional<std::string>& input, std::string_view label) {
    std::string_view t = input ? text::trim(*input) : std::string_view{};
    if (t.empty()) return fail(fmt::format("choose the {} date", label));
    auto bad = [&] { return fail(fmt::format("the {} date should look like 2026-01-31", label)); };
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return bad();
    auto digits = [&](std::size_t at, std::size_t n, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    FilterDate d;
    if (!digits(0, 4, d.year) || !digits(5, 2, d.month) || !digits(8, 2, d.day)) return bad();
    if (!is_valid_date(d.year, d.month, d.day)) return bad();
    return d;
}

std::int64_t day_start_ms(const FilterDate& date) { return days_from_civil(date.year, date.month, date.day) * kDayMs; }

bool is_strategy_ref(std::string_view t) {
    auto colon = t.find(':');
    if (colon == std::string_view::npos) return false;
    if (!in_set(kStrategyKinds, t.substr(0, colon))) return false;
    const std::size_t n = text::char_count(t.substr(colon + 1));
    return n >= 1 && n <= 64;
}

bool is_known_origin(std::string_view t) { return in_set(kOrigins, t); }
bool is_known_mood(std::string_view t) { return in_set(kMoods, t); }
bool is_known_attribution(std::string_view t) { return in_set(kAttribution, t); }

}  // namespace corvane::trade_filter
