#include "agents/watch/snapshot.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "agents/records/app_kv.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/record_io.hpp"

namespace corvane::watch {

namespace {
constexpr std::array<std::string_view, 6> kZoneNames = {"normal",    "past_one_r", "near_target",
                                                        "near_stop", "no_stop",    "unknown"};
}

std::string_view watch_zone_name(WatchZone z) { return kZoneNames[static_cast<std::size_t>(z)]; }

}  // namespace corvane::watch

namespace corvane::json_io {

using watch::PendingIdea;
using watch::PriceAtr;
using watch::WatchedPosition;
using watch::WatchSnapshot;
using watch::WatchZone;

template <>
struct TypeIo<WatchZone> {
    static WatchZone pick(Source& s, const std::string& name) {
        for (std::size_t i = 0; i < watch::kZoneNames.size(); ++i)
            if (watch::kZoneNames[i] == name) return static_cast<WatchZone>(i);
        s.fail(fmt::format("unknown variant `{}`, expected one of `normal`, `past_one_r`, `near_target`, `near_stop`, "
                           "`no_stop`, `unknown`",
                           name));
        __builtin_unreachable();
    }
    static void read(Source& s, WatchZone& v) {
        switch (s.peek()) {
            case Kind::String: v = pick(s, s.take_string()); return;
            case Kind::Object: {
                Json whole = s.take_json();
                if (whole.size() != 1) s.fail("invalid value: map, expected map with a single key");
                auto it = whole.begin();
                v = pick(s, it.key());
                if (!it.value().is_null()) s.fail(json_invalid_type(it.value(), "unit"));
                return;
            }
            default: s.fail_type("string or map");
        }
    }
    static void write(JsonSink& w, WatchZone v) { w.string(watch::watch_zone_name(v)); }
};

template <>
struct TypeIo<PriceAtr> {
    static void read(Source& s, PriceAtr& v) {
        std::tuple<std::optional<double>, std::optional<double>> t;
        TypeIo<decltype(t)>::read(s, t);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        v.price = std::get<0>(t).value_or(nan);
        v.atr = std::get<1>(t).value_or(nan);
    }
    static void write(JsonSink& w, const PriceAtr& v) {
        w.begin_array();
        w.real(v.price);
        w.real(v.atr);
        w.end_array();
    }
};

// News item ids as object keys in decimal text.
template <>
struct TypeIo<std::map<std::int64_t, std::vector<std::string>>> {
    static void read(Source& s, std::map<std::int64_t, std::vector<std::string>>& v) {
        if (s.peek() != Kind::Object) s.fail_type("a map");
        s.begin_object();
        std::map<std::int64_t, std::vector<std::string>> out;
        std::string key;
        while (s.next_key(key)) {
            std::int64_t id = 0;
            auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
            if (ec != std::errc() || end != key.data() + key.size() || key.empty())
                s.fail(fmt::format("invalid value: string \"{}\", expected i64", key));
            std::vector<std::string> symbols;
            TypeIo<std::vector<std::string>>::read(s, symbols);
            out[id] = std::move(symbols);
        }
        v = std::move(out);
    }
    static void write(JsonSink& w, const std::map<std::int64_t, std::vector<std::string>>& v) {
        w.begin_object();
        for (const auto& [id, symbols] : v) {
            w.key(fmt::format("{}", id));
            TypeIo<std::vector<std::string>>::write(w, symbols);
        }
        w.end_object();
    }
};

template <>
struct RecordDef<WatchedPosition> {
    static constexpr std::string_view name = "WatchedPosition";
    static std::span<const FieldDef<WatchedPosition>> fields() {
        static const FieldDef<WatchedPosition> f[] = {
            CORVANE_FIELD_REQUIRED(WatchedPosition, symbol), CORVANE_FIELD_REQUIRED(WatchedPosition, side),
            CORVANE_FIELD_REQUIRED(WatchedPosition, zone),   CORVANE_FIELD(WatchedPosition, r),
            CORVANE_FIELD(WatchedPosition, magic),
        };
        return f;
    }
    static WatchedPosition defaults() { return {}; }
};

template <>
struct RecordDef<PendingIdea> {
    static constexpr std::string_view name = "PendingIdea";
    static std::span<const FieldDef<PendingIdea>> fields() {
        static const FieldDef<PendingIdea> f[] = {
            CORVANE_FIELD_REQUIRED(PendingIdea, id),
            CORVANE_FIELD_REQUIRED(PendingIdea, kind),
            CORVANE_FIELD_REQUIRED(PendingIdea, symbol),
            CORVANE_FIELD_REQUIRED(PendingIdea, decided),
        };
        return f;
    }
    static PendingIdea defaults() { return {}; }
};

template <>
struct RecordDef<WatchSnapshot> {
    static constexpr std::string_view name = "WatchSnapshot";
    static std::span<const FieldDef<WatchSnapshot>> fields() {
        static const FieldDef<WatchSnapshot> f[] = {
            CORVANE_FIELD_REQUIRED(WatchSnapshot, at_ms),    CORVANE_FIELD_REQUIRED(WatchSnapshot, scores),
            CORVANE_FIELD_REQUIRED(WatchSnapshot, positions), CORVANE_FIELD_REQUIRED(WatchSnapshot, orders),
            CORVANE_FIELD_REQUIRED(WatchSnapshot, news_high), CORVANE_FIELD(WatchSnapshot, brief_day),
            CORVANE_FIELD(WatchSnapshot, events_soon),       CORVANE_FIELD(WatchSnapshot, heat_pct),
            CORVANE_FIELD(WatchSnapshot, heat_cap_pct),      CORVANE_FIELD(WatchSnapshot, prices),
            CORVANE_FIELD(WatchSnapshot, backed),            CORVANE_FIELD(WatchSnapshot, news_symbols),
            CORVANE_FIELD(WatchSnapshot, pending),           CORVANE_FIELD(WatchSnapshot, news_urgent),
        };
        return f;
    }
    static WatchSnapshot defaults() { return {}; }
};

}  // namespace corvane::json_io

