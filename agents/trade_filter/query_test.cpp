#include "agents/trade_filter/query.hpp"

#include <random>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agents/performance/stats.hpp"
#include "agents/records/test_db.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::trade_filter {
namespace {

constexpr std::int64_t kDay = 86'400'000;
const std::int64_t kJan1 = days_from_civil(2026, 1, 1) * kDay;

class TradeFilterRun : public records::testing::HistoryDbTest {
protected:
    // Accounts 1 (legacy, login L1), 2 and 3; tags 901-904 (setups 901-902, mistakes 903-904);
    // playbooks 1 (versions 10, 11) and 2 (version 20); categories 1 (trade, multi: 10-12), 2 (day,
    // multi: 20-21), 3 (trade, single: 30-31); trading days for account 2 and the legacy login.
    void seed_catalogue() {
        run(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES (2, 'MT5', 'S', '20', 'bridge', 1),
  (3, 'MT4', 'S', '30', 'bridge', 1);
INSERT INTO journal_tags (id, kind, name) VALUES (901, 'setup', 's1'), (902, 'setup', 's2'), (903, 'mistake', 'm1'),
  (904, 'mistake', 'm2');
INSERT INTO playbooks (id, created_ms, updated_ms) VALUES (1, 1, 1), (2, 1, 1);
INSERT INTO playbook_versions (id, playbook_id, version, name, created_ms) VALUES (10, 1, 1, 'a', 1), (11, 1, 2, 'b', 1),
  (20, 2, 1, 'c', 1);
INSERT INTO playbook_rules (id, version_id, grp, position, text, required) VALUES (100, 10, 'entry', 0, 'r', 1),
  (101, 10, 'exit', 1, 'r', 0), (110, 11, 'entry', 0, 'r', 1);
INSERT INTO journal_categories (id, scope, name, multi, position, created_ms, updated_ms) VALUES
  (1, 'trade', 'Tags', 1, 0, 1, 1), (2, 'day', 'Market', 1, 1, 1, 1), (3, 'trade', 'Grade', 0, 2, 1, 1);
INSERT INTO journal_category_values (id, category_id, name, position, created_ms, updated_ms) VALUES
  (10, 1, 'x', 0, 1, 1), (11, 1, 'y', 1, 1, 1), (12, 1, 'z', 2, 1, 1), (20, 2, 'trend', 0, 1, 1), (21, 2, 'range', 1, 1, 1),
  (30, 3, 'A', 0, 1, 1), (31, 3, 'B', 1, 1, 1);
)sql");
    }

