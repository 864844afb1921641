#pragma once
// The paper book report: whether the board's backed signals would have made money, judged on the
// scored paper trades of the last N days (rule signals never count): counts, one overall group
// with a band around its mean R, a t statistic with a verdict, six breakdowns and the newest rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::sql {
class Stmt;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard {

struct PaperRow {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string symbol;
    std::string side;
    std::string reason;
    std::optional<std::int64_t> quality;
    std::optional<bool> funds_with;
    std::optional<bool> funds_crowded;
    std::optional<bool> rates_with;
    std::string outcome;  // empty while pending
    double r = 0;
};

struct PaperGroup {
    std::string key;
    std::uint32_t n = 0;
    std::uint32_t wins = 0;
    std::uint32_t losses = 0;
    std::uint32_t timeouts = 0;
    std::optional<double> win_pct;
    std::optional<double> avg_r;
    double total_r = 0;
    std::optional<double> low_r;
    std::optional<double> high_r;
    // While filling.
    double sum = 0;
    double sum_sq = 0;
};

// One group as the scorecards answer it, and a named array of them.
void write_paper_group(JsonWriter& w, const PaperGroup& g);
void write_paper_groups(JsonWriter& w, std::string_view key, const std::vector<PaperGroup>& groups);

struct PaperBookReport {
    std::uint32_t days = 0;
    std::uint32_t signals = 0;
    std::uint32_t scored = 0;
    std::uint32_t running = 0;
    PaperGroup overall;
    std::optional<double> t_stat;
    std::string verdict;
    std::string verdict_text;
    std::vector<PaperGroup> by_symbol, by_reason, by_quality, by_funds, by_crowding, by_rates;
    std::vector<PaperRow> recent;
};

Result<PaperRow> read_paper_row(const sql::Stmt& row);
void add_to_paper_group(PaperGroup& g, const std::string& outcome, double r);
void finish_paper_group(PaperGroup& g);
// The window is the days before now_ms (0 when before 1970).
Result<PaperBookReport> paper_book_report(records::SharedDb& db, std::uint32_t days, std::int64_t now_ms);
std::string paper_book_json(const PaperBookReport& report);

}  // namespace corvane::scorecard
