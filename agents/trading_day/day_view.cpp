#include "agents/trading_day/day_view.hpp"

#include "agents/accounts/accounts.hpp"
#include "agents/day_labels/timing_labels.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/day_set.hpp"

namespace corvane::trading_day {
namespace {

int timing_rank(const std::string& s) {
    if (s == "yes") return 2;
    if (s == "unknown") return 1;
    return 0;
}

Result<std::vector<DayNote>> load_notes(sql::Db& db, std::int64_t day_id) {
    CORVANE_TRY(st, db.prepare("SELECT id, at_ms, phase, text FROM trading_day_notes WHERE day_id = ?1 ORDER BY "
                               "at_ms, id"));
    st->bind(1, day_id);
    std::vector<DayNote> out;
    while (true) {
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(at, records::row_get_i64(*st, 1));
        CORVANE_TRY(phase, records::row_get_string(*st, 2));
        CORVANE_TRY(text, records::row_get_string(*st, 3));
        out.push_back({*id, *at, std::move(*phase), std::move(*text)});
    }
    return out;
}

}  // namespace

const std::vector<std::string>& planning_prompts() {
    static const std::vector<std::string> prompts{
        "What is the market doing, and what would make today worth trading?",
        "Which setups am I looking for, and where?",
        "What would make me stop trading today?",
        "How am I feeling, and does it change how I should trade?",
        "Which news or events could move my symbols?",
        "What did I learn last session that applies today?",
    };
    return prompts;
}

std::string stronger_timing(const std::string& stored, const std::string& fresh) {
    const int rank = std::max(timing_rank(stored), timing_rank(fresh));
    return rank == 2 ? "yes" : rank == 1 ? "unknown" : "no";
}

Result<TradingDayRow> load_trading_day_row(records::SharedDb& shared, std::int64_t day_id, const DayContext& ctx) {
    TradingDayRow row;
    std::vector<DayPlanVersion> versions;
    std::optional<std::string> lesson_text;
    std::optional<std::int64_t> lesson_ms;
    {
        auto g = shared.lock();
        sql::Db& db = g.db();
        {
            CORVANE_TRY(st, db.prepare("SELECT legacy_login, day, offset_s, created_ms, updated_ms, lesson, lesson_ms, "
                                       "account_id FROM trading_days WHERE id = ?1"));
            st->bind(1, day_id);
            CORVANE_TRY(found, st->step());
            if (!*found) return fail(std::string(records::kNoRows));
            CORVANE_TRY(login, records::row_get_string(*st, 0));
            CORVANE_TRY(day, records::row_get_string(*st, 1));
            CORVANE_TRY(offset, records::row_get_opt_i64(*st, 2));
            CORVANE_TRY(created, records::row_get_i64(*st, 3));
            CORVANE_TRY(updated, records::row_get_i64(*st, 4));
            CORVANE_TRY(lesson, records::row_get_string(*st, 5));
            CORVANE_TRY(confirmed, records::row_get_opt_i64(*st, 6));
            CORVANE_TRY(account, records::row_get_i64(*st, 7));
            row.id = day_id;
            row.account = std::move(*login);
            row.day = std::move(*day);
            row.offset_s = *offset;
            row.created_ms = *created;
            row.updated_ms = *updated;
            lesson_text = std::move(*lesson);
            lesson_ms = *confirmed;
            row.account_id = *account;
        }
        CORVANE_TRY(plans, load_plan_versions(db, day_id));
        versions = std::move(*plans);
        CORVANE_TRY(notes, load_notes(db, day_id));
        row.notes = std::move(*notes);
        CORVANE_TRY(reviews, load_day_reviews(db, day_id));
        row.reviews = std::move(*reviews);
        CORVANE_TRY(stats, day_trade_stats(db, row.account_id, ctx.start_ms, ctx.end_ms));
        std::int64_t closed = 0;
        for (const auto& [date, entry] : *stats) closed += entry.first;
        row.status = day_status(versions.size(), row.reviews, closed, ctx);
        CORVANE_TRY(summary, latest_day_summary(db, day_id));
        row.summary = std::move(*summary);
    }

    TradingDayRecord frame{ctx.day, ctx.offset_s, ctx.end_ms};
    CORVANE_TRY(trades, trade_filter::trades_for_filter(shared, row.account_id, row.account, frame));
    day_labels::DayTrading trading;
    for (const auto& t : trades->closed) trading.closed_on_day_open_ms.push_back(t.open_ms);
    for (const auto& t : trades->carried) trading.opened_on_day_open_ms.push_back(t.open_ms);
    const day_labels::DayBounds bounds{ctx.start_ms, ctx.end_ms, ctx.offset_s};
    for (auto& v : versions) {
        const auto fresh = day_labels::plan_timing_labels(trading, bounds, v.committed_ms);
        DayPlanView view;
        view.written_after_trading = stronger_timing(v.after_trading, fresh.after_trading);
        view.stored = std::move(v);
        row.plans.push_back(std::move(view));
    }
    if (lesson_ms && lesson_text && !lesson_text->empty()) row.lesson = DayLesson{*lesson_text, *lesson_ms};
    return row;
}

Result<TradingDayView> load_trading_day(records::SharedDb& shared, std::int64_t day_id, const DayContext& ctx) {
    TradingDayView view;
    {
        auto g = shared.lock();
        CORVANE_TRY(categories, journal::read_category_selections(g.db(), journal::kDaySelectionQuery, day_id));
        view.categories = std::move(*categories);
    }
    CORVANE_TRY(row, load_trading_day_row(shared, day_id, ctx));
    view.record = std::move(*row);
    if (auto account = accounts::get_trading_account(shared, view.record.account_id))
        view.account_label = accounts::account_label(*account);
    view.context = ctx;
    view.prompts = planning_prompts();
    return view;
}

void write_trading_day_row(JsonWriter& w, const TradingDayRow& r) {
    w.begin_object()
        .field("id", r.id)
        .field("account_id", r.account_id)
        .field("account", r.account)
        .field("day", r.day)
        .field("offset_s", r.offset_s)
        .field("created_ms", r.created_ms)
        .field("updated_ms", r.updated_ms)
        .key("plans")
        .begin_array();
    for (const auto& p : r.plans) {
        w.begin_object()
            .field("id", p.stored.id)
            .field("version", p.stored.version)
            .field("kind", plan_kind(p.stored.version))
            .field("committed_ms", p.stored.committed_ms)
            .field("written_after_trading", p.written_after_trading)
            .field("after_day_end", p.stored.after_day_end)
            .key("content");
        write_plan_content(w, p.stored.content);
        w.end_object();
    }
    w.end_array().key("notes").begin_array();
    for (const auto& n : r.notes)
        w.begin_object().field("id", n.id).field("at_ms", n.at_ms).field("phase", n.phase).field("text", n.text).end_object();
    w.end_array().key("reviews").begin_array();
    for (const auto& review : r.reviews) write_day_review(w, review);
    w.end_array().key("lesson");
    if (r.lesson)
        w.begin_object().field("text", r.lesson->text).field("confirmed_ms", r.lesson->confirmed_ms).end_object();
    else
        w.null();
    w.field("status", r.status).key("summary");
    if (r.summary)
        write_day_summary(w, *r.summary);
    else
        w.null();
    w.end_object();
}

void write_trading_day_view(JsonWriter& w, const TradingDayView& v) {
    w.begin_object().key("record");
    write_trading_day_row(w, v.record);
    w.field("account_label", v.account_label).key("context");
    write_day_context(w, v.context);
    w.key("prompts").strings(v.prompts).key("categories").raw(journal::category_selections_json(v.categories));
    w.end_object();
}

std::string trading_day_view_json(const TradingDayView& v) {
    JsonWriter w;
    write_trading_day_view(w, v);
    return w.take();
}

}  // namespace corvane::trading_day
