#include "agents/lifecycle/lifecycle.hpp"

#include <gtest/gtest.h>

#include "agents/lifecycle/criteria.hpp"
#include "agents/records/test_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::lifecycle {
namespace {

using Kind = LifecycleGate::Kind;

// The lifecycle writer's statement; `checks` off lets a row hold what the schema would refuse
// (an unknown state, evidence that is not JSON), as a damaged or hand-edited file may.
constexpr std::string_view kInsertStep =
    "INSERT INTO strategy_lifecycle (key, name, state, prev_state, by_who, reason, cap, criteria_id, evidence, at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

class LifecycleTest : public records::testing::HistoryDbTest {
protected:
    void step(std::string_view key, std::string_view name, std::string_view state, std::optional<std::string> cap,
              std::string evidence = "{}", std::int64_t at_ms = 1000, std::string_view by = "user") {
        auto g = shared_->lock();
        ASSERT_TRUE(g.db().exec("PRAGMA ignore_check_constraints = ON").has_value());
        auto st = g.db().prepare(kInsertStep);
        ASSERT_TRUE(st.has_value());
        st->bind_all(std::string(key), std::string(name), std::string(state), nullptr, std::string(by),
                     std::string("because"), cap, std::optional<std::int64_t>{}, evidence, at_ms);
        ASSERT_TRUE(st->run().has_value()) << g.db().last_error();
        ASSERT_TRUE(g.db().exec("PRAGMA ignore_check_constraints = OFF").has_value());
    }
};

TEST_F(LifecycleTest, GateFollowsTheNewestRowOfTheKey) {
    const std::string blocked_tail =
        " in its deployment lifecycle: new entries are stopped. Closing and stop changes still work. Promote it on "
        "Shadow & deployment to trade it.";
    struct Case {
        std::string state;
        std::optional<std::string> cap;
        LifecycleGate want;
    };
    std::vector<Case> cases = {
        {"live", std::nullopt, {Kind::Open, "", 0, 0, ""}},
        {"limited_live", R"({"risk_pct":0.5,"max_open":2})", {Kind::Capped, "Breakout", 0.5, 2, ""}},
        {"limited_live", std::nullopt, {Kind::Capped, "Breakout", 0, 0, ""}},
        {"limited_live", R"({"risk_pct":"0.5","max_open":2})", {Kind::Capped, "Breakout", 0, 0, ""}},
        {"limited_live", R"({"max_open":3})", {Kind::Capped, "Breakout", 0, 3, ""}},
        {"limited_live", "[1.5,4]", {Kind::Capped, "Breakout", 1.5, 4, ""}},
        {"limited_live", R"({"risk_pct":1,"max_open":-1})", {Kind::Capped, "Breakout", 0, 0, ""}},
        {"limited_live", R"({"max_open":4294967296})", {Kind::Capped, "Breakout", 0, 0, ""}},
        {"limited_live", "[1,2,3]", {Kind::Capped, "Breakout", 0, 0, ""}},
        {"suspended", std::nullopt, {Kind::Blocked, "", 0, 0, "Breakout is Suspended" + blocked_tail}},
        {"shadow", std::nullopt, {Kind::Blocked, "", 0, 0, "Breakout is Shadow" + blocked_tail}},
        {"draft", std::nullopt, {Kind::Blocked, "", 0, 0, "Breakout is Draft" + blocked_tail}},
        {"tested", std::nullopt, {Kind::Blocked, "", 0, 0, "Breakout is Tested" + blocked_tail}},
        {"retired", std::nullopt, {Kind::Blocked, "", 0, 0, "Breakout is Retired" + blocked_tail}},
        {"Live", std::nullopt, {Kind::Blocked, "", 0, 0, "Breakout is Unknown" + blocked_tail}},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string key = "rule_version:" + std::to_string(++n);
        // An earlier live step with a later at_ms must not count: the largest id wins.
        step(key, "Earlier", "live", std::nullopt, "{}", 9'000'000);
        step(key, "Breakout", c.state, c.cap, "{}", 1000);
        EXPECT_EQ(lifecycle_gate(*shared_, key), c.want) << c.state << " " << c.cap.value_or("NULL");
    }
    EXPECT_EQ(lifecycle_gate(*shared_, "rule_version:none"), LifecycleGate{});
}

TEST_F(LifecycleTest, NoteWordsEachAnswer) {
    step("a", "A", "limited_live", R"({"risk_pct":0.5,"max_open":2})");
    step("b", "B", "live", std::nullopt);
    step("c", "C", "retired", std::nullopt);
    step("d", "D", "limited_live", R"({"risk_pct":0.125,"max_open":1})");
    EXPECT_EQ(deployment_note(*shared_, "a"),
              (DeploymentNote{"capped", "Limited live: each new entry may risk at most 0.50% of equity, with at most 2 of "
                                        "its own trades open; the engine refuses anything over that."}));
    EXPECT_EQ(deployment_note(*shared_, "b").state, "open");
    EXPECT_EQ(deployment_note(*shared_, "b").text,
              "Live in its deployment steps: new entries are allowed, each checked by the risk manager.");
    EXPECT_EQ(deployment_note(*shared_, "c").state, "blocked");
    EXPECT_EQ(deployment_note(*shared_, "c").text, lifecycle_gate(*shared_, "c").message);
    // Halves go away from zero.
    EXPECT_NE(deployment_note(*shared_, "d").text.find("at most 0.13% of equity"), std::string::npos);
    auto none = deployment_note(*shared_, "x");
    EXPECT_EQ(none.state, "untracked");
    EXPECT_EQ(none.text,
              "Not tracked in the deployment steps: it trades exactly as its own settings say (on/off, paper/live), "
              "through your risk limits.");
    EXPECT_EQ(deployment_note_json(DeploymentNote{"open", "a \"b\""}), R"({"state":"open","text":"a \"b\""})");
}

