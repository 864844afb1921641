#include "agents/compare/compute.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "agents/journal/trade_stats.hpp"

#include "agents/records/strat_refs.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::compare {
namespace {

// Three trades: 1 (EURUSD BUY, +10, R 2, account 7 at +2 h: London, setups Breakout and Pullback
// confirmed, mood calm), 2 (EURUSD SELL, -5, no stop, London + New York, Breakout only suggested,
// a mood outside the known six), 3 (GBPUSD, breakeven, account 9 without an offset, nothing
// journaled). Newest close first: 3, 2, 1.
class CompareRun : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms, offset_s) VALUES
  (7, 'MT5', 'Demo', '70', 'USD', 'bridge', 10, 7200), (9, 'MT5', 'Demo', '90', 'USD', 'bridge', 20, NULL);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit,
  swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 7, 'mt5_close', 1, 'EURUSD', 'BUY', 1, 1.1, 1.102, 1.099, 10, 0, 0, 1740996000000, 1740999600000, 'app', 5, 'active'),
  (2, 7, 'mt5_close', 2, 'EURUSD', 'SELL', 1, 1.1, 1.105, 0, -5, 0, 0, 1741017600000, 1741021200000, 'app', 5, 'active'),
  (3, 9, 'mt5_close', 3, 'GBPUSD', 'BUY', 1, 1.3, 1.3, 0, 0, 0, 0, 1741046400000, 1741053600000, 'app', 5, 'active');
INSERT INTO journal_tags (id, kind, name) VALUES (901, 'setup', 'Breakout'), (902, 'setup', 'pullback'),
  (903, 'mistake', 'Late');
INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin) VALUES (1, 902, 'confirmed', 'user'),
  (1, 901, 'confirmed', 'user'), (2, 901, 'suggested', 'ai');
INSERT INTO journal_entries (trade_id, mood, updated_ms) VALUES (1, 'calm', 1), (2, 'zen', 1);
INSERT INTO journal_categories (id, scope, name, multi, position, archived, created_ms, updated_ms) VALUES
  (1, 'trade', 'Grade', 0, 0, 0, 1, 1);
INSERT INTO journal_category_values (id, category_id, name, position, archived, created_ms, updated_ms) VALUES
  (10, 1, 'A', 0, 0, 1, 1), (11, 1, 'B', 1, 0, 1, 1), (12, 1, 'Old', 2, 1, 1, 1);
INSERT INTO trade_category_values (trade_id, value_id, state, assigned_ms) VALUES (1, 12, 'confirmed', 1),
  (2, 10, 'suggested', 1);
)sql");
        context.account_offsets = std::map<std::int64_t, std::int64_t>{{7, 7200}};
        context.now_ms = 1741100000000;
    }
    static ReportDef by(DimKind row, std::optional<Dim> col = std::nullopt) {
        ReportDef d;
        d.row = Dim{row, 0};
        d.col = col;
        return d;
    }
    CompareResult run_report(const ReportDef& def) {
        auto r = run_compare_report(shared(), def, context);
        EXPECT_TRUE(r) << r.error().message;
        return r ? std::move(*r) : CompareResult{};
    }
    static std::vector<std::string> keys(const std::vector<DimGroup>& groups) {
        std::vector<std::string> out;
        for (const auto& g : groups) out.push_back(g.key);
        return out;
    }
    trade_filter::TradeFilterContext context;
};

const std::string kFirstNote =
    "Each cell uses the journal's own figures: a win is a net result (after swap and commission) above 0. Results are "
    "in the account's currency; nothing is converted.";

