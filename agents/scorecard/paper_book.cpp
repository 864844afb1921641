#include "agents/scorecard/paper_book.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "agents/scorecard/texts.hpp"
#include "agents/stats/student_t.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::scorecard {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

Result<std::optional<bool>> opt_flag(const sql::Stmt& row, int col) {
    CORVANE_TRY(v, records::row_get_opt_i64(row, col));
    if (!*v) return std::optional<bool>{};
    return std::optional<bool>{**v != 0};
}

bool is_scored(const std::string& outcome) { return outcome == "win" || outcome == "loss" || outcome == "timeout"; }

// Groups keyed by labels listed in their display order; only labels that occur are kept.
std::vector<PaperGroup> ordered_groups(const std::vector<const PaperRow*>& rows, std::span<const std::string_view> order,
                                       std::string_view (*label)(const PaperRow&)) {
    std::vector<PaperGroup> groups(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) groups[i].key = std::string(order[i]);
    for (const PaperRow* r : rows) {
        const std::string_view key = label(*r);
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == key) add_to_paper_group(groups[i], r->outcome, r->r);
    }
    std::vector<PaperGroup> out;
    for (auto& g : groups)
        if (g.n > 0) {
            finish_paper_group(g);
            out.push_back(std::move(g));
        }
    return out;
}

std::string_view optional_label(const std::optional<bool>& v, std::string_view yes, std::string_view no,
                                std::string_view unknown) {
    return !v ? unknown : *v ? yes : no;
}

constexpr std::array<std::string_view, 2> kReason = {"Technical score", "Measured edge"};
constexpr std::array<std::string_view, 4> kQuality = {"Strong (70+)", "Fair (50-69)", "Weak (under 50)", "Not graded"};
constexpr std::array<std::string_view, 3> kFunds = {"Funds with the trade", "Funds against it", "Funds flat or unknown"};
constexpr std::array<std::string_view, 3> kCrowding = {"Crowded on its side", "Not crowded", "Unknown"};
constexpr std::array<std::string_view, 3> kRates = {"Rates moving with it", "Rates moving against it",
                                                     "Rates flat or unknown"};

}  // namespace

Result<PaperRow> read_paper_row(const sql::Stmt& row) {
    PaperRow p;
    CORVANE_TRY(id, records::row_get_i64(row, 0));
    CORVANE_TRY(created, records::row_get_i64(row, 1));
    CORVANE_TRY(symbol, records::row_get_string(row, 2));
    CORVANE_TRY(side, records::row_get_string(row, 3));
    CORVANE_TRY(reason, records::row_get_string(row, 4));
    CORVANE_TRY(quality, records::row_get_opt_i64(row, 5));
    CORVANE_TRY(funds, opt_flag(row, 6));
    CORVANE_TRY(crowded, opt_flag(row, 7));
    CORVANE_TRY(rates, opt_flag(row, 8));
    CORVANE_TRY(outcome, records::row_get_string(row, 9));
    CORVANE_TRY(r, records::row_get_f64(row, 10));
    p.id = *id;
    p.created_at = *created;
    p.symbol = std::move(*symbol);
    p.side = std::move(*side);
    p.reason = std::move(*reason);
    p.quality = *quality;
    p.funds_with = *funds;
    p.funds_crowded = *crowded;
    p.rates_with = *rates;
    p.outcome = std::move(*outcome);
    p.r = *r;
    return p;
}

void add_to_paper_group(PaperGroup& g, const std::string& outcome, double r) {
    ++g.n;
    if (outcome == "win")
        ++g.wins;
    else if (outcome == "loss")
        ++g.losses;
    else
        ++g.timeouts;
    g.sum += r;
    g.sum_sq += r * r;
}

void finish_paper_group(PaperGroup& g) {
    g.total_r = text::round_dp(g.sum, 2);
    if (g.n == 0) return;
    const double n = g.n;
    const double mean = g.sum / n;
    g.avg_r = text::round_dp(mean, 2);
    g.win_pct = text::round_dp(g.wins * 100.0 / n, 1);
    if (g.n >= 2) {
        const double sd = std::sqrt(std::max(g.sum_sq - n * mean * mean, 0.0) / (n - 1));
        if (std::isfinite(mean) && std::isfinite(sd)) {
            const double half = stats::t95(n - 1) * sd / std::sqrt(n);
            g.low_r = text::round_dp(mean - half, 2);
            g.high_r = text::round_dp(mean + half, 2);
        }
    }
}

