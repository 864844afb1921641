#include "agents/market/health_rows.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "agents/market/positioning.hpp"
#include "agents/market/source_logs.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::market {
namespace {

struct TableStats {
    std::int64_t distinct = 0;
    std::optional<std::string> newest;
    std::int64_t rows = 0;
};

Result<TableStats> table_stats(sql::Db& db, std::string_view sql) {
    CORVANE_TRY(st, db.prepare(sql));
    CORVANE_TRY(row, st->step());
    TableStats out;
    if (!*row) return out;
    out.distinct = st->int64(0);
    out.newest = st->text_or_null(1);
    out.rows = st->int64(2);
    return out;
}

}  // namespace

void write_source_health(JsonWriter& w, const SourceHealth& r) {
    w.begin_object()
        .field("id", r.id)
        .field("name", r.name)
        .field("quality", source_quality_word(r.quality))
        .field("summary", r.summary)
        .field("last_ok_ms", r.last_ok_ms)
        .field("last_error", r.last_error)
        .field("last_error_ms", r.last_error_ms)
        .key("items");
    if (r.items) w.value(static_cast<unsigned long long>(*r.items));
    else w.null();
    w.field("items_label", r.items_label)
        .field("coverage", r.coverage)
        .field("rhythm", r.rhythm)
        .field("open", r.open)
        .field("open_label", r.open_label)
        .key("details")
        .strings(r.details)
        .field("off", r.off)
        .end_object();
}

SourceHealth new_source_row(std::string id, std::string name, std::string rhythm, std::string open,
                            std::string open_label) {
    SourceHealth r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.rhythm = std::move(rhythm);
    r.open = std::move(open);
    r.open_label = std::move(open_label);
    return r;
}

SourceHealth finish_source(SourceHealth row, SourceQuality quality, std::string summary) {
    row.quality = quality;
    row.summary = std::move(summary);
    return row;
}

SourceHealth error_source_row(std::string id, std::string name, std::string_view error) {
    return finish_source(new_source_row(std::move(id), std::move(name), "", "health", "Open Health"),
                         SourceQuality::Unavailable, fmt::format("Couldn't be read: {}", error));
}

