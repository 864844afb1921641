#include "agents/trading_day/day_reviews.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"

namespace corvane::trading_day {
namespace {

bool read_ids(const Json& v, std::vector<std::int64_t>& out) {
    if (!v.is_array()) return false;
    for (const auto& e : v) {
        auto id = json_as_i64(e);
        if (!id) return false;
        out.push_back(*id);
    }
    return true;
}

bool read_u32(const Json& v, std::uint32_t& out) {
    auto n = json_as_u32(v);
    if (!n) return false;
    out = *n;
    return true;
}

}  // namespace

ReviewSnapshot read_review_snapshot(std::string_view text) {
    auto doc = parse_json_strict(text);
    if (!doc || !doc->is_object()) return {};
    ReviewSnapshot s;
    for (const auto& [key, v] : doc->items()) {
        bool ok = true;
        if (key == "tickets")
            ok = read_ids(v, s.tickets);
        else if (key == "trades")
            ok = read_u32(v, s.trades);
        else if (key == "net") {
            auto n = json_as_f64(v);
            ok = n.has_value();
            if (ok) s.net = *n;
        } else if (key == "journaled")
            ok = read_u32(v, s.journaled);
        else if (key == "playbook_complete")
            ok = read_u32(v, s.playbook_complete);
        else if (key == "open_positions")
            ok = read_u32(v, s.open_positions);
        else if (key == "mood_ids")
            ok = read_ids(v, s.mood_ids);
        else if (key == "check_ids")
            ok = read_ids(v, s.check_ids);
        if (!ok) return {};
    }
    return s;
}

void write_review_snapshot(JsonWriter& w, const ReviewSnapshot& s) {
    auto ids = [&](std::string_view key, const std::vector<std::int64_t>& list) {
        w.key(key).begin_array();
        for (auto id : list) w.value(id);
        w.end_array();
    };
    w.begin_object();
    ids("tickets", s.tickets);
    w.field("trades", s.trades)
        .field("net", s.net)
        .field("journaled", s.journaled)
        .field("playbook_complete", s.playbook_complete)
        .field("open_positions", s.open_positions);
    ids("mood_ids", s.mood_ids);
    ids("check_ids", s.check_ids);
    w.end_object();
}

std::string review_snapshot_json(const ReviewSnapshot& s) {
    JsonWriter w;
    write_review_snapshot(w, s);
    return w.take();
}

void write_day_review(JsonWriter& w, const DayReview& r) {
    w.begin_object()
        .field("id", r.id)
        .field("completed_ms", r.completed_ms)
        .field("reopened_ms", r.reopened_ms)
        .field("plan_id", r.plan_id)
        .field("plan_version", r.plan_version)
        .field("reflection", r.reflection)
        .field("fingerprint", r.fingerprint)
        .key("snapshot");
    write_review_snapshot(w, r.snapshot);
    w.field("context_fp", r.context_fp).end_object();
}

void write_day_summary(JsonWriter& w, const DaySummary& s) {
    w.begin_object()
        .field("id", s.id)
        .field("created_ms", s.created_ms)
        .field("summary", s.summary)
        .key("caveats")
        .strings(s.caveats)
        .field("provider", s.provider)
        .field("model", s.model)
        .field("stale", s.stale)
        .field("cached", s.cached)
        .end_object();
}

Result<std::vector<DayReview>> load_day_reviews(sql::Db& db, std::int64_t day_id) {
    CORVANE_TRY(st, db.prepare("SELECT r.id, r.completed_ms, r.reopened_ms, r.plan_id, p.version, r.reflection, "
                               "r.fingerprint, r.snapshot, r.context_fp FROM trading_day_reviews r LEFT JOIN "
                               "trading_day_plans p ON p.id = r.plan_id WHERE r.day_id = ?1 ORDER BY r.completed_ms, "
                               "r.id"));
    st->bind(1, day_id);
    std::vector<DayReview> out;
    while (true) {
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        DayReview r;
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(completed, records::row_get_i64(*st, 1));
        CORVANE_TRY(reopened, records::row_get_opt_i64(*st, 2));
        CORVANE_TRY(plan_id, records::row_get_opt_i64(*st, 3));
        CORVANE_TRY(version, records::row_get_opt_i64(*st, 4));
        CORVANE_TRY(reflection, records::row_get_string(*st, 5));
        CORVANE_TRY(fingerprint, records::row_get_string(*st, 6));
        CORVANE_TRY(snapshot, records::row_get_string(*st, 7));
        CORVANE_TRY(context_fp, records::row_get_opt_string(*st, 8));
        r.id = *id;
        r.completed_ms = *completed;
        r.reopened_ms = *reopened;
        r.plan_id = *plan_id;
        if (*version) {
            if (**version < 0 || **version > std::numeric_limits<std::uint32_t>::max())
                return fail(fmt::format("Integer {} out of range at index 4", **version));
            if (*plan_id) r.plan_version = static_cast<std::uint32_t>(**version);
        }
        r.reflection = std::move(*reflection);
        r.fingerprint = std::move(*fingerprint);
        r.snapshot = read_review_snapshot(*snapshot);
        r.context_fp = std::move(*context_fp);
        out.push_back(std::move(r));
    }
    return out;
}

Result<std::optional<DaySummary>> latest_day_summary(sql::Db& db, std::int64_t day_id) {
    CORVANE_TRY(st, db.prepare("SELECT id, created_ms, content, provider, model, fingerprint FROM "
                               "trading_day_summaries WHERE day_id = ?1 ORDER BY created_ms DESC, id DESC LIMIT 1"));
    st->bind(1, day_id);
    CORVANE_TRY(row, st->step());
    if (!*row) return std::optional<DaySummary>{};
    DaySummary s;
    CORVANE_TRY(id, records::row_get_i64(*st, 0));
    CORVANE_TRY(created, records::row_get_i64(*st, 1));
    CORVANE_TRY(content, records::row_get_string(*st, 2));
    CORVANE_TRY(provider, records::row_get_string(*st, 3));
    CORVANE_TRY(model, records::row_get_string(*st, 4));
    s.id = *id;
    s.created_ms = *created;
    s.provider = std::move(*provider);
    s.model = std::move(*model);
    if (auto doc = parse_json(*content); doc && doc->is_object()) {
        if (auto it = doc->find("summary"); it != doc->end() && it->is_string()) s.summary = it->get<std::string>();
        if (auto it = doc->find("caveats"); it != doc->end() && it->is_array())
            for (const auto& c : *it)
                if (c.is_string()) s.caveats.push_back(c.get<std::string>());
    }
    return std::optional<DaySummary>{std::move(s)};
}

Result<DayTradeStats> day_trade_stats(sql::Db& db, std::int64_t account_id, std::int64_t from_ms, std::int64_t to_ms) {
    CORVANE_TRY(st, db.prepare("SELECT date(t.close_ms / 1000, 'unixepoch'), COUNT(*), SUM(t.profit + t.swap + "
                               "t.commission) FROM closed_trades t WHERE t.close_ms >= ?1 AND t.close_ms < ?2 AND "
                               "t.account_id = ?3 AND t.status = 'active' GROUP BY 1"));
    st->bind(1, from_ms);
    st->bind(2, to_ms);
    st->bind(3, account_id);
    DayTradeStats out;
    while (true) {
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        CORVANE_TRY(date, records::row_get_opt_string(*st, 0));
        CORVANE_TRY(count, records::row_get_i64(*st, 1));
        CORVANE_TRY(net, records::row_get_f64(*st, 2));
        out[date->value_or("")] = {static_cast<std::int32_t>(*count), *net};
    }
    return out;
}

std::string day_status(std::size_t plan_versions, const std::vector<DayReview>& reviews, std::int64_t closed_trades,
                       const DayContext& ctx) {
    if (!reviews.empty() && !reviews.back().reopened_ms) return "reviewed";
    if (plan_versions == 0) return "no_plan";
    if (closed_trades > 0) return "in_progress";
    const auto day = parse_day(text::trim(ctx.day)).value_or(0);
    const auto today = parse_day(text::trim(ctx.broker_today)).value_or(0);
    return day < today ? "in_progress" : "planned";
}

}  // namespace corvane::trading_day