Result<PaperBookReport> paper_book_report(records::SharedDb& db, std::uint32_t days, std::int64_t now_ms) {
    const std::int64_t now = now_ms < 0 ? 0 : now_ms;
    const std::int64_t cutoff = now - static_cast<std::int64_t>(days) * kDayMs;
    std::vector<PaperRow> rows;
    {
        auto g = db.lock();
        CORVANE_TRY(lent, g->lease("SELECT id, created_at, symbol, side, reason, quality, funds_with, funds_crowded, "
                                   "rates_with, COALESCE(outcome, ''), COALESCE(r, 0) FROM paper_signals "
                                   "WHERE created_at >= ?1 AND rule_id IS NULL"));
        sql::Stmt& st = lent->stmt();
        st.bind(1, cutoff);
        for (;;) {
            CORVANE_TRY(more, st.step());
            if (!*more) break;
            CORVANE_TRY(row, read_paper_row(st));
            rows.push_back(std::move(*row));
        }
    }

    PaperBookReport rep;
    rep.days = days;
    rep.signals = static_cast<std::uint32_t>(rows.size());
    std::vector<const PaperRow*> scored;
    for (const auto& r : rows) {
        if (r.outcome.empty()) ++rep.running;
        if (is_scored(r.outcome)) scored.push_back(&r);
    }
    rep.scored = static_cast<std::uint32_t>(scored.size());
    rep.overall.key = "All";
    for (const PaperRow* r : scored) add_to_paper_group(rep.overall, r->outcome, r->r);
    finish_paper_group(rep.overall);

    const std::size_t n = scored.size();
    double critical = 0;
    if (n >= 2) {
        const double mean = rep.overall.sum / static_cast<double>(n);
        double ss = 0;
        for (const PaperRow* r : scored) ss += (r->r - mean) * (r->r - mean);
        const double variance = ss / static_cast<double>(n - 1);
        rep.t_stat = variance > 0 ? text::round_dp(mean / (std::sqrt(variance) / std::sqrt(static_cast<double>(n))), 2)
                                  : 0.0;
        critical = stats::t95(static_cast<double>(n - 1));
    }
    const std::string avg = signed_fixed(rep.overall.avg_r.value_or(0), 2);
    if (n < 30) {
        rep.verdict = "too_early";
        rep.verdict_text = fmt::format(
            "{} paper trade(s) scored so far; {} are needed before the record says anything about the board's signals.",
            n, 30);
    } else if (*rep.t_stat >= critical) {
        rep.verdict = "edge";
        rep.verdict_text = fmt::format(
            "Over {} paper trades the board's signals averaged {}R, better than luck would explain. Past results don't "
            "guarantee future ones.",
            n, avg);
    } else if (*rep.t_stat <= -critical) {
        rep.verdict = "negative";
        rep.verdict_text = fmt::format(
            "Over {} paper trades the board's signals averaged {}R: worse than random entries. Trading them as they "
            "are loses money.",
            n, avg);
    } else {
        rep.verdict = "no_edge";
        rep.verdict_text = fmt::format(
            "Over {} paper trades the board's signals averaged {}R: not clearly better or worse than random entries.", n,
            avg);
    }

    std::map<std::string, PaperGroup> symbols;
    for (const PaperRow* r : scored) {
        auto& g = symbols[r->symbol];
        g.key = r->symbol;
        add_to_paper_group(g, r->outcome, r->r);
    }
    for (auto& [key, g] : symbols) {
        finish_paper_group(g);
        rep.by_symbol.push_back(std::move(g));
    }
    rep.by_reason = ordered_groups(scored, kReason, [](const PaperRow& r) -> std::string_view {
        return r.reason.starts_with("technical score") ? kReason[0] : kReason[1];
    });
    rep.by_quality = ordered_groups(scored, kQuality, [](const PaperRow& r) -> std::string_view {
        if (!r.quality) return kQuality[3];
        return *r.quality >= 70 ? kQuality[0] : *r.quality >= 50 ? kQuality[1] : kQuality[2];
    });
    rep.by_funds = ordered_groups(scored, kFunds, [](const PaperRow& r) {
        return optional_label(r.funds_with, kFunds[0], kFunds[1], kFunds[2]);
    });
    rep.by_crowding = ordered_groups(scored, kCrowding, [](const PaperRow& r) {
        return optional_label(r.funds_crowded, kCrowding[0], kCrowding[1], kCrowding[2]);
    });
    rep.by_rates = ordered_groups(scored, kRates, [](const PaperRow& r) {
        return optional_label(r.rates_with, kRates[0], kRates[1], kRates[2]);
    });

    for (auto& r : rows)
        if (r.outcome != "nodata") rep.recent.push_back(std::move(r));
    std::stable_sort(rep.recent.begin(), rep.recent.end(),
                     [](const PaperRow& a, const PaperRow& b) { return a.created_at > b.created_at; });
    if (rep.recent.size() > 60) rep.recent.resize(60);
    return rep;
}

std::string paper_book_json(const PaperBookReport& r) {
    JsonWriter w;
    w.begin_object();
    w.field("days", r.days).field("signals", r.signals).field("scored", r.scored).field("running", r.running);
    w.key("overall");
    write_paper_group(w, r.overall);
    w.field("t_stat", r.t_stat).field("verdict", r.verdict).field("verdict_text", r.verdict_text);
    write_paper_groups(w, "by_symbol", r.by_symbol);
    write_paper_groups(w, "by_reason", r.by_reason);
    write_paper_groups(w, "by_quality", r.by_quality);
    write_paper_groups(w, "by_funds", r.by_funds);
    write_paper_groups(w, "by_crowding", r.by_crowding);
    write_paper_groups(w, "by_rates", r.by_rates);
    w.key("recent").begin_array();
    for (const auto& p : r.recent) {
        w.begin_object();
        w.field("id", p.id).field("created_at", p.created_at).field("symbol", p.symbol).field("side", p.side);
        w.field("reason", p.reason).field("quality", p.quality).field("funds_with", p.funds_with);
        w.field("funds_crowded", p.funds_crowded).field("rates_with", p.rates_with).field("outcome", p.outcome);
        w.field("r", p.r);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.str();
}

void write_paper_group(JsonWriter& w, const PaperGroup& g) {
    w.begin_object();
    w.field("key", g.key).field("n", g.n).field("wins", g.wins).field("losses", g.losses).field("timeouts", g.timeouts);
    w.field("win_pct", g.win_pct).field("avg_r", g.avg_r).field("total_r", g.total_r);
    w.field("low_r", g.low_r).field("high_r", g.high_r);
    w.end_object();
}

void write_paper_groups(JsonWriter& w, std::string_view key, const std::vector<PaperGroup>& groups) {
    w.key(key).begin_array();
    for (const auto& g : groups) write_paper_group(w, g);
    w.end_array();
}

}  // namespace corvane::scorecard