std::string format_age(std::int64_t ms) {
    if (ms < 60'000) return "moments";
    if (ms < 3'600'000) return fmt::format("{} min", ms / 60'000);
    if (ms < 172'800'000) return fmt::format("{} h", ms / 3'600'000);
    return fmt::format("{} days", ms / 86'400'000);
}

std::string age_ago(std::int64_t now_ms, std::int64_t earlier_ms) {
    return fmt::format("{} ago", format_age(now_ms - earlier_ms));
}

std::optional<std::int64_t> days_old(std::string_view day, std::int64_t now_ms) {
    if (text::char_count(day) < 10) return std::nullopt;
    auto head = text::prefix_chars(day, 10);
    if (!is_iso_day(head)) return std::nullopt;
    auto num = [&](std::size_t at, std::size_t len) {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (head[i] - '0');
        return v;
    };
    const auto today = to_local(now_ms).local;
    return days_from_civil(today.year, today.month, today.day) - days_from_civil(num(0, 4), num(5, 2), num(8, 2));
}

SourceHealth metatrader_health_row(records::SharedDb& shared, const DataHealthInputs& in) {
    auto row = new_source_row("metatrader", "MetaTrader prices and account", "read every few seconds while connected",
                              "settings:connection", "Open Connect MetaTrader");
    std::optional<std::int64_t> ready_at;
    {
        auto g = shared.lock();
        auto v = g.db().query_text("SELECT v FROM app_kv WHERE k = 'readiness_ok.metatrader'");
        if (!v) return error_source_row(row.id, row.name, v.error().message);
        if (*v) {
            auto doc = parse_json(**v);
            if (doc && doc->is_object()) {
                auto at = doc->find("at_ms");
                if (at != doc->end() && at->is_number_integer() &&
                    (at->is_number_unsigned() ? at->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                                              : true))
                    ready_at = at->get<std::int64_t>();
            }
        }
    }
    std::optional<std::int64_t> last;
    if (in.metatrader_last_seen_ms_ago) last = in.now_ms - *in.metatrader_last_seen_ms_ago;
    else last = ready_at;
    row.last_ok_ms = last;
    row.details.push_back(
        "Quotes are asked for when they're needed (an order, a chart, a check), not kept per symbol, so this is the "
        "age of MetaTrader's last answer.");
    if (in.metatrader_online) return finish_source(std::move(row), SourceQuality::Ok, "Connected: MetaTrader answered moments ago");
    if (last)
        return finish_source(std::move(row), SourceQuality::Stale,
                             fmt::format("Not connected: MetaTrader last answered {} ago, so prices and balances "
                                         "shown are from then",
                                         format_age(in.now_ms - *last)));
    return finish_source(std::move(row), SourceQuality::Unavailable,
                         "MetaTrader hasn't connected yet: no prices or account data");
}

SourceHealth news_health_row(records::SharedDb& shared, const DataHealthInputs& in) {
    const std::uint32_t poll = in.news_poll_minutes == 0 ? 1 : in.news_poll_minutes;
    auto row = new_source_row("news", "News feeds", fmt::format("every {} minutes while the app runs", poll), "news",
                              "Open News");
    if (!in.news_enabled) {
        row.off = true;
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "News fetching is switched off, so nothing is fetched");
    }
    struct Feed {
        std::int64_t id = 0;
        std::string title;
        std::optional<std::int64_t> last_fetch_ms;
        std::optional<std::string> last_error;
        std::int64_t headlines = 0;
        SourceLog log;
    };
    std::vector<Feed> feeds;
    std::int64_t recent = 0;
    {
        auto g = shared.lock();
        auto& db = g.db();
        auto st = db.prepare(
            "SELECT f.id, f.title, f.enabled, f.last_fetch_ms, f.last_error, (SELECT COUNT(*) FROM news_items i "
            "WHERE i.feed_id = f.id) FROM feeds f ORDER BY f.title");
        if (!st) return error_source_row(row.id, row.name, st.error().message);
        while (true) {
            auto more = st->step();
            if (!more) return error_source_row(row.id, row.name, more.error().message);
            if (!*more) break;
            if (st->int64(2) == 0) continue;
            feeds.push_back({st->int64(0), st->text(1), st->int64_or_null(3), st->text_or_null(4), st->int64(5), {}});
        }
        auto count = db.query_int("SELECT COUNT(*) FROM news_items WHERE fetched_ms >= ?1", in.now_ms - 86'400'000);
        if (!count) return error_source_row(row.id, row.name, count.error().message);
        recent = count->value_or(0);
        for (auto& f : feeds) {
            auto log = source_log_read(db, fmt::format("news.{}", f.id));
            if (!log) return error_source_row(row.id, row.name, log.error().message);
            f.log = std::move(*log);
        }
    }
    std::int64_t items = 0;
    for (const auto& f : feeds) items += f.headlines;
    row.items = static_cast<std::uint64_t>(items);
    row.items_label = fmt::format("headlines kept ({} new in the last 24 h)", recent);
    if (feeds.empty()) {
        row.off = true;
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "No news feed is switched on, so nothing is fetched");
    }
    std::size_t failing = 0;
    std::optional<std::int64_t> newest_good, newest_fetch;
    for (const auto& f : feeds) {
        std::optional<std::int64_t> good = f.log.last_ok_ms;
        if (!good && !f.last_error) good = f.last_fetch_ms;
        const bool fails = f.last_error && !f.last_error->empty();
        if (fails) {
            ++failing;
            row.details.push_back(fmt::format("{}: couldn't be reached on the last try ({}); last worked {}", f.title,
                                              *f.last_error, good ? age_ago(in.now_ms, *good) : "never"));
            if (!row.last_error_ms || (f.last_fetch_ms && *f.last_fetch_ms > *row.last_error_ms)) {
                row.last_error = fmt::format("{}: {}", f.title, *f.last_error);
                row.last_error_ms = f.last_fetch_ms;
            }
        } else if (f.last_fetch_ms) {
            row.details.push_back(
                fmt::format("{}: fine, {} headline{} kept", f.title, f.headlines, f.headlines == 1 ? "" : "s"));
        } else {
            row.details.push_back(fmt::format("{}: not fetched yet", f.title));
        }
        if (good && (!newest_good || *good > *newest_good)) newest_good = good;
        if (f.last_fetch_ms && (!newest_fetch || *f.last_fetch_ms > *newest_fetch)) newest_fetch = f.last_fetch_ms;
    }
    row.last_ok_ms = newest_good;
    const std::size_t n = feeds.size();
    row.coverage = fmt::format("{} of {} feeds working", n - failing, n);
    if (failing == n)
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "None of your news feeds could be reached on the last try, so news may be missing");
    if (failing > 0)
        return finish_source(
            std::move(row), SourceQuality::Partial,
            fmt::format("{} of {} news feeds couldn't be reached on the last try, so some news may be missing", failing,
                        n));
    if (!newest_fetch) return finish_source(std::move(row), SourceQuality::Stale, "Not fetched yet");
    const std::int64_t limit = std::max<std::int64_t>(static_cast<std::int64_t>(poll) * 180'000, 3'600'000);
    const std::int64_t age = in.now_ms - *newest_fetch;
    if (age <= limit)
        return items > 0 ? finish_source(std::move(row), SourceQuality::Ok, "Every feed answered on the last try")
                         : finish_source(std::move(row), SourceQuality::VerifiedEmpty,
                                         "The feeds answered, with no headlines yet");
    return finish_source(std::move(row), SourceQuality::Stale,
                         fmt::format("Not fetched for {} (usually every {} minutes)", format_age(age), poll));
}