TEST_F(CompareRun, MultiValuedRowsAreNotAdditiveAndTheFingerprintFollowsTheLineFormat) {
    const auto r = run_report(by(DimKind::Setup));
    EXPECT_EQ(keys(r.rows), (std::vector<std::string>{"tag:901", "tag:902", "missing"}));
    EXPECT_EQ(r.rows[2].label, "No setup");
    ASSERT_EQ(r.cells.size(), 3u);
    EXPECT_EQ(r.cells[0].trades, 1u);
    EXPECT_EQ(r.cells[0].value, 10.0);
    EXPECT_EQ(r.cells[2].trades, 2u);  // the suggested tag doesn't count
    EXPECT_EQ(r.cells[2].value, -5.0);
    EXPECT_FALSE(r.cells[0].col);
    EXPECT_TRUE(r.row_totals.empty());
    EXPECT_TRUE(r.cols.empty());
    EXPECT_EQ(r.total.trades, 3u);  // trade 1 counted once
    EXPECT_EQ(r.total.outcome.net, 5.0);
    EXPECT_EQ(r.total.outcome.breakeven, 1u);
    EXPECT_EQ(r.total.outcome.win_rate_pct, 33.3);
    EXPECT_EQ(r.total.outcome.profit_factor, 2.0);
    EXPECT_EQ(r.total.r_coverage_pct, 33.3);
    EXPECT_TRUE(r.total.small);
    EXPECT_FALSE(r.additive);
    EXPECT_EQ(r.matched, 3u);
    EXPECT_EQ(r.hidden_missing, 0u);
    EXPECT_EQ(r.metric_label, "Net result");
    ASSERT_GE(r.notes.size(), 5u);
    EXPECT_EQ(r.notes[0], kFirstNote);
    EXPECT_TRUE(r.notes[1].starts_with("Not additive: ")) << r.notes[1];
    EXPECT_TRUE(r.notes[2].starts_with("Cells with fewer than 20 trades")) << r.notes[2];
    EXPECT_TRUE(r.notes[3].starts_with("Average R uses only")) << r.notes[3];
    EXPECT_EQ(r.notes[4], "Only the values and tags you confirmed count; suggestions don't.");

    // The fingerprint, from the line format: ascending ids, cents, hundredths of R, the keys.
    const std::string text = "[{\"kind\":\"setup\"},null,true]\n"
                             "1|1000|Some(200)|[\"tag:901\", \"tag:902\"]|None\n"
                             "2|-500|None|[\"missing\"]|None\n"
                             "3|0|None|[\"missing\"]|None";
    EXPECT_EQ(r.dataset_fp, records::sha256_hex(text));
    run("UPDATE closed_trades SET profit = 10.01 WHERE id = 1");
    EXPECT_NE(run_report(by(DimKind::Setup)).dataset_fp, r.dataset_fp);
}

TEST_F(CompareRun, SessionsByAccountOffsetWithHiddenMissingAndSortByTrades) {
    ReportDef def = by(DimKind::Symbol, Dim{DimKind::Session, 0});
    def.show_missing = false;
    def.metric = CompareMetric::Trades;
    def.sort = CompareSort::Trades;
    const auto r = run_report(def);
    EXPECT_EQ(keys(r.rows), (std::vector<std::string>{"sym:EURUSD", "sym:GBPUSD"}));
    EXPECT_EQ(keys(r.cols), (std::vector<std::string>{"s:London", "s:London + New York"}));
    ASSERT_EQ(r.cells.size(), 4u);
    EXPECT_EQ(r.cells[0].value, 1.0);
    EXPECT_EQ(r.cells[2].value, 0.0);  // the metric "trades" of an empty cell
    EXPECT_EQ(r.cells[2].value_note, "no trades");
    EXPECT_TRUE(r.cells[2].empty);
    EXPECT_FALSE(r.cells[2].small);
    ASSERT_EQ(r.row_totals.size(), 2u);
    EXPECT_EQ(r.row_totals[0].trades, 2u);
    EXPECT_EQ(r.col_totals.size(), 2u);
    EXPECT_EQ(r.hidden_missing, 1u);
    EXPECT_TRUE(r.additive);
    const std::vector<std::string> expected_tail{
        "1 matched trade without a value on a dimension is left out (missing values are hidden).",
        "Cells with fewer than 20 trades are marked as a small sample: a rule of thumb, not proof. These figures "
        "describe past trades; they don't show an edge.",
        "Average R uses only the trades with a first stop recorded (the R coverage says how many); a missing R is never "
        "counted as 0.",
        "Sessions are unknown for 1 trade whose account's broker clock offset from UTC hasn't been measured (it's "
        "measured while that account's MetaTrader is connected; imported accounts have none): it's under Unknown "
        "session rather than guessed.",
        "Sessions go by when the trade opened, in UTC. The London + New York overlap is its own group here; the "
        "session filter counts it in both London and New York."};
    ASSERT_GE(r.notes.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(r.notes.begin() + 1, r.notes.begin() + 6), expected_tail);

    // Sort by metric: a row with no value goes last; natural keeps the dataset's order.
    def.col.reset();
    def.show_missing = true;
    def.row = Dim{DimKind::TradeMood, 0};
    def.metric = CompareMetric::AvgR;
    def.sort = CompareSort::Metric;
    const auto moods = run_report(def);
    EXPECT_EQ(keys(moods.rows), (std::vector<std::string>{"m:calm", "m:zen", "missing"}));
    EXPECT_EQ(moods.cells[1].value_note, "no R");
    EXPECT_EQ(moods.rows[1].label, "zen");
}

