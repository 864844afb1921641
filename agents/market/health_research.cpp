// The data-health rows of the keyed research services: earnings dates, stock prices and company
// filings, with the earnings coverage summary and the research request statistics they use.
#include <fmt/format.h>

#include "agents/earnings/status.hpp"
#include "agents/market/health_rows.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/research/watchlist.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::market {
namespace {

// The fixed condition texts the statistics are built from (never a value).
constexpr std::string_view kFailedRequest = "NOT (status LIKE '2%' OR status = '304')";
constexpr std::string_view kStockPricesGroup = "endpoint_kind NOT LIKE 'sec.%' AND endpoint_kind NOT LIKE 'earn.%'";
constexpr std::string_view kFilingsGroup = "endpoint_kind LIKE 'sec.%'";

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

void show_newest_failure(SourceHealth& row, const RequestStats& stats) {
    if (!stats.newest_failure) return;
    const auto& [text, at] = *stats.newest_failure;
    if (row.last_ok_ms && *row.last_ok_ms >= at) return;
    row.last_error = describe_failed_request(text);
    row.last_error_ms = at;
}

std::string requests_line(const RequestStats& s) {
    return fmt::format("Requests in the last 7 days: {}, of which {} failed", s.total, s.failed);
}

}  // namespace

Result<EarningsCoverageSummary> earnings_coverage_summary(records::SharedDb& shared, std::int64_t now_ms) {
    CORVANE_TRY(watchlist, research::load_research_watchlist(shared));
    auto g = shared.lock();
    auto& db = g.db();
    EarningsCoverageSummary s;
    s.watched = static_cast<std::uint32_t>(watchlist->size());
    for (const auto& entry : *watchlist) {
        CORVANE_TRY(coverage, earnings::load_earn_coverage(db, entry.instrument_id));
        if (!*coverage) {
            ++s.not_checked;
            continue;
        }
        const auto& c = **coverage;
        if (c.state == "current") {
            if (!c.last_verified_ms || now_ms - *c.last_verified_ms > 129'600'000) ++s.stale;
            else ++s.current;
        } else if (c.state == "partial") {
            ++s.partial;
        } else if (c.state == "stale") {
            ++s.stale;
        } else if (c.state == "unavailable") {
            ++s.unavailable;
        } else if (c.state == "unsupported") {
            ++s.unsupported;
        } else {
            ++s.not_configured;
        }
    }
    {
        CORVANE_TRY(st, db.prepare("SELECT COALESCE(SUM(source = 'finnhub'), 0), COALESCE(SUM(source = 'manual' AND "
                                   "removed_ms IS NULL), 0) FROM earn_events"));
        CORVANE_TRY(row, st->step());
        if (*row) {
            s.finnhub_dates = static_cast<std::uint32_t>(st->int64(0));
            s.manual_dates = static_cast<std::uint32_t>(st->int64(1));
        }
    }
    CORVANE_TRY(st, db.prepare("SELECT MAX(last_attempt_ms), MAX(last_verified_ms) FROM earn_coverage WHERE source = "
                               "'finnhub'"));
    CORVANE_TRY(row, st->step());
    if (*row) {
        s.last_attempt_ms = st->int64_or_null(0);
        s.last_verified_ms = st->int64_or_null(1);
    }
    return s;
}

Result<RequestStats> research_request_stats(sql::Db& db, RequestGroup group) {
    const std::string_view condition = group == RequestGroup::StockPrices ? kStockPricesGroup : kFilingsGroup;
    RequestStats out;
    {
        CORVANE_TRY(st, db.prepare(fmt::format("SELECT COUNT(*), COALESCE(SUM({}), 0) FROM research_requests WHERE {}",
                                               kFailedRequest, condition)));
        CORVANE_TRY(row, st->step());
        if (*row) {
            out.total = st->int64(0);
            out.failed = st->int64(1);
        }
    }
    CORVANE_TRY(st, db.prepare(fmt::format("SELECT endpoint_kind || ': ' || status, at_ms FROM research_requests WHERE "
                                           "{} AND {} ORDER BY id DESC LIMIT 1",
                                           condition, kFailedRequest)));
    CORVANE_TRY(row, st->step());
    if (*row) out.newest_failure = std::make_pair(st->text(0), st->int64(1));
    return out;
}