SourceHealth calendar_health_row(records::SharedDb& shared, const DataHealthInputs& in) {
    auto row = new_source_row("calendar", "Economic calendar", "about every 3 hours", "news", "Open News");
    if (!in.calendar_enabled) {
        row.off = true;
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "The economic calendar is switched off, so scheduled releases aren't known");
    }
    SourceLog log;
    std::optional<std::int64_t> newest_fetch;
    std::int64_t kept = 0, coming = 0;
    {
        auto g = shared.lock();
        auto& db = g.db();
        auto l = source_log_read(db, "calendar");
        if (!l) return error_source_row(row.id, row.name, l.error().message);
        log = std::move(*l);
        auto st = db.prepare("SELECT MAX(fetched_ms), COUNT(*) FROM calendar_events");
        if (!st) return error_source_row(row.id, row.name, st.error().message);
        auto step = st->step();
        if (!step) return error_source_row(row.id, row.name, step.error().message);
        if (*step) {
            newest_fetch = st->int64_or_null(0);
            kept = st->int64(1);
        }
        auto week = db.query_int("SELECT COUNT(*) FROM calendar_events WHERE at_ms >= ?1 AND at_ms < ?2", in.now_ms,
                                 in.now_ms + 604'800'000);
        if (!week) return error_source_row(row.id, row.name, week.error().message);
        coming = week->value_or(0);
    }
    if (log.last_ok_ms && newest_fetch) row.last_ok_ms = std::max(*log.last_ok_ms, *newest_fetch);
    else row.last_ok_ms = log.last_ok_ms ? log.last_ok_ms : newest_fetch;
    row.items = static_cast<std::uint64_t>(kept);
    row.items_label = fmt::format("releases kept ({} in the coming week)", coming);
    if (log.last_error && log.last_error_ms && (!log.last_ok_ms || *log.last_ok_ms < *log.last_error_ms)) {
        row.last_error = log.last_error;
        row.last_error_ms = log.last_error_ms;
    }
    const auto error = row.last_error;
    if (row.last_ok_ms) {
        const std::int64_t age = in.now_ms - *row.last_ok_ms;
        if (age <= 43'200'000) {
            if (!error)
                return coming > 0 ? finish_source(std::move(row), SourceQuality::Ok, "Fetched recently")
                                  : finish_source(std::move(row), SourceQuality::VerifiedEmpty,
                                                  "Fetched: no releases listed for the coming week");
            return finish_source(std::move(row), SourceQuality::Partial,
                                 fmt::format("The last try failed ({}); what's shown is from the try before", *error));
        }
        return finish_source(std::move(row), SourceQuality::Stale,
                             fmt::format("Last fetched {} ago (usually every 3 hours){}", format_age(age),
                                         error ? fmt::format(": the last try failed ({})", *error) : std::string()));
    }
    if (error)
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             fmt::format("Couldn't be fetched ({}), and nothing was fetched before", *error));
    return finish_source(std::move(row), SourceQuality::Unavailable, "Not fetched yet");
}