    // n generated trades over January-February 2026 with journal marks, links and category values.
    void seed_trades(int n, std::uint64_t seed) {
        std::mt19937_64 rng(seed);
        auto pick = [&](auto... xs) {
            std::vector<std::string> v{xs...};
            return v[rng() % v.size()];
        };
        std::string sql;
        for (int i = 1; i <= n; ++i) {
            const std::int64_t account = 1 + static_cast<std::int64_t>(rng() % 3);
            const std::int64_t open = kJan1 + static_cast<std::int64_t>(rng() % (58 * kDay));
            const std::int64_t close = open + static_cast<std::int64_t>(rng() % (2 * kDay));
            const std::string side = rng() % 2 ? "BUY" : "SELL";
            const double profit = rng() % 7 == 0 ? 0.0 : (static_cast<double>(rng() % 4001) - 2000.0) / 100.0 + 0.004;
            const double sl = rng() % 4 == 0 ? 0.0 : (side == "BUY" ? 1.0 : 1.3);
            sql += fmt::format(
                "INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, "
                "sl, profit, swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES ({}, {}, 'mt5_close', {}, "
                "'{}', '{}', 1, 1.1, {}, {}, {}, 0, 0, {}, {}, '{}', 1, '{}');\n",
                i, account, 5000 + i, pick("EURUSD", "GBPUSD", "XAUUSD"), side, 1.0 + static_cast<double>(rng() % 30) / 100.0,
                sl, profit, open, close, pick("", "app", "lead"), rng() % 10 == 0 ? "withdrawn" : "active");
            if (rng() % 3) {
                const std::string mood = pick("NULL", "'calm'", "'bored'");
                const std::string plan = pick("NULL", "1", "3", "5");
                const std::string reviewed = pick("NULL", "7");
                sql += fmt::format(
                    "INSERT INTO journal_entries (trade_id, plan_score, mood, reviewed_ms, updated_ms) VALUES ({}, {}, {}, "
                    "{}, 1);\n",
                    i, plan, mood, reviewed);
            }
            for (int tag : {901, 902, 903, 904})
                if (rng() % 3 == 0)
                    sql += fmt::format("INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin) VALUES ({}, {}, "
                                       "'{}', 'user');\n",
                                       i, tag, rng() % 3 == 0 ? "suggested" : "confirmed");
            if (rng() % 2) {
                const int version = rng() % 3 == 0 ? 20 : (rng() % 2 ? 10 : 11);
                sql += fmt::format("INSERT INTO journal_trade_playbooks (trade_id, version_id, assigned_ms) VALUES ({}, {}, 1);\n",
                                   i, version);
                for (int rule : {100, 101, 110})
                    if (rng() % 2)
                        sql += fmt::format("INSERT INTO journal_rule_answers (trade_id, rule_id, state, updated_ms) VALUES "
                                           "({}, {}, '{}', 1);\n",
                                           i, rule, pick("followed", "missed", "na"));
            }
            for (int value : {10, 11, 12})
                if (rng() % 3 == 0)
                    sql += fmt::format("INSERT INTO trade_category_values (trade_id, value_id, state, assigned_ms) VALUES "
                                       "({}, {}, '{}', 1);\n",
                                       i, value, rng() % 4 == 0 ? "suggested" : "confirmed");
            if (rng() % 3 == 0)
                sql += fmt::format("INSERT INTO trade_category_values (trade_id, value_id, assigned_ms) VALUES ({}, {}, 1);\n",
                                   i, rng() % 2 ? 30 : 31);
        }
        // Trading days with values: every day of January for account 2 and the legacy login (some
        // under another login).
        int day_id = 1;
        for (int d = 1; d <= 31; ++d) {
            for (const auto& [account, login] : {std::pair{2, ""}, std::pair{1, "L1"}, std::pair{1, "L9"}}) {
                sql += fmt::format("INSERT INTO trading_days (id, account_id, legacy_login, day, created_ms, updated_ms) "
                                   "VALUES ({}, {}, '{}', '2026-01-{:02}', 1, 1);\n",
                                   day_id, account, login, d);
                if (rng() % 2)
                    sql += fmt::format("INSERT INTO trading_day_category_values (day_id, value_id, assigned_ms) VALUES "
                                       "({}, {}, 1);\n",
                                       day_id, rng() % 2 ? 20 : 21);
                ++day_id;
            }
        }
        run(sql);
    }

    TradeFilterContext context() {
        TradeFilterContext cx;
        cx.legacy_login = "L1";
        cx.account_offsets = std::map<std::int64_t, std::int64_t>{{2, 7200}, {3, 0}};
        cx.now_ms = kJan1 + 40 * kDay;
        return cx;
    }

