#include "agents/price_alerts/store.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "agents/price_alerts/wording.hpp"
#include "agents/records/savepoint.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/record_io.hpp"
#include "core/text/text.hpp"


namespace corvane::json_io {

template <>
struct RecordDef<price_alerts::NewAlert> {
    using R = price_alerts::NewAlert;
    static constexpr std::string_view name = "NewAlert";
    static std::span<const FieldDef<R>> fields() {
        static const FieldDef<R> f[] = {
            CORVANE_FIELD(R, id),       CORVANE_FIELD(R, symbol),     CORVANE_FIELD(R, kind),
            CORVANE_FIELD(R, level),    CORVANE_FIELD(R, timeframe),  CORVANE_FIELD(R, ma_type),
            CORVANE_FIELD(R, period),   CORVANE_FIELD(R, note),       CORVANE_FIELD(R, every_time),
            CORVANE_FIELD(R, cooldown_min), CORVANE_FIELD(R, expires_at),
        };
        return f;
    }
    static R defaults() { return R{}; }
};

}  // namespace corvane::json_io

namespace corvane::price_alerts {
namespace {

constexpr std::array<std::string_view, 3> kPriceKinds = {"touch", "cross_above", "cross_below"};
constexpr std::array<std::string_view, 13> kBarKinds = {
    "pin_bull",  "pin_bear",       "inside_bar",     "engulf_bull",    "engulf_bear",   "rsi_above",     "rsi_below",
    "ma_cross_above", "ma_cross_below", "bb_touch_upper", "bb_touch_lower", "macd_cross_up", "macd_cross_down"};
constexpr std::array<std::string_view, 6> kBarTimeframes = {"M5", "M15", "M30", "H1", "H4", "D1"};

std::atomic<std::uint64_t> g_id_counter{0};

std::string base36(std::uint64_t v) {
    if (v == 0) return "0";
    std::string out;
    while (v) {
        const int d = static_cast<int>(v % 36);
        out.insert(out.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
        v /= 36;
    }
    return out;
}

std::string limit_sentence() { return fmt::format("{} alerts are already on: delete or let some finish first.", kMaxLiveAlerts); }

Result<AlertRow> read_row(const sql::Stmt& st) {
    using namespace records;
    AlertRow r;
    CORVANE_TRY(id, row_get_string(st, 0));
    CORVANE_TRY(created, row_get_i64(st, 1));
    CORVANE_TRY(updated, row_get_i64(st, 2));
    CORVANE_TRY(symbol, row_get_string(st, 3));
    CORVANE_TRY(kind, row_get_string(st, 4));
    CORVANE_TRY(level, row_get_opt_f64(st, 5));
    CORVANE_TRY(tf, row_get_string(st, 6));
    CORVANE_TRY(ma, row_get_string(st, 7));
    CORVANE_TRY(period, row_get_opt_i64(st, 8));
    CORVANE_TRY(note, row_get_string(st, 9));
    CORVANE_TRY(every, row_get_i64(st, 10));
    CORVANE_TRY(cooldown, row_get_i64(st, 11));
    CORVANE_TRY(expires, row_get_opt_i64(st, 12));
    CORVANE_TRY(status, row_get_string(st, 13));
    CORVANE_TRY(source, row_get_string(st, 14));
    CORVANE_TRY(last_price, row_get_opt_f64(st, 15));
    CORVANE_TRY(last_bar, row_get_opt_i64(st, 16));
    CORVANE_TRY(last_fired, row_get_opt_i64(st, 17));
    CORVANE_TRY(count, row_get_i64(st, 18));
    r.id = std::move(*id);
    r.created_at = *created;
    r.updated_at = *updated;
    r.symbol = std::move(*symbol);
    r.kind = std::move(*kind);
    r.level = *level;
    r.timeframe = std::move(*tf);
    r.ma_type = std::move(*ma);
    r.period = *period;
    r.note = std::move(*note);
    r.every_time = *every != 0;
    r.cooldown_min = *cooldown;
    r.expires_at = *expires;
    r.status = std::move(*status);
    r.source = std::move(*source);
    r.last_price = *last_price;
    r.last_bar = *last_bar;
    r.last_fired_at = *last_fired;
    r.fired_count = *count;
    return r;
}

// The columns in table order, so a row reads the same whatever `SELECT *` would give.
#define CORVANE_ALERT_COLUMNS                                                                                    \
    "SELECT id, created_at, updated_at, symbol, kind, level, timeframe, ma_type, period, note, every_time, "     \
    "cooldown_min, expires_at, status, source, last_price, last_bar, last_fired_at, fired_count FROM price_alerts "

std::vector<AlertRow> read_rows(sql::Db& db, std::string_view sql, std::optional<std::int64_t> arg) {
    std::vector<AlertRow> out;
    auto lent = db.lease(sql);
    if (!lent) return out;
    auto& st = lent->stmt();
    if (arg) st.bind_all(*arg);
    while (true) {
        auto more = st.step();
        if (!more) return {};
        if (!*more) break;
        auto r = read_row(st);
        if (!r) return {};
        out.push_back(std::move(*r));
    }
    return out;
}

bool usable(std::optional<double> price) { return price && std::isfinite(*price) && *price > 0; }

}  // namespace

Result<NewAlert> new_alert_from_value(const Json& value) { return json_io::read_value<NewAlert>(value); }

std::optional<std::string> check_alert_symbol(std::string_view in) {
    const std::string s = text::to_upper_ascii(text::trim(in));
    const std::size_t n = text::char_count(s);
    if (n == 0 || n > 24) return std::nullopt;
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '#' ||
                        c == '&' || c == '-' || c == '.' || c == '_';
        if (!ok) return std::nullopt;
    }
    return s;
}

bool is_bar_kind(std::string_view kind) {
    for (auto k : kBarKinds)
        if (k == kind) return true;
    return false;
}

bool is_alert_kind(std::string_view kind) {
    for (auto k : kPriceKinds)
        if (k == kind) return true;
    return is_bar_kind(kind);
}

Result<CheckedAlert> check_new_alert(const NewAlert& a, std::int64_t now) {
    CheckedAlert c;
    auto symbol = check_alert_symbol(a.symbol);
    if (!symbol) return fail(fmt::format("'{}' is not a symbol name", text::trim(a.symbol)));
    c.symbol = std::move(*symbol);
    c.kind = text::to_lower_ascii(text::trim(a.kind));
    if (!is_alert_kind(c.kind)) return fail("Choose what the alert watches for.");
    if (a.id && !text::trim(*a.id).empty()) c.id = *a.id;
    if (is_bar_kind(c.kind)) {
        c.timeframe = text::to_upper_ascii(text::trim(a.timeframe));
        bool tf_ok = false;
        for (auto t : kBarTimeframes) tf_ok = tf_ok || t == c.timeframe;
        if (!tf_ok) return fail("Choose the timeframe the indicator reads.");
        if (c.kind == "rsi_above" || c.kind == "rsi_below") {
            if (!(a.level && std::isfinite(*a.level) && *a.level > 0 && *a.level < 100))
                return fail("RSI goes from 0 to 100: type a value in between, like 70 or 30.");
            c.level = a.level;
        } else if (c.kind == "ma_cross_above" || c.kind == "ma_cross_below") {
            c.ma_type = text::to_lower_ascii(text::trim(a.ma_type)) == "sma" ? "sma" : "ema";
            if (!(a.period && *a.period >= 2 && *a.period <= 200))
                return fail("The moving average needs a period from 2 to 200.");
            c.period = a.period;
        }
    } else {
        if (!usable(a.level)) return fail("Type the price level.");
        c.level = a.level;
    }
    c.note = text::truncate_chars(text::trim(a.note), 300);
    c.cooldown_min = a.cooldown_min <= 0 ? 60 : a.cooldown_min > 10080 ? 10080 : a.cooldown_min;
    c.every_time = a.every_time;
    if (a.expires_at && now >= *a.expires_at) return fail("The expiry is in the past.");
    c.expires_at = a.expires_at;
    return c;
}

Result<std::optional<AlertRow>> alert_by_id(sql::Db& db, std::string_view id) {
    auto lent = db.lease(CORVANE_ALERT_COLUMNS "WHERE id = ?1");
    if (!lent) return std::unexpected(lent.error());
    auto& st = lent->stmt();
    st.bind_all(id);
    auto row = st.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<AlertRow>{};
    CORVANE_TRY(r, read_row(st));
    return std::optional<AlertRow>{std::move(*r)};
}

Result<std::int64_t> count_live_alerts(sql::Db& db) {
    CORVANE_TRY(n, db.query_int("SELECT COUNT(*) FROM price_alerts WHERE status IN ('active', 'paused')"));
    return n->value_or(0);
}

Result<AlertRow> store_alert(records::SharedDb& shared, const NewAlert& alert, std::optional<double> price,
                             std::string_view source, std::int64_t now) {
    CORVANE_TRY(c, check_new_alert(alert, now));
    const bool price_kind = !is_bar_kind(c->kind);
    const std::optional<double> bid = price_kind && usable(price) ? price : std::nullopt;
    std::string id;
    {
        auto g = shared.lock();
        sql::Db& db = g.db();
        if (!c->id) {
            CORVANE_TRY(live, count_live_alerts(db));
            if (*live >= static_cast<std::int64_t>(kMaxLiveAlerts)) return fail(limit_sentence());
            id = "a" + base36(static_cast<std::uint64_t>(now < 0 ? 0 : now)) + base36(g_id_counter.fetch_add(1));
            auto r = db.run(
                "INSERT INTO price_alerts (id, created_at, updated_at, symbol, kind, level, timeframe, ma_type, period, "
                "note, every_time, cooldown_min, expires_at, source, last_price) "
                "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                id, now, c->symbol, c->kind, c->level, c->timeframe, c->ma_type, c->period, c->note, c->every_time,
                c->cooldown_min, c->expires_at, source, bid);
            if (!r) return std::unexpected(r.error());
        } else {
            id = *c->id;
            CORVANE_TRY(found, alert_by_id(db, id));
            if (!*found) return fail("That alert no longer exists.");
            const AlertRow& old = **found;
            const bool same_test = old.symbol == c->symbol && old.kind == c->kind && old.level == c->level &&
                                   old.timeframe == c->timeframe && old.ma_type == c->ma_type && old.period == c->period;
            std::optional<double> last_price = bid;
            std::optional<std::int64_t> last_bar;
            if (same_test) {
                last_price = old.last_price ? old.last_price : bid;
                last_bar = old.last_bar;
            }
            std::string status = old.status;
            if (status != "active" && status != "paused") {
                CORVANE_TRY(live, count_live_alerts(db));
                if (*live >= static_cast<std::int64_t>(kMaxLiveAlerts)) return fail(limit_sentence());
                status = "active";
            }
            auto r = db.run(
                "UPDATE price_alerts SET updated_at = ?2, symbol = ?3, kind = ?4, level = ?5, timeframe = ?6, "
                "ma_type = ?7, period = ?8, note = ?9, every_time = ?10, cooldown_min = ?11, expires_at = ?12, "
                "status = ?13, last_price = ?14, last_bar = ?15 WHERE id = ?1",
                id, now, c->symbol, c->kind, c->level, c->timeframe, c->ma_type, c->period, c->note, c->every_time,
                c->cooldown_min, c->expires_at, status, last_price, last_bar);
            if (!r) return std::unexpected(r.error());
        }
    }
    auto g = shared.lock();
    CORVANE_TRY(back, alert_by_id(g.db(), id));
    if (!*back) return fail("The alert was not saved.");
    return std::move(**back);
}

std::vector<AlertRow> list_alerts(records::SharedDb& shared) {
    auto g = shared.lock();
    return read_rows(g.db(),
                     CORVANE_ALERT_COLUMNS "ORDER BY CASE status WHEN 'active' THEN 0 WHEN 'paused' THEN 1 WHEN "
                                           "'triggered' THEN 2 ELSE 3 END, created_at DESC",
                     std::nullopt);
}

std::vector<AlertRow> list_active_alerts(records::SharedDb& shared, std::int64_t now) {
    auto g = shared.lock();
    return read_rows(g.db(),
                     CORVANE_ALERT_COLUMNS "WHERE status = 'active' AND (expires_at IS NULL OR expires_at > ?1) "
                                           "ORDER BY created_at",
                     now);
}

Status set_alert_paused(records::SharedDb& shared, std::string_view id, bool paused, std::int64_t now) {
    auto g = shared.lock();
    auto r = g->run(
        "UPDATE price_alerts SET status = ?3, updated_at = ?4, last_price = CASE WHEN ?3 = 'active' THEN NULL ELSE "
        "last_price END, last_bar = CASE WHEN ?3 = 'active' THEN NULL ELSE last_bar END WHERE id = ?1 AND status = ?2",
        id, paused ? "active" : "paused", paused ? "paused" : "active", now);
    if (!r) return r;
    if (g->changes() != 1)
        return fail(paused ? "Only an active alert can be paused." : "Only a paused alert can be resumed.");
    return {};
}

bool delete_alert(records::SharedDb& shared, std::string_view id) {
    auto g = shared.lock();
    auto n = sql_execute_text(g.db(), "DELETE FROM price_alerts WHERE id = ?1", id);
    return n && *n > 0;
}

std::int64_t expire_alerts(records::SharedDb& shared, std::int64_t now) {
    auto g = shared.lock();
    auto r = g->run(
        "UPDATE price_alerts SET status = 'expired', updated_at = ?1 WHERE status IN ('active', 'paused') "
        "AND expires_at IS NOT NULL AND expires_at <= ?1",
        now);
    return r ? g->changes() : 0;
}

bool record_alert_fire(records::SharedDb& shared, const AlertRow& alert, std::string_view title,
                       std::string_view body, std::int64_t at, double price) {
    auto g = shared.lock();
    sql::Db& db = g.db();
    auto done = records::in_savepoint(db, [&]() -> Result<bool> {
        CORVANE_TRY(u, db.run("UPDATE price_alerts SET status = CASE WHEN every_time = 1 THEN 'active' ELSE "
                              "'triggered' END, last_fired_at = ?2, fired_count = fired_count + 1, updated_at = ?2 "
                              "WHERE id = ?1 AND status = 'active'",
                              alert.id, at));
        (void)u;
        if (db.changes() != 1) return fail("not active");  // rolled back: nothing changed anyway
        CORVANE_TRY(i, db.run("INSERT INTO price_alert_fires (alert_id, at, symbol, title, body, price) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                              alert.id, at, alert.symbol, title, body, std::isfinite(price) ? std::optional<double>(price) : std::nullopt));
        (void)i;
        CORVANE_TRY(t, db.run("DELETE FROM price_alert_fires WHERE id NOT IN (SELECT id FROM price_alert_fires "
                              "ORDER BY at DESC, id DESC LIMIT ?1)",
                              kKeptFires));
        (void)t;
        return true;
    });
    return done.has_value();
}

std::vector<AlertFire> list_alert_fires(records::SharedDb& shared, std::int64_t limit) {
    std::vector<AlertFire> out;
    auto g = shared.lock();
    auto lent = g->lease("SELECT id, alert_id, at, symbol, title, body, price FROM price_alert_fires "
                         "ORDER BY at DESC, id DESC LIMIT ?1");
    if (!lent) return out;
    auto& st = lent->stmt();
    st.bind_all(limit);
    while (true) {
        auto more = st.step();
        if (!more) return {};
        if (!*more) break;
        using namespace records;
        auto id = row_get_i64(st, 0);
        auto alert = row_get_string(st, 1);
        auto at = row_get_i64(st, 2);
        auto symbol = row_get_string(st, 3);
        auto title = row_get_string(st, 4);
        auto body = row_get_string(st, 5);
        auto price = row_get_opt_f64(st, 6);
        if (!id || !alert || !at || !symbol || !title || !body || !price) return {};
        out.push_back({*id, std::move(*alert), *at, std::move(*symbol), std::move(*title), std::move(*body), *price});
    }
    return out;
}

void clear_alert_fires(records::SharedDb& shared) {
    auto g = shared.lock();
    (void)g->run("DELETE FROM price_alert_fires");
}

Result<std::int64_t> sql_execute_text(sql::Db& db, const sql::SqlText& sql, std::string_view value) {
    CORVANE_TRY(lent, db.lease(sql.str()));
    auto& st = lent->stmt();
    if (st.parameter_count() != 1)
        return fail(fmt::format("Wrong number of parameters passed to query. Got 1, needed {}", st.parameter_count()));
    st.bind(1, value);
    CORVANE_TRY(r, st.run());
    (void)r;
    return static_cast<std::int64_t>(db.changes());
}

std::string alert_view_json(const AlertRow& r) {
    JsonWriter w;
    w.begin_object().field("id", r.id).field("created_at", r.created_at).field("updated_at", r.updated_at);
    w.field("symbol", r.symbol).field("kind", r.kind).field("level", r.level).field("timeframe", r.timeframe);
    w.field("ma_type", r.ma_type).field("period", r.period).field("note", r.note).field("every_time", r.every_time);
    w.field("cooldown_min", r.cooldown_min).field("expires_at", r.expires_at).field("status", r.status);
    w.field("source", r.source).field("last_price", r.last_price).field("last_bar", r.last_bar);
    w.field("last_fired_at", r.last_fired_at).field("fired_count", r.fired_count);
    w.field("condition", describe_price_alert(r)).end_object();
    return w.take();
}

std::string alert_fire_json(const AlertFire& f) {
    JsonWriter w;
    w.begin_object().field("id", f.id).field("alert_id", f.alert_id).field("at", f.at).field("symbol", f.symbol);
    w.field("title", f.title).field("body", f.body).field("price", f.price).end_object();
    return w.take();
}

void reset_alert_id_counter_for_tests() { g_id_counter = 0; }

}  // namespace corvane::price_alerts