std::string describe_failed_request(std::string_view text) {
    const auto cut = text.rfind(": ");
    const std::string_view status = cut == std::string_view::npos ? text : text.substr(cut + 2);
    if (status == "401" || status == "403") return fmt::format("{} (refused)", text);
    if (status == "404") return fmt::format("{} (not found)", text);
    if (status == "429") return fmt::format("{} (too many requests)", text);
    if (!status.empty() && status.front() == '5') return fmt::format("{} (the provider had a problem)", text);
    return std::string(text);
}

SourceHealth earnings_health_row(records::SharedDb& shared, const DataHealthInputs& in) {
    auto row = new_source_row("earnings", "Earnings dates (Finnhub)",
                              "checked twice a day (about 07:30 and 17:30 New York time)", "settings:research",
                              "Open Settings → Stock research");
    if (!in.finnhub_key_saved) {
        row.off = true;
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "Not set up: no Finnhub key saved, so earnings dates aren't fetched");
    }
    const auto state = earnings::load_earn_status(shared);
    const std::string readiness = state.readiness.value_or("");
    const std::pair<std::string_view, std::string_view> refusals[] = {
        {"invalid_key", "Finnhub refused the key"},
        {"not_in_plan", "not included in your Finnhub plan"},
        {"rate_limited", "too many requests (Finnhub is limiting them)"},
        {"unavailable", "Finnhub couldn't be reached"},
    };
    for (auto [word, text] : refusals)
        if (readiness == word) {
            row.last_error = std::string(text);
            row.last_error_ms = state.readiness_ms;
        }
    auto summary = earnings_coverage_summary(shared, in.now_ms);
    if (!summary)
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             fmt::format("Couldn't be read: {}", summary.error().message));
    const auto& s = *summary;
    row.last_ok_ms = s.last_verified_ms;
    row.items = s.finnhub_dates;
    row.items_label = fmt::format("dates from Finnhub ({} entered by you)", s.manual_dates);
    row.coverage = fmt::format("{} of {} watched stocks current", s.current, s.watched);
    const std::pair<std::uint32_t, std::string_view> lines[] = {
        {s.partial, "partly checked"}, {s.stale, "stale"},
        {s.unavailable, "unavailable"}, {s.unsupported, "not covered by Finnhub"},
        {s.not_checked, "not checked yet"},
    };
    for (auto [n, word] : lines)
        if (n > 0) row.details.push_back(fmt::format("{} watched stock{} {}", n, plural(n), word));
    if (readiness == "invalid_key" || readiness == "not_in_plan")
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "Finnhub refused the key or the plan, so dates can't be fetched");
    if (s.watched == 0)
        return finish_source(std::move(row), SourceQuality::VerifiedEmpty,
                             "No stocks on your research watchlist, so there's nothing to check");
    if (s.current == s.watched)
        return finish_source(std::move(row), SourceQuality::Ok, "Every watched stock was checked recently");
    if (s.stale == 0 || s.partial + s.current + s.unavailable > 0) {
        if (s.not_checked == s.watched) return finish_source(std::move(row), SourceQuality::Unavailable, "Not checked yet");
        return finish_source(std::move(row), SourceQuality::Partial,
                             fmt::format("{} of {} watched stocks are current", s.current, s.watched));
    }
    return finish_source(std::move(row), SourceQuality::Stale, "The dates are older than the checking rhythm");
}

