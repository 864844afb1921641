// The run compatibility verdict with its exact sentences, look-alike symbols, the version's symbols
// from its deployment segments, and the verdict's JSON form.
#include "agents/records/compat.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

using namespace corvane;
using namespace corvane::records;

namespace {

RuleSymbols listed(std::vector<std::string> s) { return RuleSymbols{false, normalize_symbol_list(s)}; }
RuleSymbols watch(std::vector<std::string> s) { return RuleSymbols{true, normalize_symbol_list(s)}; }
RuleSymbols watch_unknown() { return RuleSymbols{true, std::nullopt}; }

}  // namespace

TEST(RecordCompat, VerdictsAndTheirSentences) {
    const RunFacts good{"EURUSD", 30, 45, 12};
    struct Case {
        std::vector<std::string> differing;
        RuleSymbols symbols;
        RunFacts run;
        std::string state;
        std::vector<std::string> reasons;
        std::vector<std::string> untested, variants;
    } cases[] = {
        {{}, listed({"eurusd "}), good, "compatible",
         {"Same behaviour and timeframe as the tested run, on EURUSD, the tested symbol."}, {}, {}},
        {{}, listed({"EURUSD"}), {"EURUSD", 30, 1, 1}, "insufficient",
         {"Only 1 trade in the tested run (30 or more is a rule of thumb, not proof)."}, {}, {}},
        {{}, listed({"EURUSD"}), {"EURUSD", 30, 0, 0}, "insufficient",
         {"Only 0 trades in the tested run (30 or more is a rule of thumb, not proof).",
          "The run had no trades in its out-of-sample part."},
         {}, {}},
        {{}, listed({"EURUSD"}), {"EURUSD", 30, 30, 5}, "compatible",
         {"Same behaviour and timeframe as the tested run, on EURUSD, the tested symbol."}, {}, {}},
        {{}, listed({"EURUSD"}), {"EURUSD", 0, 40, 0}, "insufficient",
         {"The run has no out-of-sample part (its out-of-sample share was 0%)."}, {}, {}},
        {{}, listed({"EURUSDM"}), good, "partial",
         {"Symbol name differs: the rule runs on EURUSDM, the run tested EURUSD. It may be the same market under a "
          "broker's suffix, but the app can't confirm that, so the comparison is partial."},
         {"EURUSDM"}, {"EURUSDM"}},
        {{}, listed({"EURUSDM", "GBPUSD"}), good, "partial",
         {"Symbol name differs: the rule runs on EURUSDM, the run tested EURUSD. It may be the same market under a "
          "broker's suffix, but the app can't confirm that, so the comparison is partial.",
          "The rule also runs on GBPUSD: those are untested."},
         {"EURUSDM", "GBPUSD"}, {"EURUSDM"}},
        {{}, listed({"EURUSD", "GBPUSD"}), good, "partial",
         {"The rule also runs on GBPUSD: the run tested only EURUSD, so results there are untested."}, {"GBPUSD"}, {}},
        {{}, watch({"EURUSD", "GBPUSD"}), {" xauusd", 30, 45, 12}, "partial",
         {"The rule doesn't run on XAUUSD, the tested symbol: every symbol it runs on (the watchlist) is untested."},
         {"EURUSD", "GBPUSD"}, {}},
        {{}, watch_unknown(), {"XAUUSD", 30, 45, 12}, "partial",
         {"The rule runs on the watchlist: symbols other than XAUUSD are untested."}, {}, {}},
        {{"exits.sl_atr"}, listed({"EURUSD"}), {"EURUSD", 30, 2, 1}, "incompatible",
         {"The tested run's settings differ from this version's in: exits.sl_atr.",
          "Only 2 trades in the tested run (30 or more is a rule of thumb, not proof)."},
         {}, {}},
    };
    for (const auto& c : cases) {
        auto v = compat_verdict(c.differing, c.symbols, c.run);
        EXPECT_EQ(v.state, c.state) << c.run.symbol << " " << c.reasons.front();
        EXPECT_EQ(v.reasons, c.reasons);
        EXPECT_EQ(v.untested_symbols, c.untested);
        EXPECT_EQ(v.symbol_variants, c.variants);
        EXPECT_EQ(v.differing, c.differing);
        EXPECT_FALSE(v.snapshot_state.has_value());
    }
}

TEST(RecordCompat, LookAlikeSymbolsAndNormalising) {
    struct Case {
        const char *a, *b;
        bool alike;
    } cases[] = {{"EURUSD", "EURUSD.m", true},    {"EURUSD", "EURUSDpro", true}, {"EURUSD", "mEURUSD", true},
                 {"EURUSD", "EURUSD.PRO", true},  {"EURUSD", "EURUSD", false},   {"EUR.USD", "EURUSD", false},
                 {"EU", "EUX", false},            {"FX", "FXA", false},          {"EURUSD", "EURUSD.micro", false},
                 {"EURUSD", "USDEUR", false}};
    for (const auto& c : cases) EXPECT_EQ(symbols_look_alike(c.a, c.b), c.alike) << c.a << " " << c.b;
    EXPECT_EQ(symbol_match_key("eur/usd"), "EURUSD");
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) many.push_back(fmt::format(" s{} ", i % 35));
    many.insert(many.begin(), {"", "  ", "eurusd", "EURUSD"});
    auto n = normalize_symbol_list(many);
    EXPECT_EQ(n.size(), 30u);
    EXPECT_EQ(n[0], "EURUSD");
    EXPECT_EQ(n[1], "S0");
}