TEST_F(LifecycleTest, UnreadableLifecycleBlocksWithTheDatabaseText) {
    {
        auto g = shared_->lock();
        ASSERT_TRUE(g.db().exec("DROP TABLE strategy_lifecycle").has_value());
    }
    auto gate = lifecycle_gate(*shared_, "rule_version:1");
    EXPECT_EQ(gate.kind, Kind::Blocked);
    EXPECT_EQ(gate.message,
              "the deployment lifecycle couldn't be read (no such table: strategy_lifecycle); new entries wait");
    EXPECT_EQ(deployment_note(*shared_, "rule_version:1").state, "blocked");
}

TEST_F(LifecycleTest, RowReadsLenientJsonAndStrictColumns) {
    step("k", "N", "suspended", std::nullopt, "{not json", 5, "auto");
    {
        auto g = shared_->lock();
        auto row = latest_lifecycle_row(g.db(), "k");
        ASSERT_TRUE(row.has_value());
        ASSERT_TRUE(row->has_value());
        EXPECT_TRUE((*row)->evidence.is_null());
        EXPECT_EQ((*row)->by_who, "auto");
        EXPECT_FALSE((*row)->seen_ms.has_value());
        ASSERT_TRUE(g.db().exec("PRAGMA ignore_check_constraints = ON").has_value());
        ASSERT_TRUE(g.db()
                        .exec("INSERT INTO strategy_lifecycle (key, name, state, by_who, at_ms) "
                              "VALUES ('k', x'37', 'live', 'user', 1)")
                        .has_value());
    }
    // A blob where the name belongs makes the row a read failure, which blocks.
    auto gate = lifecycle_gate(*shared_, "k");
    EXPECT_EQ(gate.kind, Kind::Blocked);
    EXPECT_NE(gate.message.find("couldn't be read (Invalid column type Blob at index: 2, name: name)"),
              std::string::npos)
        << gate.message;
}

TEST(CapRead, StrictFormsAndMessages) {
    EXPECT_EQ(*read_cap(R"({"max_open":2,"extra":[1],"risk_pct":1})"), (Cap{1, 2}));
    EXPECT_EQ(*read_cap("[0.25]"), (Cap{0.25, 0}));
    EXPECT_EQ(read_cap(R"({"risk_pct":1,"risk_pct":2})").error().message,
              "duplicate field `risk_pct` at line 1 column 24");
    EXPECT_NE(read_cap("true").error().message.find("expected struct Cap"), std::string::npos);
    EXPECT_NE(read_cap(R"({"max_open":1.5})").error().message.find("invalid type: floating point"), std::string::npos);
    EXPECT_FALSE(read_cap("{} x").has_value());
    EXPECT_EQ(write_cap(Cap{0.5, 2}), R"({"risk_pct":0.5,"max_open":2})");
    EXPECT_EQ(lifecycle_state_label("limited_live"), "Limited live");
    EXPECT_EQ(lifecycle_state_label("LIVE"), "Unknown");
}

TEST(GateDeathTest, SelfLockingReaderRefusesAHeldLock) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db.has_value());
    records::SharedDb shared(std::move(*db));
    auto guard = shared.lock();
    EXPECT_DEBUG_DEATH((void)lifecycle_gate(shared, "k"), "locks for itself");
}

// ---- promotion criteria ----

class CriteriaTest : public records::testing::HistoryDbTest {
protected:
    void freeze(std::string_view key, std::string_view criteria, std::string_view holdout, std::int64_t at) {
        auto g = shared_->lock();
        ASSERT_TRUE(g.db()
                        .run("INSERT INTO strategy_criteria (key, criteria, holdout, created_ms) VALUES (?1, ?2, ?3, ?4)",
                             std::string(key), std::string(criteria), std::string(holdout), at)
                        .has_value())
            << g.db().last_error();
    }
    std::vector<CriteriaRow> list(std::string_view key) {
        auto g = shared_->lock();
        auto rows = list_strategy_criteria(g.db(), key);
        EXPECT_TRUE(rows.has_value());
        return rows ? *rows : std::vector<CriteriaRow>{};
    }
};

