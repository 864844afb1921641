#include "agents/journal/findings.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/time/time.hpp"

namespace corvane::journal {
namespace {

using performance::TradeRow;

constexpr std::int64_t kT0 = 1'760'000'000'000;  // broker clock
constexpr std::int64_t kMin = 60'000;

TradeRow trade(std::int64_t id, std::string side = "BUY", double open = 1.085, double sl = 1.08) {
    TradeRow t;
    t.id = id;
    t.account_id = 2;
    t.ticket = 1000 + id;
    t.symbol = "EURUSD";
    t.side = std::move(side);
    t.lots = 0.1;
    t.open_price = open;
    t.close_price = open;
    t.sl = sl;
    t.open_ms = kT0;
    t.close_ms = kT0 + 3'600'000;
    return t;
}

std::vector<std::string> keys(const std::vector<Finding>& f) {
    std::vector<std::string> out;
    for (const auto& x : f) out.push_back(x.key);
    return out;
}

const Finding* find(const std::vector<Finding>& f, std::string_view key) {
    for (const auto& x : f)
        if (x.key == key) return &x;
    return nullptr;
}

TEST(ReviewFindings, StopDetectors) {
    struct Case {
        std::string side;
        double sl;
        std::optional<double> first;
        const char* message;  // nullptr: no stop finding
    };
    const std::vector<Case> cases = {
        {"BUY", 0, std::nullopt, "The trade closed without a stop loss ever being recorded."},
        {"BUY", 0, -1.0, "The trade closed without a stop loss ever being recorded."},  // unusable first stop
        {"BUY", 0, 1.2, "The first stop (1.2) was removed before the close."},
        {"BUY", 1.07999995, 1.08, nullptr},  // within the tolerance
        {"BUY", 1.0799, 1.08, "The stop ended further from the entry than the first one (1.08 → 1.0799)."},
        {"buy", 1.0799, 1.08, "The stop ended further from the entry than the first one (1.08 → 1.0799)."},
        {"BUY", 1.082, 1.08, nullptr},  // tightened
        {"SELL", 1.09, 1.088, "The stop ended further from the entry than the first one (1.088 → 1.09)."},
        {"SELL", 1.087, 1.088, nullptr},
        {"BUY", 1.08, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        const auto f = record_findings(trade(1, c.side, 1.085, c.sl), c.first, FindingInputs{});
        const Finding* got = find(f, "no_stop");
        if (!got) got = find(f, "stop_moved");
        if (!c.message) {
            EXPECT_EQ(got, nullptr) << c.side << " " << c.sl;
        } else {
            ASSERT_NE(got, nullptr) << c.side << " " << c.sl;
            EXPECT_EQ(got->message, c.message);
            EXPECT_EQ(f.size(), 1u);
        }
    }
}

TEST(ReviewFindings, OversizedNeedsEnoughEarlierTrades) {
    FindingInputs in;
    std::int64_t id = 10;
    for (double lots : {0.1, 0.1, 0.2, 0.2, 0.3, 0.5}) {
        auto r = trade(id++);
        r.lots = lots;
        r.open_ms = kT0 - 86'400'000;
        in.recent.push_back(r);
    }
    auto t = trade(1);
    t.lots = 0.4;
    auto f = record_findings(t, 1.08, in);
    ASSERT_NE(find(f, "oversized"), nullptr);
    EXPECT_EQ(find(f, "oversized")->message, "0.4 lots against your usual 0.2 on EURUSD.");
    t.lots = 0.39;
    EXPECT_EQ(find(record_findings(t, 1.08, in), "oversized"), nullptr);

    // Four same-symbol trades and nine in all: no check. Ten in all: the usual lots across trades.
    in.recent.resize(4);
    for (int i = 0; i < 5; ++i) {
        auto r = trade(id++);
        r.symbol = "GBPUSD";
        r.lots = 0.1;
        r.open_ms = kT0 - 1000;
        in.recent.push_back(r);
    }
    t.lots = 5;
    EXPECT_EQ(find(record_findings(t, 1.08, in), "oversized"), nullptr);
    auto later = trade(id++);
    later.open_ms = kT0;  // not strictly before: never counted
    in.recent.push_back(later);
    EXPECT_EQ(find(record_findings(t, 1.08, in), "oversized"), nullptr);
    auto tenth = trade(id++);
    tenth.symbol = "USDJPY";
    tenth.open_ms = kT0 - 5;
    in.recent.push_back(tenth);
    ASSERT_NE(find(record_findings(t, 1.08, in), "oversized"), nullptr);
    EXPECT_EQ(find(record_findings(t, 1.08, in), "oversized")->message, "5 lots against your usual 0.1 across your trades.");
}

TEST(ReviewFindings, RevengeWindow) {
    struct Case {
        std::int64_t close_before_open;
        double net;
        bool fires;
    };
    const std::vector<Case> cases = {
        {30 * kMin, -5, true}, {30 * kMin + 1, -5, false}, {0, -5, true}, {-1, -5, false}, {10 * kMin, 0, false},
    };
    for (const auto& c : cases) {
        FindingInputs in;
        auto loss = trade(2);
        loss.symbol = "GBPUSD";
        loss.profit = c.net;
        loss.close_ms = kT0 - c.close_before_open;
        in.recent.push_back(loss);
        const auto f = record_findings(trade(1), 1.08, in);
        EXPECT_EQ(find(f, "revenge") != nullptr, c.fires) << c.close_before_open;
    }
    // The latest loss is quoted; equal closes quote the one listed later.
    FindingInputs in;
    for (auto [id, close, profit] : {std::tuple{5, 12 * kMin, -25.4}, std::tuple{4, 12 * kMin, -3.0},
                                     std::tuple{3, 20 * kMin, -1.0}}) {
        auto r = trade(id);
        r.profit = profit;
        r.close_ms = kT0 - close;
        in.recent.push_back(r);
    }
    const auto f = record_findings(trade(1), 1.08, in);
    ASSERT_NE(find(f, "revenge"), nullptr);
    EXPECT_EQ(find(f, "revenge")->message, "Opened 12 minute(s) after a losing trade on EURUSD (#1004, -3.00).");
}

TEST(ReviewFindings, NewsAndSessionsNeedTheBrokerOffset) {
    const std::int64_t offset_s = 7200;
    const std::int64_t utc_open = kT0 - offset_s * 1000;
    struct Case {
        std::int64_t at_from_open;
        std::string currency;
        const char* message;
    };
    const std::vector<Case> cases = {
        {kMin, "USD", "Opened 1 minute(s) before Payrolls (USD)."},
        {kMin - 1, "USD", "Opened at the moment of Payrolls (USD)."},
        {-90'000, "EUR", "Opened 1 minute(s) after Payrolls (EUR)."},
        {-15 * kMin, "EUR", "Opened 15 minute(s) after Payrolls (EUR)."},
        {16 * kMin, "USD", nullptr},
        {kMin, "JPY", nullptr},
    };
    for (const auto& c : cases) {
        FindingInputs in;
        in.broker_offset_s = offset_s;
        calendar::CalendarEvent e;
        e.at_ms = utc_open + c.at_from_open;
        e.currency = c.currency;
        e.title = "Payrolls";
        in.events.push_back(e);
        const Finding* got = nullptr;
        const auto f = record_findings(trade(1), 1.08, in);
        got = find(f, "news");
        if (!c.message) {
            EXPECT_EQ(got, nullptr) << c.at_from_open;
        } else {
            ASSERT_NE(got, nullptr) << c.at_from_open;
            EXPECT_EQ(got->message, c.message);
        }
        in.broker_offset_s.reset();
        EXPECT_EQ(find(record_findings(trade(1), 1.08, in), "news"), nullptr);
    }

    // Sessions: the opening's local time in the pinned zone, only with an offset and a session list.
    FindingInputs in;
    in.zone = "Europe/London";
    std::int64_t asked = 0;
    in.in_session = [&](std::int64_t utc) {
        asked = utc;
        return false;
    };
    EXPECT_EQ(find(record_findings(trade(1), 1.08, in), "sessions"), nullptr);
    in.broker_offset_s = offset_s;
    const auto f = record_findings(trade(1), 1.08, in);
    ASSERT_NE(find(f, "sessions"), nullptr);
    EXPECT_EQ(asked, utc_open);
    EXPECT_EQ(find(f, "sessions")->message,
              "Opened " + *format_in_zone(utc_open, "Europe/London", "%a %H:%M") + " local time, outside your trading sessions.");
    in.in_session = [](std::int64_t) { return true; };
    EXPECT_EQ(find(record_findings(trade(1), 1.08, in), "sessions"), nullptr);
}

TEST(ReviewFindings, BarDetectors) {
    struct Case {
        std::string side;
        double close, tp;
        std::optional<double> mfe;
        std::vector<std::string> keys;
        std::vector<std::string> messages;
    };
    // Open 1.1000, stop 1.0900 (risk 0.0100).
    const std::vector<Case> cases = {
        {"BUY", 1.1020, 0, 0.3, {"closed_early"},
         {"Closed by hand at +0.20R before the stop or target; the trade never moved more than +0.30R your way."}},
        {"BUY", 1.1020, 0, 0.5, {}, {}},
        {"BUY", 1.0900, 0, 0.1, {}, {}},  // stopped out
        {"BUY", 1.1020, 1.1200, std::nullopt, {}, {}},
        {"BUY", 1.1020, 1.1200, 1.99,
         {"held_past_target"}, {"Price reached the target (+2.00R) but the trade closed at +0.20R."}},
        {"BUY", 1.1020, 1.1200, 1.98, {}, {}},
        {"BUY", 1.1176, 1.1200, 2.0, {}, {}},  // within 0.25 R of the target
        {"BUY", 1.1200, 1.1200, 2.0, {}, {}},  // closed at the target
        {"buy", 1.1020, 1.1200, 0.3, {"closed_early"}, {}},
    };
    for (const auto& c : cases) {
        auto t = trade(1, c.side, 1.1, 1.09);
        t.close_price = c.close;
        t.tp = c.tp;
        const auto f = bar_findings(t, std::nullopt, c.mfe);
        EXPECT_EQ(keys(f), c.keys) << c.close << " " << c.tp;
        for (std::size_t i = 0; i < c.messages.size() && i < f.size(); ++i) EXPECT_EQ(f[i].message, c.messages[i]);
    }
    // SELL: the direction flips; no stop at all gives nothing.
    auto s = trade(1, "SELL", 1.1, 1.11);
    s.close_price = 1.098;
    EXPECT_EQ(keys(bar_findings(s, std::nullopt, 0.2)), std::vector<std::string>{"closed_early"});
    s.sl = 0;
    EXPECT_TRUE(bar_findings(s, std::nullopt, 0.2).empty());
    EXPECT_EQ(keys(bar_findings(s, 1.11, 0.2)), std::vector<std::string>{"closed_early"});
}

TEST(ReviewFindings, SetupGuessAndReason) {
    auto p = [](std::string model, std::string rationale, std::string note = "") {
        ProposalDecision d;
        d.model = std::move(model);
        d.rationale = std::move(rationale);
        d.rule_note = std::move(note);
        return d;
    };
    auto g = guess_setup(p("rule: Breakout London (code)", ""));
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, (SetupGuess{"rule: Breakout London", "rule: Breakout London", true}));
    EXPECT_EQ(setup_note(*g), "Your rule \"Breakout London\" made this trade.");
    g = guess_setup(p("rule: " + std::string(50, 'x') + " (a) (b)", ""));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->tag_name, "rule: " + std::string(34, 'x'));
    g = guess_setup(p("trend desk v2", "a breakout"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->tag_name, "trend rule");
    EXPECT_EQ(setup_note(*g), "The proposal read like a trend rule.");
    g = guess_setup(p("gpt", "Price BREAKS ABOVE the range", ""));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->tag_name, "breakout");
    EXPECT_FALSE(guess_setup(p("gpt", "a pullback after the breakout")));
    g = guess_setup(p("gpt", "quiet", "multi-week hold"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->tag_name, "carry or swing");
    EXPECT_FALSE(guess_setup(p("gpt", "nothing to see")));

    EXPECT_EQ(proposal_reason("Buy the dip. Trend is up! More text.", ""), "Buy the dip. Trend is up!");
    EXPECT_EQ(proposal_reason("Buy the dip. Trend is up! More text.", " close below 1.07 "),
              "Buy the dip. Trend is up! Wrong if: close below 1.07");
    EXPECT_EQ(proposal_reason("  At 1.08.5 support? ", ""), "At 1.08.5 support?");
    EXPECT_EQ(proposal_reason("", "x"), "Wrong if: x");
}

// Built-in tags: setups 1-7 ("breakout" 1), mistakes 8-18 ("no stop loss" 10).
class DetectTradeFindings : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES
  (2, 'MT5', 'Demo', '20', 'USD', 'bridge', 1);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit, swap,
  commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 2, 'k', 555, 'EURUSD', 'BUY', 1, 1.1, 1.09, 0, -10, 0, 0, 100000, 200000, '', 1, 'active'),
  (2, 2, 'k', 556, 'EURUSD', 'BUY', 1, 1.1, 1.11, 1.09, 10, 0, 0, 300000, 400000, '', 1, 'active');
INSERT INTO proposals (id, created_at, kind, symbol, side, confidence, rationale, invalidation, expires_at, status,
  decided_by, result, account_id, model) VALUES
  (10, 1, 'open', 'EURUSD', 'BUY', 'high', 'A clean breakout. Second. Third.', 'back inside', 1, 'executed', 'you',
   'ticket #555 filled', 2, 'gpt');
)sql");
    }
    std::string tags(std::int64_t trade) {
        return text("SELECT COALESCE(group_concat(tag_id || ':' || state || ':' || origin, ','), '') FROM (SELECT * FROM "
                    "journal_entry_tags WHERE trade_id = " + std::to_string(trade) + " ORDER BY tag_id)");
    }
    std::vector<TradeRow> rows() {
        auto r = performance::trades_in_accounts_since(shared(), {2}, 0, 10);
        EXPECT_TRUE(r.has_value());
        std::sort(r->begin(), r->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return *r;
    }
};