TEST_F(CompareRun, GroupsThatExistWithoutTrades) {
    // No trade matches: the four compliance groups, each empty; the digest of the first line alone.
    ReportDef def = by(DimKind::Compliance);
    def.filter.symbols = {"XYZ"};
    auto r = run_report(def);
    EXPECT_EQ(keys(r.rows), (std::vector<std::string>{"c:compliant", "c:noncompliant", "c:incomplete", "c:not_scorable"}));
    EXPECT_EQ(r.rows[1].label, "Not compliant");
    for (const auto& c : r.cells) EXPECT_TRUE(c.empty && !c.value && c.value_note == "no trades");
    EXPECT_EQ(r.matched, 0u);
    EXPECT_TRUE(r.total.empty);
    EXPECT_EQ(r.dataset_fp, records::sha256_hex("[{\"kind\":\"compliance\"},null,true]"));

    // A category: its values that are not archived, and an archived value once a trade holds it;
    // the suggested value doesn't count.
    def = by(DimKind::TradeCategory);
    def.row.id = 1;
    r = run_report(def);
    EXPECT_EQ(keys(r.rows), (std::vector<std::string>{"val:10", "val:11", "val:12", "missing"}));
    EXPECT_TRUE(r.rows[2].archived);
    EXPECT_EQ(r.cells[0].trades, 0u);
    EXPECT_EQ(r.cells[2].trades, 1u);
    EXPECT_EQ(r.row.label, "Grade (trade category)");
}

TEST_F(CompareRun, TooManyGroupsGivesNoTable) {
    run(R"sql(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 38)
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit,
  swap, commission, open_ms, close_ms, source, seen_ms, status)
SELECT 100 + i, 7, 'mt5_close', 100 + i, printf('S%02d', i), 'BUY', 1, 1, 1, 0, 1, 0, 0, 1740996000000, 1740999600000,
  'app', 5, 'active' FROM n;
)sql");
    auto r = run_report(by(DimKind::Symbol));  // 2 + 39 symbols
    ASSERT_TRUE(r.too_many);
    EXPECT_EQ(r.too_many->axis, "row");
    EXPECT_EQ(r.too_many->groups, 41u);
    EXPECT_EQ(r.too_many->message,
              "Symbol has 41 groups in these trades, more than the 40 a table can show: narrow the filter (a shorter "
              "period, fewer symbols) or choose another dimension. No partial table is shown, so nothing is left out "
              "unseen.");
    EXPECT_TRUE(r.rows.empty() && r.cells.empty() && r.additive);
    EXPECT_EQ(r.total.trades, 42u);
    run("DELETE FROM closed_trades WHERE id = 100");
    r = run_report(by(DimKind::Symbol));
    EXPECT_FALSE(r.too_many);
    EXPECT_EQ(r.rows.size(), 40u);
    r = run_report(by(DimKind::Direction, Dim{DimKind::Symbol, 0}));
    EXPECT_FALSE(r.too_many);  // 40 columns
}