SourceHealth tiingo_health_row(records::SharedDb& shared, const DataHealthInputs& in) {
    auto row = new_source_row("tiingo", "Stock prices (Tiingo)",
                              "fetched when you open or refresh a stock, and for monitored setups", "research",
                              "Open Stock research");
    if (!in.tiingo_key_saved) {
        row.off = true;
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "Not set up: no Tiingo key saved (Settings → Stock research)");
    }
    std::string key_state = "unknown";
    std::int64_t histories = 0, old = 0, watched = 0;
    std::optional<std::int64_t> newest;
    RequestStats stats;
    {
        auto g = shared.lock();
        auto& db = g.db();
        auto key = db.query_text("SELECT key_status FROM research_config WHERE id = 1");
        if (!key) return error_source_row(row.id, row.name, key.error().message);
        if (*key) key_state = **key;
        auto st = db.prepare("SELECT COUNT(*), MAX(fetched_ms), COALESCE(SUM(fetched_ms < ?1), 0) FROM research_series");
        if (!st) return error_source_row(row.id, row.name, st.error().message);
        st->bind(1, in.now_ms - 345'600'000);
        auto step = st->step();
        if (!step) return error_source_row(row.id, row.name, step.error().message);
        if (*step) {
            histories = st->int64(0);
            newest = st->int64_or_null(1);
            old = st->int64(2);
        }
        auto size = db.query_int("SELECT COUNT(*) FROM research_watchlist");
        if (!size) return error_source_row(row.id, row.name, size.error().message);
        watched = size->value_or(0);
        auto s = research_request_stats(db, RequestGroup::StockPrices);
        if (!s) return error_source_row(row.id, row.name, s.error().message);
        stats = std::move(*s);
    }
    row.last_ok_ms = newest;
    row.items = static_cast<std::uint64_t>(histories);
    row.items_label = fmt::format("stocks with prices kept ({} on your watchlist)", watched);
    row.coverage = fmt::format("{} of {} price histories fetched in the last 4 days", histories - old, histories);
    row.details.push_back(requests_line(stats));
    show_newest_failure(row, stats);
    if (key_state == "invalid")
        return finish_source(std::move(row), SourceQuality::Unavailable, "Tiingo refused the key, so prices can't be fetched");
    if (key_state == "not_in_plan")
        return finish_source(std::move(row), SourceQuality::Unavailable, "Your Tiingo plan doesn't include this data");
    if (histories == 0) return finish_source(std::move(row), SourceQuality::VerifiedEmpty, "No stock's prices fetched yet");
    if (row.last_error) {
        auto error = *row.last_error;
        return finish_source(std::move(row), SourceQuality::Partial,
                             fmt::format("The last failed request ({}) is newer than the last successful fetch", error));
    }
    if (old == 0) return finish_source(std::move(row), SourceQuality::Ok, "Prices fetched recently");
    return finish_source(
        std::move(row), SourceQuality::Stale,
        fmt::format("{} of {} price histories weren't fetched in the last 4 days (they refresh when opened)", old,
                    histories));
}

SourceHealth edgar_health_row(records::SharedDb& shared, const DataHealthInputs& in) {
    auto row = new_source_row("edgar", "Company filings (SEC EDGAR)", "fetched when you open a stock's financials",
                              "research", "Open Stock research");
    if (!in.tiingo_key_saved) {
        row.off = true;
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "Not set up: SEC filings are read through Stock research, which needs a Tiingo key");
    }
    std::int64_t companies = 0, empty = 0;
    std::optional<std::int64_t> newest;
    RequestStats stats;
    {
        auto g = shared.lock();
        auto& db = g.db();
        auto st = db.prepare("SELECT COUNT(*), MAX(fetched_ms), COALESCE(SUM(marker = 'no_data'), 0) FROM "
                             "research_sec_fetches WHERE key LIKE 'facts:%'");
        if (!st) return error_source_row(row.id, row.name, st.error().message);
        auto step = st->step();
        if (!step) return error_source_row(row.id, row.name, step.error().message);
        if (*step) {
            companies = st->int64(0);
            newest = st->int64_or_null(1);
            empty = st->int64(2);
        }
        auto s = research_request_stats(db, RequestGroup::CompanyFilings);
        if (!s) return error_source_row(row.id, row.name, s.error().message);
        stats = std::move(*s);
    }
    row.last_ok_ms = newest;
    row.items = static_cast<std::uint64_t>(companies);
    row.items_label = "companies with filings read";
    if (empty > 0)
        row.coverage = fmt::format("{} of {} have financial data in the filings", companies - empty, companies);
    row.details.push_back(requests_line(stats));
    show_newest_failure(row, stats);
    if (companies > 0 && row.last_error) {
        auto error = *row.last_error;
        return finish_source(std::move(row), SourceQuality::Partial,
                             fmt::format("The last failed request ({}) is newer than the last successful read", error));
    }
    if (companies > 0 && empty == 0) return finish_source(std::move(row), SourceQuality::Ok, "Filings read without errors");
    if (companies > 0)
        return finish_source(std::move(row), SourceQuality::Partial,
                             fmt::format("{} compan{} no financial data in their filings", empty,
                                         empty == 1 ? "y has" : "ies have"));
    if (!row.last_error) return finish_source(std::move(row), SourceQuality::VerifiedEmpty, "No company's filings read yet");
    return finish_source(std::move(row), SourceQuality::Unavailable, "Filings couldn't be read yet");
}

}  // namespace corvane::market