TEST_F(DetectTradeFindings, SuggestsOnceAndKeepsTheTradersDecisions) {
    const auto trades = rows();
    detect_trade_findings(shared(), DetectorSetup{5000, {}, ""}, trades);
    EXPECT_EQ(tags(1), "1:suggested:proposal,10:suggested:detector:no_stop");
    EXPECT_EQ(text("SELECT note FROM journal_entry_tags WHERE trade_id = 1 AND tag_id = 10"),
              "The trade closed without a stop loss ever being recorded.");
    EXPECT_EQ(text("SELECT reason || '|' || detected_ms FROM journal_entries WHERE trade_id = 1"),
              "A clean breakout. Second. Wrong if: back inside|5000");
    // Trade 2 opened 100 s after trade 1's loss closed.
    EXPECT_EQ(tags(2), "15:suggested:detector:revenge");
    EXPECT_EQ(text("SELECT note FROM journal_entry_tags WHERE trade_id = 2"),
              "Opened 1 minute(s) after a losing trade on EURUSD (#555, -10.00).");
    EXPECT_EQ(num("SELECT detected_ms FROM journal_entries WHERE trade_id = 2"), 5000);

    // The trader dismisses the suggestion and writes a reason; a second run keeps both.
    run("UPDATE journal_entry_tags SET state = 'dismissed' WHERE trade_id = 1 AND tag_id = 10");
    run("UPDATE journal_entries SET reason = 'mine', reviewed_ms = 6000 WHERE trade_id = 1");
    detect_trade_findings(shared(), DetectorSetup{7000, {}, ""}, trades);
    EXPECT_EQ(tags(1), "1:suggested:proposal,10:dismissed:detector:no_stop");
    EXPECT_EQ(text("SELECT reason || '|' || detected_ms FROM journal_entries WHERE trade_id = 1"), "mine|7000");

    // A renamed tag is only logged; an archived one is still suggested.
    run("UPDATE journal_tags SET name = 'gone' WHERE kind = 'mistake' AND name = 'no stop loss'");
    run("UPDATE journal_tags SET archived = 1 WHERE kind = 'mistake' AND name = 'closed early'");
    run("DELETE FROM journal_entry_tags");
    detect_trade_findings(shared(), DetectorSetup{8000, {}, ""}, {trades[0]});
    EXPECT_EQ(tags(1), "1:suggested:proposal");
    auto t = trades[1];
    t.close_price = 1.102;
    store_findings(shared(), t, bar_findings(t, std::nullopt, 0.1), 9000);
    EXPECT_EQ(text("SELECT origin FROM journal_entry_tags WHERE trade_id = 2"), "detector:closed_early");
}