    std::vector<std::int64_t> ids_of(const FilteredTrades& r) {
        std::vector<std::int64_t> out;
        for (const auto& t : r.trades) out.push_back(t.id);
        return out;
    }
};

TEST_F(TradeFilterRun, ClausesAndParametersByteForByte) {
    seed_catalogue();
    struct Case {
        std::string filter;
        std::optional<std::vector<std::int64_t>> accounts;
        std::string where;
        std::string params;
    };
    const Case cases[] = {
        {"{}", std::nullopt, "t.status = 'active'", ""},
        {"{}", std::vector<std::int64_t>{}, "t.status = 'active' AND t.account_id IN ()", ""},
        {"{}", std::vector<std::int64_t>{2, 3}, "t.status = 'active' AND t.account_id IN (?1, ?2)", "2,3"},
        {R"({"period":"custom","from":"2026-01-01","to":"2026-01-01","date_field":"open","symbols":["eurusd"],"side":"buy"})",
         std::nullopt,
         "t.status = 'active' AND t.open_ms >= ?1 AND t.open_ms < ?2 AND t.symbol IN (?3) AND t.side = ?4",
         fmt::format("{},{},EURUSD,BUY", kJan1, kJan1 + kDay)},
        {R"({"moods":["none","calm"]})", std::nullopt,
         "t.status = 'active' AND (EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.mood IN (?1)) OR "
         "NOT EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.mood IS NOT NULL))",
         "calm"},
        {R"({"moods":["none"]})", std::nullopt,
         "t.status = 'active' AND (NOT EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.mood IS NOT "
         "NULL))",
         ""},
        {R"({"plan_max":3})", std::nullopt,
         "t.status = 'active' AND (EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.plan_score "
         "BETWEEN ?1 AND ?2))",
         "1,3"},
        {R"({"plan_min":4,"plan_none":true})", std::nullopt,
         "t.status = 'active' AND (EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.plan_score "
         "BETWEEN ?1 AND ?2) OR NOT EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.plan_score IS "
         "NOT NULL))",
         "4,5"},
        {R"({"setups":{"ids":[901,902,902],"mode":"all"},"mistakes":{"ids":[903],"exclude":true},"include_suggested":true})",
         std::nullopt,
         "t.status = 'active' AND (SELECT COUNT(DISTINCT et.tag_id) FROM journal_entry_tags et WHERE et.trade_id = t.id AND "
         "et.state IN ('confirmed', 'suggested') AND et.tag_id IN (?1, ?2)) = ?3 AND NOT (EXISTS (SELECT 1 FROM "
         "journal_entry_tags et WHERE et.trade_id = t.id AND et.state IN ('confirmed', 'suggested') AND et.tag_id IN (?4)))",
         "901,902,2,903"},
        {R"({"journal":"not_journaled"})", std::nullopt,
         "t.status = 'active' AND NOT EXISTS (SELECT 1 FROM journal_entries je WHERE je.trade_id = t.id AND je.reviewed_ms IS "
         "NOT NULL)",
         ""},
        {R"({"playbooks":[1,2],"versions":[10],"no_playbook":true})", std::nullopt,
         "t.status = 'active' AND (EXISTS (SELECT 1 FROM journal_trade_playbooks l WHERE l.trade_id = t.id AND l.version_id "
         "IN (?1)) OR EXISTS (SELECT 1 FROM journal_trade_playbooks l JOIN playbook_versions v ON v.id = l.version_id WHERE "
         "l.trade_id = t.id AND v.playbook_id IN (?2)) OR NOT EXISTS (SELECT 1 FROM journal_trade_playbooks l WHERE "
         "l.trade_id = t.id))",
         "10,2"},
        {R"({"categories":[{"category_id":2,"values":[20,21],"mode":"all"},{"category_id":1},{"category_id":99,"values":[5],"missing":true,"exclude":true}]})",
         std::nullopt,
         "t.status = 'active' AND ((SELECT COUNT(DISTINCT cv.value_id) FROM trading_days d JOIN trading_day_category_values "
         "cv ON cv.day_id = d.id WHERE d.account_id = t.account_id AND (t.account_id <> 1 OR d.legacy_login = ?1) AND d.day = "
         "date(t.close_ms / 1000, 'unixepoch') AND cv.value_id IN (?2, ?3)) = ?4) AND 0 AND NOT (EXISTS (SELECT 1 FROM "
         "trade_category_values cv WHERE cv.trade_id = t.id AND cv.state = 'confirmed' AND cv.value_id IN (?5)) OR NOT EXISTS "
         "(SELECT 1 FROM trade_category_values cv JOIN journal_category_values cvv ON cvv.id = cv.value_id WHERE cv.trade_id = "
         "t.id AND cv.state = 'confirmed' AND cvv.category_id = ?6))",
         "L1,20,21,2,5,99"},
    };
    for (const auto& c : cases) {
        auto f = read_trade_filter(c.filter);
        ASSERT_TRUE(f) << c.filter;
        TradeFilterContext cx = context();
        cx.account_ids = c.accounts;
        auto built = trade_filter_sql(shared(), *f, cx);
        ASSERT_TRUE(built) << c.filter << ": " << built.error().message;
        EXPECT_EQ(built->where, c.where) << c.filter;
        std::vector<std::string> params;
        for (const auto& p : built->params)
            params.push_back(std::visit([](const auto& v) -> std::string {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) return v;
                else if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::nullptr_t>) return "null";
                else return fmt::format("{}", v);
            }, p));
        EXPECT_EQ(corvane::text::strings_join(params, ","), c.params) << c.filter;
    }
    // A single-choice category asked for "all of" two values is refused; validation comes first.
    auto single = read_trade_filter(R"({"categories":[{"category_id":3,"values":[30,31],"mode":"all"}]})");
    EXPECT_EQ(trade_filter_sql(shared(), *single, context()).error().message,
              "\"Grade\" takes one value per record, so \"all of\" several values can't match: use \"any of\"");
    auto bad = read_trade_filter(R"({"period":"0d"})");
    EXPECT_EQ(trade_filter_where(shared(), *bad, context()).error().message, "the number of days is 1 to 36600");
}