TEST_F(CompareRun, DrillDown) {
    ReportDef def = by(DimKind::Symbol, Dim{DimKind::Session, 0});
    def.show_missing = false;
    auto ids = [](const CellTrades& c) {
        std::vector<std::int64_t> out;
        for (const auto& t : c.trades) out.push_back(t.id);
        return out;
    };
    auto cell = cell_trades(shared(), def, context, "sym:EURUSD", "s:London");
    ASSERT_TRUE(cell) << cell.error().message;
    EXPECT_EQ(cell->title, "EURUSD \u00d7 London");
    EXPECT_EQ(ids(*cell), (std::vector<std::int64_t>{1}));
    auto row = cell_trades(shared(), def, context, "sym:GBPUSD", std::nullopt);
    EXPECT_EQ(row->title, "GBPUSD");
    EXPECT_TRUE(row->trades.empty());  // its only trade has no session, and missing is hidden
    auto all = cell_trades(shared(), def, context, std::nullopt, std::nullopt);
    EXPECT_EQ(all->title, "All trades in the report");
    EXPECT_EQ(ids(*all), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(cell_trades(shared(), def, context, std::nullopt, "s:London + New York")->title, "London + New York");
    def.show_missing = true;
    EXPECT_EQ(ids(*cell_trades(shared(), def, context, "sym:GBPUSD", std::nullopt)), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(cell_trades(shared(), def, context, std::nullopt, "missing")->title, "Unknown session");

    const std::string gone = "that group isn't in the report any more: refresh it";
    EXPECT_EQ(cell_trades(shared(), def, context, "sym:XAUUSD", std::nullopt).error().message, gone);
    EXPECT_EQ(cell_trades(shared(), by(DimKind::Setup), context, "tag:901", "s:London").error().message, gone);
    // A multi-valued cell lists every trade holding the value.
    EXPECT_EQ(ids(*cell_trades(shared(), by(DimKind::Setup), context, "tag:902", std::nullopt)),
              (std::vector<std::int64_t>{1}));
    // The definition's own check comes first.
    EXPECT_EQ(cell_trades(shared(), by(DimKind::Symbol, Dim{DimKind::Symbol, 0}), context, std::nullopt, std::nullopt)
                  .error()
                  .message,
              "choose two different dimensions (or no column)");
}

// A cell's figures are the journal's own: for any list of trades in the dataset's order they equal
// the journal's summary, means on a rounding tie included.
TEST(CompareCellOutcome, EqualsTheJournalSummary) {
    std::mt19937_64 rng(7);
    auto cents = [&](int range) { return static_cast<double>(static_cast<int>(rng() % (2 * range + 1)) - range) / 100.0; };
    for (int round = 0; round < 300; ++round) {
        std::vector<performance::TradeRow> rows(rng() % 13);
        std::int64_t id = 0;
        for (auto& t : rows) {
            t.id = ++id;
            t.symbol = rng() % 2 ? "EURUSD" : "XAUUSD";
            t.close_ms = 1'740'000'000'000 + static_cast<std::int64_t>(rng() % 1'000'000'000);
            t.open_ms = t.close_ms - 3'600'000;
            if (rng() % 6) {  // otherwise exactly breakeven
                t.profit = cents(5000);
                t.swap = cents(150);
                t.commission = -static_cast<double>(rng() % 500) / 100.0;
            }
            if (rng() % 3) t.r = cents(400);
        }
        // In the dataset's order: newest close first, ties by the higher id.
        std::vector<const performance::TradeRow*> pointers;
        for (const auto& t : rows) pointers.push_back(&t);
        std::sort(pointers.begin(), pointers.end(), [](const auto* a, const auto* b) {
            return a->close_ms != b->close_ms ? a->close_ms > b->close_ms : a->id > b->id;
        });
        const auto o = cell_outcome(pointers);
        const auto s = journal::trade_summary(rows);
        SCOPED_TRACE(round);
        EXPECT_EQ(o.trades, s.trades);
        EXPECT_EQ(o.wins, s.wins);
        EXPECT_EQ(o.losses, s.losses);
        EXPECT_EQ(o.breakeven, s.flat);
        EXPECT_EQ(o.net, s.net);
        EXPECT_EQ(o.win_rate_pct, s.win_rate);
        EXPECT_EQ(o.profit_factor, s.profit_factor);
        EXPECT_EQ(o.expectancy, s.expectancy);
        EXPECT_EQ(o.avg_r, s.avg_r);
        EXPECT_EQ(o.trades_with_r, s.r_trades);
    }
}

}  // namespace
}  // namespace corvane::compare
