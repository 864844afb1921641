// The pure helpers of the records core: text helpers, technical score, clock-change days, broker
// time text, failed check items, CSV note lines and signal vote kinds.
#include <gtest/gtest.h>

#include <limits>

#include "agents/records/day_helpers.hpp"
#include "agents/records/record_helpers.hpp"
#include "agents/records/text_helpers.hpp"
#include "agents/records/vote_kinds.hpp"

using namespace corvane::records;

TEST(RecordTextHelpers, SourceKeysEvidenceStepsAndCheckKinds) {
    using K = StrategySource::Kind;
    EXPECT_EQ(strategy_source_key({K::Playbook, 12}), "playbook:12");
    EXPECT_EQ(strategy_source_key({K::Rule, -3}), "rule:-3");
    EXPECT_EQ(strategy_source_key({K::Described, 4}), "described:4");
    EXPECT_EQ(strategy_source_key({K::Trend, 99}), "trend");
    EXPECT_EQ(evidence_step_text("walk_forward"), "no walk-forward (a test on periods it wasn't tuned on)");
    EXPECT_EQ(evidence_step_text("Backtest"), "something unknown");
    EXPECT_EQ(pending_evidence_steps({{"backtest", true}, {"criteria", false}, {"shadow", false}}),
              (std::vector<std::string>{"criteria", "shadow"}));
    EXPECT_EQ(practice_check_kind("several"), PracticeCheckKind::Several);
    EXPECT_EQ(practice_check_kind("Several"), std::nullopt);
    EXPECT_EQ(practice_check_kind("valid_stop"), PracticeCheckKind::ValidStop);
}