namespace corvane::watch {

std::string watch_snapshot_json(const WatchSnapshot& s) {
    return json_io::write_text(s, false, NumberForm::Stored);
}

Result<WatchSnapshot> parse_watch_snapshot(std::string_view text) { return json_io::read_text<WatchSnapshot>(text); }

Status store_watch_baseline(records::SharedDb& db, const WatchSnapshot& s) {
    const std::string text = watch_snapshot_json(s);
    auto g = db.lock();
    return g->run("INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)", kWatchBaselineKey, text);
}

std::optional<WatchSnapshot> load_watch_baseline(records::SharedDb& db) {
    std::optional<std::string> text;
    {
        auto g = db.lock();
        auto got = g->query_text("SELECT v FROM app_kv WHERE k = ?1", kWatchBaselineKey);
        if (!got || !*got) return std::nullopt;
        text = std::move(**got);
    }
    auto s = parse_watch_snapshot(*text);
    if (!s) return std::nullopt;
    return std::move(*s);
}

std::string event_time_line(std::string_view text, std::int64_t at_ms, std::int64_t now_ms) {
    auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    const std::int64_t secs = floor_div(at_ms, 1000);
    const std::int64_t sod = secs - floor_div(secs, 86400) * 86400;
    // Minutes in 128-bit so a far-off pair of times cannot overflow.
    const __int128 diff = static_cast<__int128>(at_ms) - now_ms;
    const std::int64_t minutes = diff <= 0 ? 0 : static_cast<std::int64_t>(diff / 60000);
    return fmt::format("{} at {:02}:{:02} UTC (in {} min)", text, sod / 3600, sod % 3600 / 60, minutes);
}

}  // namespace corvane::watch
