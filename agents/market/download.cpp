#include "agents/market/download.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/market/recheck.hpp"
#include "agents/market/store.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::market {
namespace {

constexpr std::string_view kOldEaNote =
    "The Gantrel EA is older than v2.22, so only the latest 500 bars can be downloaded. Update the EA (Settings → "
    "Connect MetaTrader) for longer history, or import a CSV.";

// A non-negative whole number, an optional leading "+".
std::optional<std::uint64_t> read_count(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (v > (UINT64_MAX - 9) / 10) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::optional<std::int64_t> newest_cached(records::SharedDb& db, const std::string& symbol, const std::string& tf) {
    auto guard = db.lock();
    auto v = guard.db().query_int("SELECT max(t) FROM bars WHERE symbol = ?1 AND tf = ?2", symbol, tf);
    if (!v) return std::nullopt;
    return *v;
}

}  // namespace

void write_bar_sync_summary(JsonWriter& w, const BarSyncSummary& s) {
    w.begin_object()
        .field("symbol", s.symbol)
        .field("timeframe", s.timeframe)
        .field("fetched", static_cast<unsigned long long>(s.fetched))
        .field("cached", static_cast<unsigned long long>(s.cached))
        .key("available");
    if (s.available) w.value(static_cast<unsigned long long>(*s.available));
    else w.null();
    w.field("first", s.first).field("last", s.last).field("note", s.note).end_object();
}

Result<BarSyncSummary> sync_bars_from_metatrader(const MetaTraderLink& link, records::SharedDb& db,
                                                 std::string_view symbol_in, std::string_view timeframe_in,
                                                 const SyncProgress& progress, std::uint64_t want,
                                                 const std::function<std::int64_t()>& now_ms) {
    const std::string tf = text::to_upper_ascii(timeframe_in);
    if (!timeframe_seconds(tf)) return fail(fmt::format("unknown timeframe {}", tf));
    if (!link.connected()) return fail("MetaTrader is not connected");
    want = std::clamp<std::uint64_t>(want, 1, kBarSyncCap);
    const std::string symbol = text::to_upper_ascii(text::trim(symbol_in));
    const auto newest_before = newest_cached(db, symbol, tf);

    BarSyncSummary s;
    s.symbol = symbol;
    s.timeframe = tf;
    std::uint32_t shift = 0;
    std::optional<std::int64_t> previous_oldest;
    while (s.fetched < want) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(want - s.fetched, kBarChunk));
        CORVANE_TRY(reply, link.request_bars(symbol, tf, n, shift));
        if (!reply->ok) return fail(fmt::format("{} {}", reply->code, reply->message.value_or("")));
        BarRows rows = parse_bar_rows(reply->records);
        if (auto total = reply->fields.find("TOTAL"); total != reply->fields.end()) {
            if (auto v = read_count(total->second)) s.available = *v;
        }
        std::optional<std::int64_t> oldest, newest;
        if (!rows.bars.empty()) {
            oldest = parse_mt_time(rows.bars.front().time);
            newest = parse_mt_time(rows.bars.back().time);
        }
        if (shift > 0 && !reply->fields.contains("SHIFT")) {
            s.note = std::string(kOldEaNote);
            break;
        }
        // The terminal answered with bars already received: it has paged no further back.
        if (newest && previous_oldest && *newest >= *previous_oldest) break;
        CORVANE_TRY(stored, store_bars(db, symbol, tf, rows.digits, kSourceMetaTrader, rows.bars, now_ms()));
        (void)stored;
        s.fetched += rows.bars.size();
        if (progress) progress(s.fetched, want);
        if (oldest) previous_oldest = oldest;
        // The terminal's own count decides paging: rows that don't read are not the end of history.
        const std::size_t sent = reply->records.size();
        if (sent < n) break;
        if (oldest && newest_before && *oldest <= *newest_before) {
            auto count = count_bars(db, symbol, tf);
            if (count && static_cast<std::uint64_t>(*count) >= want) break;
        }
        shift += static_cast<std::uint32_t>(sent);
    }
    // Saved runs whose prices these bars revised are compared again; the download's answer does not
    // depend on it (the verdicts are read from the records later).
    (void)recheck_package_data(db, now_ms());
    CORVANE_TRY(cached, count_bars(db, symbol, tf));
    s.cached = static_cast<std::uint64_t>(*cached);
    CORVANE_TRY(series, list_bar_series(db));
    for (const auto& e : *series) {
        if (e.symbol == symbol && e.timeframe == tf) {
            s.first = e.first;
            s.last = e.last;
        }
    }
    if (!s.note && s.cached < want && s.available && *s.available < want) {
        s.note = fmt::format(
            "MetaTrader only has {} {} bars for {}. For more, raise Tools → Options → Charts → 'Max bars in history' "
            "in MetaTrader and scroll the chart back, or import a CSV.",
            *s.available, tf, symbol);
    }
    return s;
}

}  // namespace corvane::market
