#pragma once
// Comparison report definitions: which trades (a trade filter), split by a row dimension and
// optionally a column dimension, with one metric per cell. The stored JSON form, the lenient
// reader of stored texts (keeps what it can, says what it changed, never fails), dimension titles,
// report names and the checks a definition passes before it is saved or run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/journal/categories.hpp"
#include "agents/trade_filter/filter.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::compare {

// The format version of the stored form.
inline constexpr std::int64_t kReportDefVersion = 1;
inline constexpr std::uint32_t kDefaultSmallSample = 20;
inline constexpr std::size_t kMaxReportNameChars = 60;

// In their fixed order.
enum class DimKind {
    Playbook,
    PlaybookVersion,
    Compliance,
    Session,
    Symbol,
    Direction,
    Origin,
    TradeMood,
    Setup,
    Mistake,
    TradeCategory,
    DayCategory,
};
enum class CompareMetric { Net, Trades, WinRate, AvgR, ProfitFactor };
enum class CompareSort { Natural, Trades, Metric };
enum class CompareView { Table, Heatmap };

struct Dim {
    DimKind kind = DimKind::Playbook;
    std::int64_t id = 0;  // the journal category of the two category kinds; 0 otherwise

    bool is_category() const { return kind == DimKind::TradeCategory || kind == DimKind::DayCategory; }
    // The same dimension: equal kinds and, for category kinds, equal ids.
    bool same_as(const Dim& other) const { return kind == other.kind && (!is_category() || id == other.id); }
    bool operator==(const Dim&) const = default;
};

struct ReportDef {
    Dim row;
    std::optional<Dim> col;
    CompareMetric metric = CompareMetric::Net;
    trade_filter::TradeFilter filter;
    CompareSort sort = CompareSort::Natural;
    bool show_missing = true;
    std::uint32_t small_sample = kDefaultSmallSample;
    CompareView view = CompareView::Table;
    bool operator==(const ReportDef&) const = default;
};

struct DimTitle {
    Dim dim;
    std::string label;
    bool multi_valued = false;
    bool archived = false;
    bool operator==(const DimTitle&) const = default;
};

// A stored definition as read: repaired where needed, the notes in the order they arose, and
// whether it can run without a change.
struct ReadReportDef {
    ReportDef def;
    std::vector<std::string> problems;
    bool runnable = true;
};

std::string_view dim_kind_name(DimKind kind);
std::optional<DimKind> dim_kind_from_name(std::string_view name);
std::string_view metric_name(CompareMetric metric);
std::optional<CompareMetric> metric_from_name(std::string_view name);
std::string_view sort_name(CompareSort sort);
std::string_view view_name(CompareView view);
// "Net result", "Trades", "Win rate", "Average R", "Profit factor".
std::string_view metric_label(CompareMetric metric);

// {"kind":...} or {"kind":...,"id":N} for the category kinds.
void write_dim(JsonWriter& w, const Dim& dim);
// A dimension from its JSON form: an object with a known `kind` (other keys ignored) and, for the
// category kinds, an integer `id`.
Result<Dim> read_dim(const Json& value);

// The stored form: compact, keys in the order row, col, metric, filter (normalised), sort,
// show_missing, small_sample, view.
void write_report_def(JsonWriter& w, const ReportDef& def);
std::string report_def_json(const ReportDef& def);

// {"dim","label","multi_valued","archived"}
void write_dim_title(JsonWriter& w, const DimTitle& title);

// The category of that id when it has the wanted scope ("trade" or "day"); otherwise the sentence.
Result<const journal::JournalCategory*> find_report_category(const std::vector<journal::JournalCategory>& categories,
                                                             std::int64_t id, std::string_view scope);
Result<DimTitle> dim_title(const Dim& dim, const std::vector<journal::JournalCategory>& categories);

// Reads a stored definition; never fails and never writes.
ReadReportDef read_report_def(records::SharedDb& shared, std::int64_t schema, std::string_view text);

// White space collapsed to single spaces and trimmed; 1 to 60 characters. A name holding control
// characters is refused with the same sentence.
Result<std::string> normalize_report_name(std::string_view name);

// The first reason the definition can't be saved or run, or none.
std::optional<std::string> validate_report_def(records::SharedDb& shared, const ReportDef& def);

}  // namespace corvane::compare
