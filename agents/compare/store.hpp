#pragma once
// The saved comparison reports (`compare_reports`): named definitions, read back through the
// lenient reader on every read (repairs are never written back), at most 100 of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/compare/definition.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::compare {

inline constexpr std::int64_t kMaxSavedReports = 100;

struct StoredReport {
    std::int64_t id = 0;
    std::string name;
    std::int64_t schema = 0;
    std::string definition;
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
};

struct SavedReport {
    std::int64_t id = 0;
    std::string name;
    ReportDef def;
    std::vector<std::string> problems;
    bool runnable = true;
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
};

// {"id","name","def","problems","runnable","created_ms","updated_ms"}
void write_saved_report(JsonWriter& w, const SavedReport& report);
std::string saved_report_json(const SavedReport& report);
std::string saved_reports_json(const std::vector<SavedReport>& reports);

// The stored rows, all (by name without regard to ASCII case, then id) or the one of that id; a
// failed read gives none.
std::vector<StoredReport> list_compare_reports(records::SharedDb& shared, std::optional<std::int64_t> id = std::nullopt);
std::optional<SavedReport> load_saved_report(records::SharedDb& shared, std::int64_t id);
std::int64_t count_compare_reports(records::SharedDb& shared);
// The same with the database's error, for callers that must not show a failure as "none".
Result<std::vector<StoredReport>> query_compare_reports(records::SharedDb& shared,
                                                        std::optional<std::int64_t> id = std::nullopt);
Result<std::vector<SavedReport>> query_saved_reports(records::SharedDb& shared);
// Every saved report as read.
std::vector<SavedReport> saved_reports(records::SharedDb& shared);

// The sentence for a failed write of that name: a name clash, or the database's own text.
std::string report_db_error_text(const Error& error, std::string_view name);

// A new report without an id (the count check and the insert are one transaction), a replacement
// of the whole report with one.
Result<SavedReport> save_compare_report(records::SharedDb& shared, std::optional<std::int64_t> id, std::string_view name,
                                        const ReportDef& def, std::int64_t now_ms);
Result<SavedReport> rename_compare_report(records::SharedDb& shared, std::int64_t id, std::string_view name,
                                          std::int64_t now_ms);
// A copy named "{name} (copy)", "{name} (copy 2)" ... from the first 50 characters of the name.
Result<SavedReport> duplicate_compare_report(records::SharedDb& shared, std::int64_t id, std::int64_t now_ms);
Status delete_compare_report(records::SharedDb& shared, std::int64_t id);

}  // namespace corvane::compare