TEST(RecordCompat, JsonForm) {
    Compat c = compat_verdict({}, listed({"EURUSDM"}), {"EURUSD", 30, 45, 12});
    const std::string text = compat_to_json(c);
    EXPECT_TRUE(text.starts_with(R"({"state":"partial","reasons":["Symbol name differs)")) << text;
    EXPECT_TRUE(text.ends_with(R"("differing":[],"untested_symbols":["EURUSDM"],"symbol_variants":["EURUSDM"],)"
                               R"("snapshot_state":null})"))
        << text;
    auto back = compat_from_json(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->reasons, c.reasons);
    auto partial = compat_from_json(R"( {"state":"partial","other":{"x":[1]}} )");
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->state, "partial");
    EXPECT_TRUE(partial->reasons.empty());
    EXPECT_FALSE(compat_from_json(R"({"state":"partial","state":"ok"})").has_value());
    EXPECT_FALSE(compat_from_json(R"({"reasons":[1]})").has_value());
    EXPECT_FALSE(compat_from_json(R"([])").has_value());
    EXPECT_FALSE(compat_from_json(R"({} x)").has_value());
    auto gone = unavailable_compat("The version no longer exists.");
    EXPECT_EQ(compat_to_json(gone), R"({"state":"unavailable","reasons":["The version no longer exists."],)"
                                    R"("differing":[],"untested_symbols":[],"symbol_variants":[],"snapshot_state":null})");
}

class RuleSymbolsTest : public records::testing::HistoryDbTest {};

TEST_F(RuleSymbolsTest, OpenSegmentElseLatestElseWatchlist) {
    run("INSERT INTO rule_versions (id, rule_id, version, config, full_hash, behaviour_fp, name_at_creation,"
        " created_ms, origin) VALUES (1, 5, 1, '{}', 'h', 'f', 'n', 1, 'user'), (2, 5, 2, '{}', 'h', 'f', 'n', 1, 'user'),"
        " (3, 6, 1, '{}', 'h', 'f', 'n', 1, 'user')");
    auto symbols = [&](std::int64_t version, std::optional<std::vector<std::string>> wl) {
        auto g = shared().lock();
        auto r = rule_symbols_for_version(g.db(), version, wl);
        EXPECT_TRUE(r.has_value());
        return r ? *r : RuleSymbols{};
    };
    auto none = symbols(3, std::nullopt);
    EXPECT_TRUE(none.watchlist);
    EXPECT_FALSE(none.symbols.has_value());
    EXPECT_EQ(symbols(3, std::vector<std::string>{" eurusd"}).symbols, std::vector<std::string>{"EURUSD"});

    run("INSERT INTO rule_deployments (id, rule_id, version_id, from_ms, to_ms, symbols, enabled, mode, reason)"
        " VALUES (1, 5, 1, 100, 200, '[\"gbpusd\"]', 1, 'auto', 'user'), (2, 5, 2, 50, NULL, '[\"usdjpy\", \"\"]', 1, 'auto', 'user'),"
        " (3, 6, 3, 10, 20, 'not json', 1, 'auto', 'user')");
    auto open = symbols(1, std::nullopt);  // any version of the rule: the open segment
    EXPECT_FALSE(open.watchlist);
    EXPECT_EQ(open.symbols, std::vector<std::string>{"USDJPY"});
    EXPECT_TRUE(symbols(3, std::nullopt).watchlist);
}

#include "agents/records/rule_versions.hpp"

TEST_F(RuleSymbolsTest, RuleVersionAndDeploymentReads) {
    run("INSERT INTO rule_versions (id, rule_id, version, config, full_hash, behaviour_fp, name_at_creation,"
        " created_ms, app_version, origin, created_at_upgrade) VALUES"
        " (1, 5, 1, '{\"a\":1}', 'h1', 'f1', 'First', 10, '0.5.76', 'created', 0),"
        " (2, 5, 2, '{bad', 'h2', 'f2', 'Second', 20, '', 'upgrade', 1);"
        "INSERT INTO rule_deployments (id, rule_id, version_id, from_ms, to_ms, symbols, enabled, mode, reason,"
        " account_id) VALUES (1, 5, 1, 100, 200, '[\"EURUSD\"]', 1, 'paper', 'created', NULL),"
        " (2, 5, 2, 200, NULL, '{}', 0, 'live', 'version,mode', 3)");
    auto g = shared().lock();
    auto latest = latest_rule_version(g.db(), 5);
    ASSERT_TRUE(latest.has_value() && latest->has_value());
    EXPECT_EQ((*latest)->version, 2);
    EXPECT_TRUE((*latest)->config.is_null());
    EXPECT_TRUE((*latest)->created_at_upgrade);
    auto first = rule_version_by_id(g.db(), 1);
    ASSERT_TRUE(first.has_value() && first->has_value());
    EXPECT_EQ((*first)->config, (Json{{"a", 1}}));
    EXPECT_EQ((*first)->app_version, "0.5.76");
    EXPECT_FALSE(rule_version_by_id(g.db(), 9)->has_value());
    EXPECT_FALSE(latest_rule_version(g.db(), 9)->has_value());
    auto open = active_rule_deployment(g.db(), 5);
    ASSERT_TRUE(open.has_value() && open->has_value());
    EXPECT_EQ((*open)->id, 2);
    EXPECT_TRUE((*open)->symbols.empty());
    EXPECT_EQ((*open)->account_id, std::optional<std::int64_t>(3));
    EXPECT_FALSE((*open)->enabled);
    auto history = rule_deployment_history(g.db(), 5);
    ASSERT_TRUE(history.has_value());
    ASSERT_EQ(history->size(), 2u);
    EXPECT_EQ((*history)[0].symbols, std::vector<std::string>{"EURUSD"});
    EXPECT_EQ((*history)[0].to_ms, std::optional<std::int64_t>(200));
    EXPECT_FALSE(active_rule_deployment(g.db(), 9)->has_value());
}