TEST_F(TradeFilterRun, InMemoryStageAndNotes) {
    seed_catalogue();
    run(R"sql(
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit, swap,
  commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 2, 'k', 1, 'EURUSD', 'BUY', 1, 1.1, 1.2, 1.0, 9.996, 0, 0, 0, 1, '', 1, 'active'),
  (2, 2, 'k', 2, 'EURUSD', 'BUY', 1, 1.1, 1.2, 0, 9.994, 0, 0, 0, 2, 'app', 1, 'active'),
  (3, 1, 'k', 3, 'EURUSD', 'BUY', 1, 1.1, 1.2, 0, 5, -3, -2, 0, 3, '', 1, 'active'),
  (4, 3, 'k', 4, 'EURUSD', 'SELL', 1, 1.1, 1.0, 1.2, -1, 0, 0, 0, 4, '', 1, 'active');
)sql");
    auto run_filter = [&](std::string_view json, TradeFilterContext cx) {
        auto f = read_trade_filter(json);
        EXPECT_TRUE(f) << json;
        auto r = trade_filter_where(shared(), *f, cx);
        EXPECT_TRUE(r) << json << ": " << r.error().message;
        return r ? *r : FilteredTrades{};
    };
    EXPECT_EQ(ids_of(run_filter(R"({"net_min":10})", context())), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(ids_of(run_filter(R"({"outcomes":["breakeven"]})", context())), (std::vector<std::int64_t>{3}));
    auto origins = run_filter(R"({"origins":["manual"]})", context());
    EXPECT_EQ(ids_of(origins), (std::vector<std::int64_t>{4, 3, 1}));
    EXPECT_EQ(origins.origins.at(1), "manual");
    // Opened at 00:00 broker time: with +2 h that is 22:00 UTC, between sessions; account 3 (+0) is in Asia.
    auto sessions = run_filter(R"({"sessions":["Asia"]})", context());
    EXPECT_EQ(ids_of(sessions), (std::vector<std::int64_t>{4}));
    ASSERT_EQ(sessions.notes.size(), 1u);  // the legacy account has no offset
    EXPECT_EQ(sessions.notes[0],
              "Sessions are unknown for 1 trade whose account's broker clock offset hasn't been measured (it's measured "
              "while that account's MetaTrader is connected; imported accounts have none): the session condition leaves it "
              "out rather than guessing.");
    TradeFilterContext no_offsets = context();
    no_offsets.account_offsets.reset();
    auto none = run_filter(R"({"sessions":["London"]})", no_offsets);
    EXPECT_TRUE(none.trades.empty());
    ASSERT_EQ(none.notes.size(), 1u);
    EXPECT_TRUE(none.notes[0].starts_with("Sessions are unknown until the app has measured"));
    auto r_range = run_filter(R"({"r_min":-5})", context());
    EXPECT_EQ(ids_of(r_range), (std::vector<std::int64_t>{4, 1}));
    ASSERT_EQ(r_range.notes.size(), 1u);
    EXPECT_EQ(r_range.notes[0],
              "2 trades without an R (no first stop recorded) are outside the R range; tick \"R unknown\" to include them.");
    EXPECT_EQ(ids_of(run_filter(R"({"r_unknown":true})", context())), (std::vector<std::int64_t>{3, 2}));
    EXPECT_TRUE(run_filter(R"({"review":["complete"]})", context()).trades.empty());
    auto strategy = run_filter(R"({"attribution":["captured"]})", context());
    EXPECT_EQ(strategy.notes.back(),
              "Strategy conditions count closing records: a position closed in parts counts once per part, under the "
              "approach each part shows. Money is only added up within one currency.");
    // A broken database is an error, never "no trades".
    run("ALTER TABLE closed_trades RENAME TO closed_trades_gone");
    auto f = read_trade_filter("{}");
    EXPECT_FALSE(trade_filter_where(shared(), *f, context()));
}

