#include "agents/trading_day/day_facts.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "agents/journal/assignments.hpp"
#include "agents/journal/journal_trades.hpp"
#include "agents/performance/balances.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/day_set.hpp"
#include "agents/trading_day/day_view.hpp"
#include "agents/trading_day/review_context.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/local_day.hpp"
#include "core/time/time.hpp"

namespace corvane::trading_day {
namespace {

constexpr std::string_view kTarget = "corvane_agents::trading_day";

double cents(double v) { return text::round_dp(v, 2); }

bool fully_answered(const journal::TradePlaybookLink& link) {
    const auto& a = link.adherence;
    return a.followed + a.missed + a.na > 0 && a.unreviewed == 0;
}

// The companion's newest review message written on the context's date by the computer's clock.
std::optional<CompanionReview> companion_review_of(records::SharedDb& shared, std::string_view day) {
    const auto number = parse_day(day);
    if (!number) return std::nullopt;
    int y = 0, m = 0, d = 0, ny = 0, nm = 0, nd = 0;
    civil_from_days(*number, y, m, d);
    civil_from_days(*number + 1, ny, nm, nd);
    const auto from = local_midnight_ms(y, m, d);
    const auto to = local_midnight_ms(ny, nm, nd);
    if (!from || !to) return std::nullopt;
    auto g = shared.lock();
    auto st = g->prepare("SELECT id, created_at, content FROM companion_messages WHERE source = 'review' AND role = "
                         "'companion' AND created_at >= ?1 AND created_at < ?2 ORDER BY created_at DESC, id DESC LIMIT 1");
    if (!st) return std::nullopt;
    st->bind(1, *from);
    st->bind(2, *to);
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    auto id = records::row_get_i64(*st, 0);
    auto created = records::row_get_i64(*st, 1);
    auto text = records::row_get_string(*st, 2);
    if (!id || !created || !text) return std::nullopt;
    return CompanionReview{*id, *created, std::move(*text)};
}

void write_open_position(JsonWriter& w, const PositionRow& p) {
    w.begin_object()
        .field("ticket", p.ticket)
        .field("symbol", p.symbol)
        .field("side", p.side)
        .field("lots", p.lots)
        .field("open_ms", p.time_ms)
        .field("floating", p.net)
        .field("opened_in_day", p.in_day)
        .field("opened_before_day", p.before_day)
        .end_object();
}

}  // namespace

std::vector<std::string> review_changes(const std::vector<DayReview>& reviews, const std::string& fingerprint,
                                        std::optional<std::int64_t> latest_plan_id,
                                        const std::optional<std::string>& categories_fp) {
    std::vector<std::string> out;
    if (reviews.empty() || reviews.back().reopened_ms) return out;
    const DayReview& r = reviews.back();
    if (r.fingerprint != fingerprint)
        out.push_back("Trades or their journal and playbook reviews changed since you completed the review.");
    const bool plan_changed = latest_plan_id ? (!r.plan_id || *r.plan_id != *latest_plan_id) : r.plan_id.has_value();
    if (plan_changed) out.push_back("The plan changed since you completed the review.");
    if (r.context_fp && categories_fp && *r.context_fp != *categories_fp)
        out.push_back("Day or trade categories changed since your review.");
    return out;
}

Result<DayFacts> build_day_facts(records::SharedDb& shared, const AccountKey& account, const DayContext& ctx,
                                 std::vector<PositionRow> positions, std::int64_t now_ms) {
    DayFacts f;
    f.context = ctx;
    f.account_id = account.account_id;

    // 1. The day's trades.
    CORVANE_TRY(set, trade_filter::trades_for_filter(shared, account.account_id, account.legacy_login,
                                                     TradingDayRecord{ctx.day, ctx.offset_s, ctx.end_ms}));
    // 2. Review inputs.
    const DayTradeInput input{set->closed, set->carried, positions, set->reviews};
    DayReviewContext review = day_review_context(shared, ctx, input);
    f.fingerprint = review.fingerprint;
    f.moods = std::move(review.moods);

    // 3. The day row and the comparison with its latest plan.
    const auto day_id = find_trading_day_id(shared, account, ctx.day);
    std::vector<DayReview> reviews;
    std::optional<std::int64_t> latest_plan_id;
    if (day_id) {
        CORVANE_TRY(row, load_trading_day_row(shared, *day_id, ctx));
        reviews = std::move(row->reviews);
        const DayPlanView* latest = nullptr;
        for (const auto& p : row->plans)
            if (!latest || p.stored.version > latest->stored.version) latest = &p;
        if (latest) {
            latest_plan_id = latest->stored.id;
            f.comparison = compare_day_with_plan(latest->stored, input, ctx, review.checks, review.marks);
        }
    }

    // 4-5. Categories fingerprint and review staleness.
    std::vector<std::int64_t> closed_ids;
    for (const auto& t : set->closed) closed_ids.push_back(t.id);
    std::optional<std::string> categories_fp;
    if (!reviews.empty()) {
        auto fp = journal::categories_fingerprint(shared, day_id, closed_ids);
        if (fp)
            categories_fp = std::move(*fp);
        else
            log::write(log::Level::Warn, kTarget,
                       fmt::format("the categories of day {} couldn't be read for the review check: {}", ctx.day,
                                   fp.error().message));
    }
    f.changes = review_changes(reviews, f.fingerprint, latest_plan_id, categories_fp);
    f.changed_since_review = !f.changes.empty();

    // 6. Statistics.
    f.stats = journal::journal_stats_impl(set->closed, ctx.start_ms, review.marks);

    // 7. Performance of the day's trades within the account's whole history.
    const auto scope = accounts::AccountScope::only({account.account_id});
    const std::int64_t broker_now = now_ms + ctx.offset_s.value_or(0) * 1000;
    performance::ScopeBalances balances = performance::scope_balances(shared, scope, broker_now);
    balances.offset_s = ctx.offset_s;
    if (balances.accounts)
        if (auto a = balances.accounts->find(account.account_id); a != balances.accounts->end())
            a->second.offset_s = ctx.offset_s;
    const auto history = performance::performance_trades(shared, std::vector<std::int64_t>{account.account_id});
    f.performance = performance::performance_breakdowns(
        history, std::set<std::int64_t>(closed_ids.begin(), closed_ids.end()), ctx.start_ms, ctx.end_ms, balances);
    f.performance.scope = accounts::report_scope(shared, scope);

    // 8. Notes.
    f.notes = ctx.notes;
    f.notes.insert(f.notes.end(), set->notes.begin(), set->notes.end());
    if (!ctx.offset_s) f.notes.emplace_back(kNoOffsetMoodNote);

    // 9-11. Opened before the day, floating, the review queue.
    for (const auto& t : set->closed)
        if (t.open_ms < ctx.start_ms) f.opened_before.push_back(t.id);
    if (!positions.empty()) {
        double sum = 0;
        for (const auto& p : positions) sum += p.net;
        f.floating = cents(sum);
    }
    for (const auto& t : set->closed) {
        ReviewQueueItem q{t.id, t.ticket, t.symbol, t.side, cents(t.net()), t.close_ms, {}};
        auto m = review.marks.find(t.id);
        if (m == review.marks.end() || !m->second.reviewed) q.needs.emplace_back("journal");
        auto link = set->reviews.find(t.id);
        if (link == set->reviews.end())
            q.needs.emplace_back("playbook");
        else if (!fully_answered(link->second))
            q.needs.emplace_back("playbook_review");
        if (!q.needs.empty()) f.queue.push_back(std::move(q));
    }
    f.open_positions = std::move(positions);

    // 12. The trades with their journal state.
    f.trades = journal::load_journal_trades(shared, std::move(set->closed));
    f.carried_out = journal::load_journal_trades(shared, std::move(set->carried));

    // 13. Checks, in entry key order.
    for (auto& [key, check] : review.checks) f.checks.push_back(std::move(check));

    // 14-16. The companion's review, the account and the earlier-history hint.
    f.companion_review = companion_review_of(shared, ctx.day);
    if (auto a = accounts::get_trading_account(shared, account.account_id)) f.account_label = accounts::account_label(*a);
    f.legacy_hint = day_period_counts(shared, account.account_id, ctx.day, ctx.day);
    return f;
}

void write_day_facts(JsonWriter& w, const DayFacts& f) {
    w.begin_object().key("context");
    write_day_context(w, f.context);
    w.key("trades");
    journal::write_trade_rows(w, f.trades);
    w.key("opened_before").begin_array();
    for (auto id : f.opened_before) w.value(id);
    w.end_array().key("carried_out");
    journal::write_trade_rows(w, f.carried_out);
    w.key("open_positions").begin_array();
    for (const auto& p : f.open_positions) write_open_position(w, p);
    w.end_array().field("floating", f.floating).key("stats");
    journal::write_journal_stats(w, f.stats);
    w.key("performance");
    performance::write_performance_stats(w, f.performance);
    w.key("comparison");
    if (f.comparison)
        write_plan_comparison(w, *f.comparison);
    else
        w.null();
    w.key("queue").begin_array();
    for (const auto& q : f.queue)
        w.begin_object()
            .field("id", q.id)
            .field("ticket", q.ticket)
            .field("symbol", q.symbol)
            .field("side", q.side)
            .field("net", q.net)
            .field("close_ms", q.close_ms)
            .key("needs")
            .strings(q.needs)
            .end_object();
    w.end_array().key("moods").begin_array();
    for (const auto& m : f.moods) write_mood_check_in(w, m);
    w.end_array().key("checks").begin_array();
    for (const auto& c : f.checks) write_pretrade_check(w, c);
    w.end_array()
        .field("fingerprint", f.fingerprint)
        .field("changed_since_review", f.changed_since_review)
        .key("changes")
        .strings(f.changes)
        .key("companion_review");
    if (f.companion_review)
        w.begin_object()
            .field("id", f.companion_review->id)
            .field("created_ms", f.companion_review->created_ms)
            .field("text", f.companion_review->text)
            .end_object();
    else
        w.null();
    w.key("notes")
        .strings(f.notes)
        .field("account_id", f.account_id)
        .field("account_label", f.account_label)
        .field("legacy_hint", f.legacy_hint)
        .end_object();
}

std::string day_facts_json(const DayFacts& f) {
    JsonWriter w;
    write_day_facts(w, f);
    return w.take();
}

}  // namespace corvane::trading_day