TEST(RecordTextHelpers, AutoNoteLabels) {
    const std::string hundred(100, 'x');
    const std::string sixty(60, 'y');
    struct Case {
        std::string note, label;
    } cases[] = {
        {"  blocked: no room: margin 80%  ", "no room in the account (margin or position limits)"},
        {"no live quote to check how far price has moved since the idea",
         "no live quote to check the move since the idea"},
        {"the price this idea was made at wasn't recorded, so auto mode can't check how far price has moved "
         "since, or after 1 quiet hour",
         "the idea's price wasn't recorded"},
        {"price has moved 12 points toward the stop since the idea", "price had moved away from the idea"},
        {"its expected value couldn't be worked out; expected value is low", "no probability, so no expected value"},
        {"the per-currency cap can't be checked right now", "the risk on one currency couldn't be measured"},
        {"something odd happened; details follow", "something odd happened"},
        {"paused by you (until Monday)", "paused by you"},
        {"stopped: reason: unclear.:,", "stopped: reason: unclear"},
        {hundred, std::string(60, 'x') + "\u2026"},
        {sixty, sixty},
        {std::string(70, 'e') /* "é" would count one each: see below */, std::string(60, 'e') + "\u2026"},
        {"", ""},
        {" \t\u00a0 ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(auto_note_label(c.note), c.label) << c.note;
    // Characters, not bytes: 61 two-byte letters are cut to 60 whole ones.
    std::string accented;
    for (int i = 0; i < 61; ++i) accented += "\u00e9";
    std::string want;
    for (int i = 0; i < 60; ++i) want += "\u00e9";
    EXPECT_EQ(auto_note_label(accented), want + "\u2026");

    auto entry = auto_note_entry({5, 77, "open", "  EURUSD ", "BUY"}, "cool-off running");
    EXPECT_EQ(entry.symbol, "EURUSD");
    EXPECT_EQ(entry.label, "a cool-off after losses was running");
    EXPECT_EQ(entry.id, 5);
}

TEST(RecordDayHelpers, TechnicalScoreAndLabels) {
    TimeframeRead d1{"D1", "up", 0.3, "higher_highs", 50.0, 25.0, "trending"};
    EXPECT_EQ(technical_score({d1})->score, 67);
    EXPECT_EQ(technical_score({d1})->label, "strong bullish");
    d1.regime = "ranging";
    EXPECT_EQ(technical_score({d1})->score, 53);
    d1.rsi14 = 75.0;
    EXPECT_EQ(technical_score({d1})->score, 37);
    EXPECT_EQ(technical_score({d1})->label, "bullish");

    TimeframeRead h1{"H1", "down", -0.0, "lower_lows", std::nullopt, 5.0, ""};
    // (2 + 1 + 1) * 0.5 / 6 = 33.3 -> -33 (-0 counts negative).
    EXPECT_EQ(technical_score({h1})->score, -33);
    h1.adx14 = 60.0;  // factor held at 1.5: -100
    EXPECT_EQ(technical_score({h1})->score, -100);
    h1.adx14.reset();  // factor 1: -4/6 -> -67
    EXPECT_EQ(technical_score({h1})->score, -67);

    EXPECT_FALSE(technical_score({}).has_value());
    TimeframeRead nan{"H4", "up", std::numeric_limits<double>::quiet_NaN(), "", std::nullopt, std::nullopt, ""};
    EXPECT_EQ(technical_score({nan})->score, 0);
    EXPECT_EQ(technical_score({nan})->label, "neutral");

    EXPECT_EQ(technical_score_label(50), "strong bullish");
    EXPECT_EQ(technical_score_label(20), "bullish");
    EXPECT_EQ(technical_score_label(19), "neutral");
    EXPECT_EQ(technical_score_label(-19), "neutral");
    EXPECT_EQ(technical_score_label(-20), "bearish");
    EXPECT_EQ(technical_score_label(-50), "strong bearish");
}

TEST(RecordDayHelpers, ClockChangeDaysAndDayFilter) {
    using namespace std::chrono;
    auto days = clock_change_days(2026);
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days[0], 2026y / March / 8);
    EXPECT_EQ(days[1], 2026y / November / 1);
    EXPECT_EQ(days[2], 2026y / March / 29);
    EXPECT_EQ(days[3], 2026y / October / 25);
    EXPECT_TRUE(clock_change_days(1'000'000).empty());
    auto f = trade_filter_for_day("");
    EXPECT_EQ(f.period, "custom");
    EXPECT_EQ(f.from, "");
    EXPECT_EQ(trade_filter_for_day("2026-12-17").to, "2026-12-17");
}

TEST(RecordHelpers, BrokerTimeText) {
    struct Case {
        std::int64_t seconds;
        std::string text;
    } cases[] = {
        {0, "1970.01.01 00:00"},
        {59, "1970.01.01 00:00"},
        {86400, "1970.01.02 00:00"},
        {-60, "1969.12.31 23:59"},
        {-1, "1969.12.31 23:59"},
        {1'798'548'059, "2026.12.29 12:40"},
        {253'402'300'800, "+10000.01.01 00:00"},
        {-62'198'755'200, "-0001.01.01 00:00"},
        {std::numeric_limits<std::int64_t>::max(), ""},
        {std::numeric_limits<std::int64_t>::min(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(format_mt_time(c.seconds), c.text) << c.seconds;
}

TEST(RecordHelpers, FailedCheckItemsAndCsvNotes) {
    std::vector<CheckItem> items{{"a", "r", "ok", ""}, {"b", "r", "no", ""}, {"c", "r", "fails", ""},
                                 {"d", "r", "fail", ""}, {"e", "r", "No", ""}};
    auto failed = failed_check_items(items);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0]->id, "b");
    EXPECT_EQ(failed[1]->id, "d");
    EXPECT_TRUE(failed_check_items({}).empty());

    EXPECT_EQ(csv_field("=SUM(A1)"), "'=SUM(A1)");
    EXPECT_EQ(csv_field("-1.5"), "-1.5");
    EXPECT_EQ(csv_field("+7"), "+7");
    EXPECT_EQ(csv_field("@x, \"y\""), "\"'@x, \"\"y\"\"\"");
    EXPECT_EQ(csv_note_line("Exported", "2026-12-17"), "# Exported: 2026-12-17\n");
    EXPECT_EQ(csv_note_line("Runs", "a, \"b\""), "\"# Runs: a, \"\"b\"\"\"\n");
}

TEST(RecordVoteKinds, TableLookups) {
    auto v = signal_vote_kinds({"rsi", "unknown_signal", "atr", "RSI", "desk_score", "rsi"});
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].id, "rsi");
    EXPECT_EQ(v[0].kind, SignalVoteKind::Zone);
    EXPECT_EQ(v[0].description, "zone: votes only while in its extreme zone or region, neutral elsewhere");
    EXPECT_EQ(v[1].kind, SignalVoteKind::Context);
    EXPECT_EQ(v[2].id, "desk_score");
    EXPECT_EQ(v[2].kind, SignalVoteKind::State);
    EXPECT_EQ(v[3].id, "rsi");
    EXPECT_TRUE(signal_vote_kinds({}).empty());
    struct Case {
        std::string id;
        SignalVoteKind kind;
    } cases[] = {{"ewmac", SignalVoteKind::State},   {"est_delta", SignalVoteKind::State},
                 {"order_blocks", SignalVoteKind::Zone}, {"bos", SignalVoteKind::Latched},
                 {"liquidity_sweep", SignalVoteKind::Event}, {"doji", SignalVoteKind::Context}};
    for (const auto& c : cases) {
        auto r = signal_vote_kinds({c.id});
        ASSERT_EQ(r.size(), 1u) << c.id;
        EXPECT_EQ(r[0].kind, c.kind) << c.id;
        EXPECT_EQ(vote_kind_description(c.kind).substr(0, vote_kind_name(c.kind).size()), vote_kind_name(c.kind));
    }
}