SourceHealth flows_health_row(records::SharedDb& shared, const DataHealthInputs& in) {
    auto row = new_source_row("flows", "Positioning (COT) and bond yields",
                              "every 6 hours while the app runs (COT is weekly, yields daily)", "settings:behavior",
                              "Open Settings → Behaviour");
    if (!in.market_flows) {
        row.off = true;
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "Market flows are switched off (Settings → Behaviour), so positioning and yields aren't "
                             "fetched");
    }
    SourceLog log;
    TableStats cot, yields;
    {
        auto g = shared.lock();
        auto l = source_log_read(g.db(), "flows");
        if (!l) return error_source_row(row.id, row.name, l.error().message);
        log = std::move(*l);
        auto c = table_stats(g.db(), "SELECT COUNT(DISTINCT market), MAX(day), COUNT(*) FROM cot_reports");
        if (!c) return error_source_row(row.id, row.name, c.error().message);
        auto y = table_stats(g.db(), "SELECT COUNT(DISTINCT series), MAX(day), COUNT(*) FROM yields");
        if (!y) return error_source_row(row.id, row.name, y.error().message);
        cot = *c;
        yields = *y;
    }
    row.last_ok_ms = log.last_ok_ms;
    row.items = static_cast<std::uint64_t>(cot.rows + yields.rows);
    row.items_label = fmt::format("rows kept ({} positioning markets, {} yield series)", cot.distinct, yields.distinct);
    // Ages as plain numbers (INT64_MIN: no age) keep the later comparisons simple.
    constexpr std::int64_t kNoAge = INT64_MIN;
    const std::int64_t cot_age = cot.newest ? days_old(*cot.newest, in.now_ms).value_or(kNoAge) : kNoAge;
    const std::int64_t yield_age = yields.newest ? days_old(*yields.newest, in.now_ms).value_or(kNoAge) : kNoAge;
    row.details.push_back(cot_age != kNoAge ? fmt::format("Newest positioning report: {} ({} days old; reports are "
                                                          "weekly, as of Tuesday, out on Friday)",
                                                          *cot.newest, cot_age)
                                            : std::string("No positioning reports kept yet"));
    row.details.push_back(yield_age != kNoAge ? fmt::format("Newest yield: {} ({} days old)", *yields.newest, yield_age)
                                              : std::string("No yields kept yet"));
    for (const auto& p : log.partial) row.details.push_back(fmt::format("Last refresh: {}", p));
    if (!log.last_attempt_ms)
        row.details.push_back(
            "No refresh recorded since this check was added: the next one (every 6 hours) records it.");
    const bool newer_failure =
        log.last_error && log.last_error_ms && (!log.last_ok_ms || *log.last_ok_ms < *log.last_error_ms);
    if (newer_failure) {
        row.last_error = log.last_error;
        row.last_error_ms = log.last_error_ms;
    } else if (!log.partial.empty()) {
        row.last_error = log.partial.front();
        row.last_error_ms = log.last_ok_ms;
    }
    const bool kept = cot.rows + yields.rows > 0;
    if (kept && log.partial.empty() && !newer_failure) {
        if ((cot_age != kNoAge && cot_age > 14) || (yield_age != kNoAge && yield_age > 6))
            return finish_source(std::move(row), SourceQuality::Stale, "The newest positioning or yield is older than usual");
        return finish_source(std::move(row), SourceQuality::Ok, "Positioning and yields are current");
    }
    if (kept)
        return finish_source(std::move(row), SourceQuality::Partial,
                             "The last refresh had problems; some positioning or yields may be missing or old");
    if (!row.last_error) return finish_source(std::move(row), SourceQuality::Unavailable, "Nothing fetched yet");
    auto error = *row.last_error;
    return finish_source(std::move(row), SourceQuality::Unavailable,
                         fmt::format("Nothing fetched yet; the last try failed ({})", error));
}

SourceHealth sentiment_health_row(const DataHealthInputs& in) {
    auto row = new_source_row("sentiment", "Retail sentiment (Myfxbook)",
                              "read when you open it on Markets (kept 10 minutes)", "markets", "Open Markets");
    if (!in.myfxbook_login_saved) {
        row.off = true;
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "Not set up: connect a Myfxbook login on Markets to read it");
    }
    row.items_label = "symbols in the last read";
    const auto& read = in.sentiment_last_read;
    if (read) {
        row.last_ok_ms = read->first;
        row.items = read->second;
    }
    if (const auto& f = in.sentiment_last_failure; f && f->first && f->second && (!read || read->first < *f->first)) {
        row.last_error = f->second;
        row.last_error_ms = f->first;
    }
    if (read && !row.last_error) {
        const std::int64_t age = in.now_ms - read->first;
        if (age >= 600'000)
            return finish_source(std::move(row), SourceQuality::Stale,
                                 fmt::format("Read {} ago (it's read again when you open it)", format_age(age)));
        if (read->second > 0) return finish_source(std::move(row), SourceQuality::Ok, "Read recently");
        return finish_source(std::move(row), SourceQuality::VerifiedEmpty, "Read: the provider listed no symbols");
    }
    if (read) {
        auto error = *row.last_error;
        return finish_source(std::move(row), SourceQuality::Partial,
                             fmt::format("The last read failed ({}); the earlier read is shown", error));
    }
    if (!row.last_error)
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             "Not read since the app started: it's read when you open it on Markets");
    auto error = *row.last_error;
    return finish_source(std::move(row), SourceQuality::Unavailable, fmt::format("The last read failed ({})", error));
}

}  // namespace corvane::market