TEST_F(CriteriaTest, FreezesNewestFirstWithDefaultsForUnreadableTexts) {
    {
        auto g = shared_->lock();
        auto none = newest_criteria(g.db(), "k");
        ASSERT_TRUE(none.has_value());
        EXPECT_FALSE(none->has_value());
    }
    freeze("k", R"({"min_trades":30})", R"({"seen":true})", 1);
    freeze("k", R"({"min_trades":1,"min_trades":2})", "{}", 2);
    freeze("k", R"([20,10,5.0,null,null,true,"watch it"])", R"({"detail":"x","later_key":1})", 3);
    freeze("other", R"({"min_days":-1})", "[]", 4);
    freeze("k", R"("not an object")", "7", 5);

    auto rows = list("k");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].created_ms, 5);
    EXPECT_EQ(rows[0].criteria, Criteria{});
    EXPECT_EQ(rows[0].holdout, HoldoutNote{});
    EXPECT_EQ(rows[1].criteria, (Criteria{20, 10, 5.0, std::nullopt, std::nullopt, true, "watch it"}));
    EXPECT_EQ(rows[1].holdout, (HoldoutNote{false, std::nullopt, "x"}));
    EXPECT_EQ(rows[2].criteria, Criteria{});  // key given twice
    EXPECT_EQ(rows[3].criteria, (Criteria{30, 0, 0, std::nullopt, std::nullopt, false, ""}));
    EXPECT_EQ(rows[3].holdout, (HoldoutNote{true, std::nullopt, ""}));
    EXPECT_EQ(list("other")[0].criteria, Criteria{});
    {
        auto g = shared_->lock();
        auto newest = newest_criteria(g.db(), "k");
        ASSERT_TRUE(newest.has_value() && newest->has_value());
        EXPECT_EQ((*newest)->id, rows[0].id);
    }
    EXPECT_EQ(criteria_rows_json({rows[3]}),
              fmt::format(R"([{{"id":{},"key":"k","criteria":{{"min_trades":30,"min_days":0,"max_dd":0.0,"band_lo":null,)"
                          R"("band_hi":null,"auto_suspend":false,"note":""}},"holdout":{{"seen":true,)"
                          R"("first_viewed_ms":null,"detail":""}},"created_ms":1}}])",
                          rows[3].id));
}

TEST_F(CriteriaTest, DatabaseErrorFailsTheWholeListing) {
    freeze("k", "{}", "{}", 1);
    auto g = shared_->lock();
    ASSERT_TRUE(g.db().exec("PRAGMA ignore_check_constraints = ON").has_value());
    ASSERT_TRUE(g.db().exec("INSERT INTO strategy_criteria (key, criteria, holdout, created_ms) VALUES ('k', '{}', '{}', 'x')").has_value());
    auto rows = list_strategy_criteria(g.db(), "k");
    ASSERT_FALSE(rows.has_value());
    EXPECT_NE(rows.error().message.find("Invalid column type Text at index: 4"), std::string::npos);
}

TEST(CriteriaCheck, RefusesInTheStatedOrder) {
    auto c = [](auto f) {
        Criteria x;
        x.min_trades = 10;
        f(x);
        return x;
    };
    struct Case {
        Criteria in;
        std::string want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Case> cases = {
        {c([](Criteria& x) { x.min_trades = 100001; x.max_dd = -1; }), "the minimum trades or days are too large"},
        {c([](Criteria& x) { x.min_days = 3651; }), "the minimum trades or days are too large"},
        {c([](Criteria& x) { x.max_dd = -0.5; }), "the drawdown limit must be 0 (off) or more"},
        {c([&](Criteria& x) { x.max_dd = inf; }), "the drawdown limit must be 0 (off) or more"},
        {c([](Criteria& x) { x.band_lo = 2; x.band_hi = 1; }), "the band's low end must be below its high end"},
        {c([&](Criteria& x) { x.band_lo = inf; }), "the band must be numbers"},
        {Criteria{}, "set at least one criterion"},
        {c([](Criteria& x) { x.auto_suspend = true; x.band_hi = 3; }),
         "automatic suspension needs a drawdown limit or the band's low end to watch"},
        {c([](Criteria& x) { x.auto_suspend = true; x.band_lo = -1; }), ""},
        {c([](Criteria& x) { x.band_lo = 1; x.band_hi = 1; }), ""},
    };
    for (const auto& k : cases) {
        auto s = check_criteria(k.in);
        EXPECT_EQ(s.has_value() ? std::string() : s.error().message, k.want);
    }
    EXPECT_NE(read_criteria("1").error().message.find("expected struct Criteria"), std::string::npos);
    EXPECT_NE(read_holdout_note(R"({"seen":1})").error().message.find("expected a boolean"), std::string::npos);
    EXPECT_FALSE(read_criteria("[1,2,3,null,null,false,\"\",9]").has_value());
}

}  // namespace
}  // namespace corvane::lifecycle