// The journal sub-queries find their rows through keys: only the closed trades themselves are scanned.
TEST_F(TradeFilterRun, SubQueriesSearchByKey) {
    seed_catalogue();
    auto f = read_trade_filter(
        R"({"setups":{"ids":[901,902],"mode":"all"},"mistakes":{"ids":[903]},"moods":["calm","none"],"plan_min":2,)"
        R"("journal":"journaled","playbooks":[1],"versions":[20],"no_playbook":true,)"
        R"("categories":[{"category_id":1,"values":[10,11],"mode":"all","missing":true},{"category_id":2,"values":[20]}]})");
    auto built = trade_filter_sql(shared(), *f, context());
    ASSERT_TRUE(built) << built.error().message;
    auto g = shared().lock();
    auto st = g->prepare("EXPLAIN QUERY PLAN SELECT 1 FROM closed_trades t WHERE " + built->where);
    ASSERT_TRUE(st) << st.error().message;
    ASSERT_TRUE(sql::bind_values(*st, built->params));
    std::vector<std::string> scans;
    while (*st->step()) {
        const std::string detail = st->text(3);
        if (detail.starts_with("SCAN") && detail != "SCAN t") scans.push_back(detail);
    }
    EXPECT_TRUE(scans.empty()) << corvane::text::strings_join(scans, "; ");
}

// The meaning of each condition, evaluated row by row from the stored tables, against the run.
class NaiveEvaluator {
public:
    explicit NaiveEvaluator(records::SharedDb& shared) : shared_(shared) {
        auto g = shared.lock();
        auto each = [&](const char* sql, auto fn) {
            auto st = g->prepare(sql);
            ASSERT_TRUE(st) << sql;
            while (*st->step()) fn(*st);
        };
        each("SELECT trade_id, tag_id, state FROM journal_entry_tags",
             [&](sql::Stmt& s) { tags_[s.int64(0)].push_back({s.int64(1), s.text(2)}); });
        each("SELECT trade_id, mood, plan_score, reviewed_ms FROM journal_entries", [&](sql::Stmt& s) {
            entries_[s.int64(0)] = {s.text_or_null(1), s.int64_or_null(2), s.int64_or_null(3)};
        });
        each("SELECT l.trade_id, l.version_id, v.playbook_id FROM journal_trade_playbooks l JOIN playbook_versions v ON "
             "v.id = l.version_id",
             [&](sql::Stmt& s) { links_[s.int64(0)] = {s.int64(1), s.int64(2)}; });
        each("SELECT id, playbook_id FROM playbook_versions", [&](sql::Stmt& s) { version_playbook_[s.int64(0)] = s.int64(1); });
        each("SELECT tv.trade_id, tv.value_id, tv.state, v.category_id FROM trade_category_values tv JOIN "
             "journal_category_values v ON v.id = tv.value_id",
             [&](sql::Stmt& s) {
                 if (s.text(2) == "confirmed") trade_values_[s.int64(0)].push_back({s.int64(1), s.int64(3)});
             });
        each("SELECT d.account_id, d.legacy_login, d.day, dv.value_id, v.category_id FROM trading_days d JOIN "
             "trading_day_category_values dv ON dv.day_id = d.id JOIN journal_category_values v ON v.id = dv.value_id",
             [&](sql::Stmt& s) { days_.push_back({s.int64(0), s.text(1), s.text(2), s.int64(3), s.int64(4)}); });
        each("SELECT id, status FROM closed_trades", [&](sql::Stmt& s) { status_[s.int64(0)] = s.text(1); });
        each("SELECT id, scope, multi FROM journal_categories", [&](sql::Stmt& s) { scopes_[s.int64(0)] = s.text(1); });
    }