TEST_F(DetectTradeFindings, RuleSetupTagIsCreatedAndFirstStopIsRead) {
    run("UPDATE proposals SET model = 'rule: London Open (r7)'");
    run("INSERT INTO managed_trades (ticket, initial_sl, initial_risk, first_seen_ms, account_id) VALUES (555, 1.095, 1, 1, "
        "NULL)");
    const auto trades = rows();
    EXPECT_EQ(first_recorded_stop(shared(), trades[0]), 1.095);
    EXPECT_EQ(first_recorded_stop(shared(), trades[1]), std::nullopt);
    detect_trade_findings(shared(), DetectorSetup{5000, {}, ""}, {trades[0]});
    const auto id = num("SELECT id FROM journal_tags WHERE kind = 'setup' AND name = 'rule: London Open'");
    ASSERT_GT(id, 0);
    EXPECT_EQ(text("SELECT note FROM journal_entry_tags WHERE trade_id = 1 AND tag_id = " + std::to_string(id)),
              "Your rule \"London Open\" made this trade.");
    EXPECT_EQ(text("SELECT origin || ':' || note FROM journal_entry_tags WHERE trade_id = 1 AND tag_id = 11"),
              "detector:stop_moved:The first stop (1.095) was removed before the close.");
}

}  // namespace
}  // namespace corvane::journal
