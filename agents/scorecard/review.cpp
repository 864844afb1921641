#include "agents/scorecard/review.hpp"

#include <span>

#include "agents/records_db/shared_db.hpp"
#include "agents/scorecard/texts.hpp"
#include "core/json/record_io.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::json_io {

using scorecard::Review;
using scorecard::ReviewRow;

template <>
struct RecordDef<Review> {
    static constexpr std::string_view name = "Review";
    static std::span<const FieldDef<Review>> fields() {
        static const FieldDef<Review> f[] = {
            CORVANE_FIELD_REQUIRED(Review, summary),    CORVANE_FIELD_REQUIRED(Review, what_worked),
            CORVANE_FIELD_REQUIRED(Review, what_did_not), CORVANE_FIELD_REQUIRED(Review, lessons),
            CORVANE_FIELD_REQUIRED(Review, watch_next),
        };
        return f;
    }
    static Review defaults() { return {}; }
};

template <>
struct RecordDef<ReviewRow> {
    static constexpr std::string_view name = "ReviewRow";
    static std::span<const FieldDef<ReviewRow>> fields() {
        static const FieldDef<ReviewRow> f[] = {
            CORVANE_FIELD(ReviewRow, id),       CORVANE_FIELD(ReviewRow, created_at), CORVANE_FIELD(ReviewRow, period_start_ms),
            CORVANE_FIELD(ReviewRow, status),   CORVANE_FIELD(ReviewRow, provider),   CORVANE_FIELD(ReviewRow, review),
            CORVANE_FIELD(ReviewRow, error),
        };
        return f;
    }
    static ReviewRow defaults() { return {}; }
};

}  // namespace corvane::json_io

namespace corvane::scorecard {

Result<Review> parse_review(std::string_view text) { return json_io::read_text<Review>(text); }

Result<ReviewRow> read_review_row(const sql::Stmt& row) {
    ReviewRow r;
    CORVANE_TRY(id, records::row_get_i64(row, 0));
    CORVANE_TRY(created, records::row_get_i64(row, 1));
    CORVANE_TRY(period, records::row_get_i64(row, 2));
    CORVANE_TRY(status, records::row_get_string(row, 3));
    CORVANE_TRY(provider, records::row_get_string(row, 4));
    CORVANE_TRY(review, records::row_get_opt_string(row, 5));
    CORVANE_TRY(error, records::row_get_opt_string(row, 6));
    r.id = *id;
    r.created_at = *created;
    r.period_start_ms = *period;
    r.status = std::move(*status);
    r.provider = std::move(*provider);
    if (*review)
        if (auto parsed = parse_review(**review)) r.review = std::move(*parsed);
    r.error = std::move(*error);
    return r;
}

std::vector<std::string> review_lessons(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) {
        auto r = parse_review(t);
        if (!r) continue;
        for (auto& l : r->lessons) out.push_back(std::move(l));
    }
    return out;
}

std::vector<std::string> recent_review_lessons(records::SharedDb& db, std::size_t max, std::int64_t now_ms) {
    const std::int64_t since = (now_ms < 0 ? 0 : now_ms) - 7'776'000'000;
    std::vector<std::string> texts;
    {
        auto g = db.lock();
        auto lent = g->lease("SELECT review FROM reviews WHERE status = 'ok' AND created_at >= ?1 "
                             "ORDER BY created_at DESC LIMIT 3");
        if (lent) {
            sql::Stmt& st = lent->stmt();
            st.bind(1, since);
            for (;;) {
                auto more = st.step();
                if (!more) {
                    texts.clear();
                    break;
                }
                if (!*more) break;
                auto text = records::row_get_opt_string(st, 0);
                if (!text) {
                    texts.clear();
                    break;
                }
                if (*text) texts.push_back(std::move(**text));
            }
        }
    }
    std::vector<std::string> out;
    for (auto& lesson : review_lessons(texts)) {
        if (out.size() >= max) break;
        out.push_back(one_line(lesson));
    }
    return out;
}

Json string_list_schema(std::string_view description) {
    return Json{{"type", "array"}, {"description", std::string(description)}, {"items", Json{{"type", "string"}}}};
}

Result<std::vector<ReviewRow>> list_reviews(records::SharedDb& db) {
    auto g = db.lock();
    CORVANE_TRY(lent, g->lease("SELECT id, created_at, period_start_ms, status, provider, review, error FROM reviews "
                               "ORDER BY created_at DESC LIMIT ?1"));
    sql::Stmt& st = lent->stmt();
    st.bind(1, std::int64_t{30});
    std::vector<ReviewRow> out;
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        CORVANE_TRY(r, read_review_row(st));
        out.push_back(std::move(*r));
    }
    return out;
}

std::string review_rows_json(const std::vector<ReviewRow>& rows) {
    return json_io::write_text(rows, false, NumberForm::Stored);
}

}  // namespace corvane::scorecard