    std::vector<std::int64_t> run(const TradeFilter& input, const TradeFilterContext& cx) {
        const TradeFilter f = normalize_trade_filter(input);
        auto window = *resolve_filter_period(f, cx.now_ms);
        std::vector<performance::TradeRow> all;
        {
            auto g = shared_.lock();
            all = *performance::query_trades(g.db(), sql::SqlText("1 = ?1"), {std::int64_t{1}, std::int64_t{1'000'000}});
        }
        std::vector<std::int64_t> linked;
        for (const auto& [id, l] : links_) linked.push_back(id);
        auto adherence = journal::load_trade_playbook_links(shared_, linked);
        std::vector<std::int64_t> out;
        for (const auto& t : all)
            if (keep(f, cx, window, t, adherence)) out.push_back(t.id);
        return out;
    }

private:
    struct Entry {
        std::optional<std::string> mood;
        std::optional<std::int64_t> plan;
        std::optional<std::int64_t> reviewed;
    };
    struct Day {
        std::int64_t account;
        std::string login, day;
        std::int64_t value, category;
    };

    static bool has(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }
    template <class T>
    static bool has(const std::vector<T>& v, const T& x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    }

    bool tag_ok(const TagCondition& c, bool suggested, std::int64_t id) {
        if (c.ids.empty()) return true;
        std::set<std::int64_t> got;
        for (const auto& [tag, state] : tags_[id])
            if ((state == "confirmed" || (suggested && state == "suggested")) && has(c.ids, tag)) got.insert(tag);
        bool match = c.mode == ConditionMode::All ? got.size() == c.ids.size() : !got.empty();
        return c.exclude ? !match : match;
    }

    bool keep(const TradeFilter& f, const TradeFilterContext& cx, const std::optional<PeriodWindow>& window,
              const performance::TradeRow& t, const std::map<std::int64_t, journal::TradePlaybookLink>& adherence) {
        if (status_[t.id] != "active") return false;
        if (cx.account_ids && !has(*cx.account_ids, t.account_id)) return false;
        if (f.closed_since_ms && t.close_ms < *f.closed_since_ms) return false;
        const std::int64_t when = f.date_field == DateField::Open ? t.open_ms : t.close_ms;
        if (window && (when < window->start_ms || (window->end_ms && when >= *window->end_ms))) return false;
        if (!f.symbols.empty() && !has(f.symbols, t.symbol)) return false;
        if (f.side && *f.side != t.side) return false;
        if (!tag_ok(f.setups, f.include_suggested, t.id) || !tag_ok(f.mistakes, f.include_suggested, t.id)) return false;
        auto entry = entries_.find(t.id);
        if (!f.moods.empty()) {
            const bool none = entry == entries_.end() || !entry->second.mood;
            if (!(none ? has(f.moods, std::string("none")) : has(f.moods, *entry->second.mood))) return false;
        }
        if (f.plan_min || f.plan_max || f.plan_none) {
            const auto plan = entry == entries_.end() ? std::nullopt : entry->second.plan;
            const bool in_range = (f.plan_min || f.plan_max) && plan && *plan >= f.plan_min.value_or(1) &&
                                  *plan <= f.plan_max.value_or(5);
            if (!(in_range || (f.plan_none && !plan))) return false;
        }
        if (f.journal) {
            const bool journaled = entry != entries_.end() && entry->second.reviewed;
            if ((*f.journal == "journaled") != journaled) return false;
        }
        if (!f.playbooks.empty() || !f.versions.empty() || f.no_playbook) {
            auto link = links_.find(t.id);
            bool match = false;
            if (link == links_.end()) {
                match = f.no_playbook;
            } else {
                const auto [version, playbook] = link->second;
                if (has(f.versions, version)) match = true;
                bool narrowed = false;
                for (auto v : f.versions)
                    if (version_playbook_[v] == playbook) narrowed = true;
                if (has(f.playbooks, playbook) && !narrowed) match = true;
            }
            if (!match) return false;
        }
        for (const auto& c : f.categories) {
            if (c.values.empty() && !c.missing) return false;
            std::set<std::int64_t> values;
            bool any_of_category = false;
            if (scopes_[c.category_id] == "day") {
                const std::string day = utc_date_text(t.close_ms);
                for (const auto& d : days_)
                    if (d.account == t.account_id && (t.account_id != 1 || d.login == cx.legacy_login) && d.day == day) {
                        values.insert(d.value);
                        if (d.category == c.category_id) any_of_category = true;
                    }
            } else {
                for (const auto& [value, category] : trade_values_[t.id]) {
                    values.insert(value);
                    if (category == c.category_id) any_of_category = true;
                }
            }
            bool match = false;
            if (!c.values.empty()) {
                std::size_t n = 0;
                for (auto v : c.values) n += values.contains(v);
                match = c.mode == ConditionMode::All ? n == c.values.size() : n > 0;
            }
            if (c.missing && !any_of_category) match = true;
            if (c.exclude ? match : !match) return false;
        }
        const std::string origin = t.source.empty() ? "manual" : t.source;
        if (!f.origins.empty() && !has(f.origins, origin)) return false;
        const double net = t.profit + t.swap + t.commission;
        const std::string outcome = net > 0 ? "win" : net < 0 ? "loss" : "breakeven";
        if (!f.outcomes.empty() && !has(f.outcomes, outcome)) return false;
        const double cents = std::round(net * 100) / 100;
        if ((f.net_min && cents < *f.net_min) || (f.net_max && cents > *f.net_max)) return false;
        if (!f.sessions.empty()) {
            auto it = cx.account_offsets->find(t.account_id);
            if (it == cx.account_offsets->end()) return false;
            const std::string s(performance::session_name(t.open_ms, it->second));
            const bool both = s == "London + New York";
            if (!(has(f.sessions, s) || (both && (has(f.sessions, std::string("London")) || has(f.sessions, std::string("New York"))))))
                return false;
        }
        auto link = adherence.find(t.id);
        if (!f.compliance.empty() &&
            (link == adherence.end() ||
             !has(f.compliance, std::string(journal::adherence_status_name(link->second.adherence.status)))))
            return false;
        if (!f.review.empty()) {
            if (link == adherence.end()) return false;
            const auto& a = link->second.adherence;
            const std::string state = a.total > 0 && a.unreviewed == 0 ? "complete"
                                      : a.followed + a.missed + a.na == 0 ? "unreviewed"
                                                                          : "partial";
            if (!has(f.review, state)) return false;
        }
        if (f.r_min || f.r_max) {
            if (!t.r) return f.r_unknown;
            if ((f.r_min && *t.r < *f.r_min) || (f.r_max && *t.r > *f.r_max)) return false;
        } else if (f.r_unknown && t.r) {
            return false;
        }
        return true;
    }

