#include "app/commands/history_commands.hpp"

#include "agents/health/data_quality.hpp"
#include "agents/market/recheck.hpp"
#include "agents/market/store.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/tools/tools_job.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {

std::uint64_t download_want(std::string_view timeframe, std::uint64_t count) {
    if (timeframe == "D1") return std::min<std::uint64_t>(count, 3000);
    if (timeframe == "W1") return std::min<std::uint64_t>(count, 1000);
    if (timeframe == "H4") return std::min<std::uint64_t>(count, 12000);
    return count;
}

Result<std::string> download_history(const HistoryContext& c, const std::vector<std::string>& symbols,
                                     const std::vector<std::string>& timeframes, std::uint64_t count) {
    CORVANE_TRY(guard, app::ToolsBusyGuard::take());
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const auto& s : symbols) {
        std::string symbol = text::to_upper_ascii(text::trim(s));
        if (symbol.empty()) continue;
        for (const auto& t : timeframes) jobs.emplace_back(symbol, text::to_upper_ascii(text::trim(t)));
    }
    const std::uint64_t n = jobs.size();
    auto progress = [&](std::string_view text, std::uint64_t done, std::uint64_t total) {
        if (c.progress) c.progress("download", text, done, total);
    };
    JsonWriter w;
    w.begin_array();
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto& [symbol, tf] = jobs[i];
        progress(fmt::format("Downloading {} {} ({} of {})…", symbol, tf, i + 1, n), i, n);
        const std::uint64_t want = download_want(tf, count);
        const std::string label = symbol + " " + tf;
        auto on_bars = [&](std::uint64_t done, std::uint64_t total) {
            progress(fmt::format("Downloading {}: {} of {} bars", label, done, total), done, total);
        };
        auto row = market::sync_bars_from_metatrader(c.link, *c.history_db, symbol, tf, on_bars, want, c.now_ms);
        if (row) {
            market::write_bar_sync_summary(w, *row);
        } else {
            market::BarSyncSummary failed;
            failed.symbol = symbol;
            failed.timeframe = tf;
            failed.note = row.error().message;
            market::write_bar_sync_summary(w, failed);
        }
    }
    w.end_array();
    progress("Done", n, n);
    guard->release();
    return w.take();
}

Status delete_history_series(records::SharedDb& shared, std::string_view symbol, std::string_view timeframe,
                             std::int64_t now_ms) {
    {
        auto g = shared.lock();
        auto& db = g.db();
        // The log row and both deletions stand or fall together.
        auto done = sql::in_transaction(db, [&]() -> Status {
            CORVANE_TRY(st, db.prepare("SELECT COUNT(*), MIN(t), MAX(t) FROM bars WHERE symbol = ?1 AND tf = ?2"));
            st->bind(1, symbol).bind(2, timeframe);
            CORVANE_TRY(row, st->step());
            market::IngestReport report;
            if (*row) {
                report.deleted = static_cast<std::uint64_t>(st->int64(0));
                report.from_t = st->int64_or_null(1);
                report.to_t = st->int64_or_null(2);
            }
            CORVANE_TRY(logged, market::log_bar_ingest(db, symbol, timeframe, "", report, now_ms));
            CORVANE_TRY(bars_gone, db.run("DELETE FROM bars WHERE symbol = ?1 AND tf = ?2", symbol, timeframe));
            return db.run("DELETE FROM bar_series WHERE symbol = ?1 AND tf = ?2", symbol, timeframe);
        });
        if (!done) return done;
    }
    // Packages built on the removed bars are marked changed; the outcome is not the deletion's.
    (void)market::recheck_package_data(shared, now_ms);
    return {};
}

void register_history_commands(dispatch::Dispatcher& d, HistoryContext context) {
    if (!context.history_db) return;
    auto c = std::make_shared<HistoryContext>(std::move(context));
    d.register_handler("history_series", [c](const dispatch::Args&) -> Result<Json> {
        CORVANE_TRY(list, market::list_bar_series(*c->history_db));
        return shell::json_text_answer(market::bar_series_list_json(*list));
    });
    d.register_handler("history_download", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(symbols, a.text_list("symbols"));
        CORVANE_TRY(timeframes, a.text_list("timeframes"));
        CORVANE_TRY(count, a.i64("count"));
        if (*count < 0)
            return std::unexpected(a.invalid("count", fmt::format("invalid value: integer `{}`, expected u64", *count)));
        CORVANE_TRY(rows, download_history(*c, *symbols, *timeframes, static_cast<std::uint64_t>(*count)));
        return shell::json_text_answer(*rows);
    });
    d.register_handler("history_delete", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(symbol, a.text("symbol"));
        CORVANE_TRY(timeframe, a.text("timeframe"));
        CORVANE_TRY(deleted, delete_history_series(*c->history_db, *symbol, *timeframe, c->now_ms()));
        return Json(nullptr);
    });
    if (c->health_inputs)
        d.register_handler("data_quality_report", [c](const dispatch::Args&) -> Result<Json> {
            const std::int64_t checked_ms = std::max<std::int64_t>(c->now_ms(), 0);
            const auto inputs = c->health_inputs(checked_ms);
            const auto report = health::data_quality_report(*c->history_db, inputs, checked_ms);
            return shell::json_text_answer(health::data_quality_report_json(report));
        });
}

}  // namespace corvane::commands