    records::SharedDb& shared_;
    std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::string>>> tags_;
    std::map<std::int64_t, Entry> entries_;
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> links_;
    std::map<std::int64_t, std::int64_t> version_playbook_;
    std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>> trade_values_;
    std::vector<Day> days_;
    std::map<std::int64_t, std::string> scopes_;
    std::map<std::int64_t, std::string> status_;
};

TEST_F(TradeFilterRun, AgreesWithARowByRowEvaluatorAndEveryStatementPrepares) {
    seed_catalogue();
    seed_trades(400, 7);
    NaiveEvaluator naive(shared());
    std::mt19937_64 rng(11);
    auto some = [&](std::vector<std::int64_t> pool) {
        std::vector<std::int64_t> out;
        for (auto v : pool)
            if (rng() % 3 == 0) out.push_back(v);
        return out;
    };
    auto words = [&](std::vector<std::string> pool) {
        std::vector<std::string> out;
        for (auto& v : pool)
            if (rng() % 3 == 0) out.push_back(v);
        return out;
    };
    int nonempty = 0;
    for (int i = 0; i < 250; ++i) {
        TradeFilter f;
        f.period = std::vector<std::string>{"all", "30d", "ytd", "1m", "custom"}[rng() % 5];
        f.from = "2026-01-10";
        f.to = "2026-02-05";
        f.date_field = rng() % 2 ? DateField::Open : DateField::Close;
        if (rng() % 4 == 0) f.symbols = words({"EURUSD", "GBPUSD", "XAUUSD"});
        if (rng() % 4 == 0) f.side = rng() % 2 ? "BUY" : "SELL";
        if (rng() % 4 == 0) f.origins = words({"manual", "app", "lead"});
        if (rng() % 4 == 0) f.outcomes = words({"win", "loss", "breakeven"});
        if (rng() % 3 == 0) f.setups = {some({901, 902}), rng() % 2 ? ConditionMode::All : ConditionMode::Any, rng() % 4 == 0};
        if (rng() % 3 == 0) f.mistakes = {some({903, 904}), rng() % 2 ? ConditionMode::All : ConditionMode::Any, rng() % 4 == 0};
        f.include_suggested = rng() % 3 == 0;
        if (rng() % 4 == 0) f.moods = words({"none", "calm", "bored"});
        if (rng() % 5 == 0) f.plan_min = static_cast<std::uint8_t>(1 + rng() % 3);
        if (rng() % 5 == 0) f.plan_max = static_cast<std::uint8_t>(3 + rng() % 3);
        f.plan_none = rng() % 6 == 0;
        if (rng() % 5 == 0) f.journal = rng() % 2 ? "journaled" : "not_journaled";
        if (rng() % 4 == 0) f.playbooks = some({1, 2});
        if (rng() % 4 == 0) f.versions = some({10, 11, 20});
        f.no_playbook = rng() % 6 == 0;
        if (rng() % 5 == 0) f.compliance = words({"compliant", "noncompliant", "incomplete", "not_scorable"});
        if (rng() % 5 == 0) f.review = words({"complete", "partial", "unreviewed"});
        if (rng() % 5 == 0) f.sessions = words({"Asia", "London", "New York", "Between sessions"});
        if (rng() % 5 == 0) f.net_min = -5.0;
        if (rng() % 5 == 0) f.net_max = 5.0;
        if (rng() % 5 == 0) f.r_min = -1.0;
        if (rng() % 5 == 0) f.r_max = 2.0;
        f.r_unknown = rng() % 5 == 0;
        if (rng() % 3 == 0) {
            const std::size_t n = 1 + rng() % 2;
            for (std::size_t k = 0; k < n; ++k) {
                const std::int64_t category = 1 + static_cast<std::int64_t>(rng() % 3);
                std::vector<std::int64_t> pool = category == 1 ? std::vector<std::int64_t>{10, 11, 12}
                                                 : category == 2 ? std::vector<std::int64_t>{20, 21}
                                                                 : std::vector<std::int64_t>{30, 31};
                CategoryCondition c{category, some(pool), rng() % 2 ? ConditionMode::All : ConditionMode::Any,
                                    rng() % 4 == 0, rng() % 4 == 0};
                if (category == 3 && c.mode == ConditionMode::All && c.values.size() > 1) c.mode = ConditionMode::Any;
                f.categories.push_back(c);
            }
        }
        TradeFilterContext cx = context();
        if (rng() % 4 == 0) cx.account_ids = some({1, 2, 3});
        if (auto problem = validate_trade_filter(normalize_trade_filter(f))) continue;

        auto built = trade_filter_sql(shared(), f, cx);
        ASSERT_TRUE(built) << trade_filter_to_json(f) << ": " << built.error().message;
        {
            // Placeholders first appear in ascending order from ?1 with no gap, one number per parameter
            // (a day condition's login placeholder is used again by its second alternative).
            std::size_t highest = 0;
            const std::string& w = built->where;
            for (std::size_t p = w.find('?'); p != std::string::npos; p = w.find('?', p + 1)) {
                std::size_t e = p + 1;
                while (e < w.size() && std::isdigit(static_cast<unsigned char>(w[e]))) ++e;
                const std::size_t n = std::stoul(w.substr(p + 1, e - p - 1));
                EXPECT_LE(n, highest + 1) << w;
                highest = std::max(highest, n);
            }
            EXPECT_EQ(highest, built->params.size()) << w;
            auto g = shared().lock();
            auto st = g->prepare("SELECT 1 FROM closed_trades t WHERE " + w);
            ASSERT_TRUE(st) << w << ": " << st.error().message;
            EXPECT_EQ(static_cast<std::size_t>(st->parameter_count()), built->params.size());
        }
        auto run = trade_filter_where(shared(), f, cx);
        ASSERT_TRUE(run) << run.error().message;
        const auto want = naive.run(f, cx);
        EXPECT_EQ(ids_of(*run), want) << trade_filter_to_json(f);
        if (!want.empty()) ++nonempty;
    }
    EXPECT_GT(nonempty, 50);
}

}  // namespace
}  // namespace corvane::trade_filter
