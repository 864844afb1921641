#include "agents/trade_filter/filter.hpp"

#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/time/time.hpp"

namespace corvane::trade_filter {
namespace {

TradeFilter read_ok(std::string_view text) {
    auto f = read_trade_filter(text);
    EXPECT_TRUE(f.has_value()) << text << ": " << (f ? "" : f.error().message);
    return f ? *f : TradeFilter{};
}

std::string first_problem(const TradeFilter& f) { return validate_trade_filter(normalize_trade_filter(f)).value_or(""); }

std::int64_t at(int y, int m, int d) { return days_from_civil(y, m, d) * 86'400'000; }

TEST(TradeFilterJson, DefaultFilterWritesTheThirtyThreeKeysInOrder) {
    EXPECT_EQ(trade_filter_to_json(TradeFilter{}),
              R"({"period":"","from":null,"to":null,"date_field":"close","symbols":[],"side":null,"origins":[],)"
              R"("outcomes":[],"setups":{"ids":[],"mode":"any","exclude":false},)"
              R"("mistakes":{"ids":[],"mode":"any","exclude":false},"include_suggested":false,"moods":[],)"
              R"("plan_min":null,"plan_max":null,"plan_none":false,"journal":null,"playbooks":[],"versions":[],)"
              R"("no_playbook":false,"compliance":[],"review":[],"sessions":[],"net_min":null,"net_max":null,)"
              R"("r_min":null,"r_max":null,"r_unknown":false,"approach_not_recorded":false,"strategies":[],)"
              R"("strategy_versions":[],"strategy_kinds":[],"attribution":[],"categories":[]})");
    auto value = trade_filter_json_value(TradeFilter{});
    EXPECT_EQ(value.size(), kTradeFilterKeys.size());
    for (auto k : kTradeFilterKeys) EXPECT_TRUE(value.contains(std::string(k))) << k;
    EXPECT_EQ(kTradeFilterKeys.size(), 33u);
}

TEST(TradeFilterJson, WrittenFormReadsBackEqualAndNeverWritesOlderKeys) {
    TradeFilter f;
    f.period = "custom";
    f.from = "2026-01-01";
    f.to = "2026-01-31";
    f.date_field = DateField::Open;
    f.symbols = {"EURUSD", "\xc3\x9f"};
    f.side = "SELL";
    f.setups = {{1, 2, -3}, ConditionMode::All, true};
    f.plan_min = 2;
    f.net_min = -10.5;
    f.r_max = 3.0;
    f.strategy_versions = {std::numeric_limits<std::int64_t>::min()};
    f.categories = {{4, {5, 6}, ConditionMode::All, false, true}};
    f.symbol = "xauusd";
    f.origin = "app";
    f.closed_since_ms = 5;
    const std::string text = trade_filter_to_json(f);
    EXPECT_EQ(text.find("\"symbol\""), std::string::npos);
    EXPECT_EQ(text.find("\"origin\""), std::string::npos);
    EXPECT_EQ(text.find("closed_since_ms"), std::string::npos);
    EXPECT_NE(text.find(R"("categories":[{"category_id":4,"values":[5,6],"mode":"all","exclude":false,"missing":true}])"),
              std::string::npos);
    TradeFilter back = read_ok(text);
    TradeFilter want = f;
    want.symbol.reset();
    want.origin.reset();
    want.closed_since_ms.reset();
    EXPECT_EQ(back, want);
    // The value path reads the same.
    auto v = read_trade_filter_value(trade_filter_json_value(f));
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(*v, want);
}

TEST(TradeFilterJson, NonFiniteBoundsAreWrittenAsNull) {
    TradeFilter f;
    f.net_min = std::numeric_limits<double>::quiet_NaN();
    f.r_max = std::numeric_limits<double>::infinity();
    auto text = trade_filter_to_json(f);
    EXPECT_NE(text.find(R"("net_min":null)"), std::string::npos);
    EXPECT_NE(text.find(R"("r_max":null)"), std::string::npos);
}

TEST(TradeFilterJson, ReadsObjectAndArrayForms) {
    EXPECT_EQ(read_ok(R"({"period":"all","zzz":[1,{"x":2}],"closed_since_ms":5})").period, "all");
    EXPECT_FALSE(read_ok(R"({"closed_since_ms":5})").closed_since_ms);
    EXPECT_EQ(read_ok(R"({"setups":{"ids":[1,2]}})").setups, (TagCondition{{1, 2}, ConditionMode::Any, false}));
    EXPECT_EQ(read_ok(R"({"date_field":{"open":null}})").date_field, DateField::Open);
    EXPECT_EQ(read_ok(R"({"mistakes":{"mode":{"all":null}}})").mistakes.mode, ConditionMode::All);
    EXPECT_FALSE(read_ok(R"({"from":null})").from);
    EXPECT_EQ(read_ok(R"({"plan_min":0})").plan_min, std::uint8_t{0});
    EXPECT_EQ(read_ok(R"({"net_min":5})").net_min, 5.0);
    EXPECT_EQ(read_ok(R"({"playbooks":[-0]})").playbooks, std::vector<std::int64_t>{0});
    EXPECT_EQ(read_ok(R"({"playbooks":[9223372036854775807,-9223372036854775808]})").playbooks,
              (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::max(),
                                         std::numeric_limits<std::int64_t>::min()}));
    // Array forms: positions in declared order, trailing ones left out; nested conditions too.
    TradeFilter a = read_ok(R"(["30d",null,null,"open",["EURUSD"],"BUY",[],[],[[7],"all",true]])");
    EXPECT_EQ(a.period, "30d");
    EXPECT_EQ(a.date_field, DateField::Open);
    EXPECT_EQ(a.side, "BUY");
    EXPECT_EQ(a.setups, (TagCondition{{7}, ConditionMode::All, true}));
    std::string full = "[\"\"";
    for (int i = 1; i < 33; ++i) full += ",null";
    // Positions 34 and 35 are the older keys; a 36th position is refused.
    TradeFilter older = read_ok(R"(["",null,null,"close",[],null,[],[],{},{},false,[],null,null,false,null,[],[],false,)"
                                R"([],[],[],null,null,null,null,false,false,[],[],[],[],[],"eurusd","app"])");
    EXPECT_EQ(older.symbol, "eurusd");
    EXPECT_EQ(older.origin, "app");
    EXPECT_FALSE(read_trade_filter(R"(["",null,null,"close",[],null,[],[],{},{},false,[],null,null,false,null,[],[],)"
                                   R"(false,[],[],[],null,null,null,null,false,false,[],[],[],[],[],null,null,1])"));
}

TEST(TradeFilterJson, RefusesWhatTheRecordDoesNotTake) {
    struct Case {
        std::string text;
        std::string error;  // prefix of the message
    };
    const Case cases[] = {
        {R"({"period":null})", "invalid type: null, expected a string"},
        {R"({"plan_min":300})", "invalid value: integer `300`, expected u8"},
        {R"({"plan_min":2.5})", "invalid type: floating point `2.5`, expected u8"},
        {R"({"plan_min":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"playbooks":[2.0]})", "invalid type: floating point `2.0`, expected i64"},
        {R"({"playbooks":[1e2]})", "invalid type: floating point `100.0`, expected i64"},
        {R"({"playbooks":[9223372036854775808]})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"playbooks":null})", "invalid type: null, expected a sequence"},
        {R"({"symbols":["A",1]})", "invalid type: integer `1`, expected a string"},
        {R"({"r_unknown":null})", "invalid type: null, expected a boolean"},
        {R"({"date_field":"opened"})", "unknown variant `opened`, expected `close` or `open`"},
        {R"({"date_field":{}})", "invalid value: map, expected map with a single key"},
        {R"({"date_field":{"open":null,"close":null}})", "invalid value: map, expected map with a single key"},
        {R"({"date_field":{"opened":null}})", "unknown variant `opened`, expected `close` or `open`"},
        {R"({"date_field":{"open":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"date_field":1})", "invalid type: integer `1`, expected string or map"},
        {R"({"setups":{"mode":"some"}})", "unknown variant `some`, expected `any` or `all`"},
        {R"({"setups":{"ids":[1],"ids":[2]}})", "duplicate field `ids`"},
        {R"({"period":"all","period":"ytd"})", "duplicate field `period`"},
        {R"({"net_min":1e400})", "number out of range"},
        {R"({"period":"\udc00"})", "lone leading surrogate in hex escape"},
        {"{\"period\":\"\xff\"}", "invalid UTF-8 at line 1 column 12"},
        {R"("all")", "invalid type: string \"all\", expected struct TradeFilter"},
        {R"({"period":"all"} x)", "trailing characters"},
        {"{\"zzz\":" + std::string(128, '[') + std::string(128, ']') + "}", "recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        auto r = read_trade_filter(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message.rfind(c.error, 0), 0u) << c.text << " gave " << r.error().message;
    }
    // The value path: no positions.
    auto v = read_trade_filter_value(Json::parse(R"({"date_field":1})"));
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "invalid type: integer `1`, expected string or map");
}

TEST(TradeFilterNormalForm, TrimsFoldsAndDropsRepeats) {
    TradeFilter f;
    f.symbols = {" eurusd", "EURUSD", "", "gbpusd ", "stra\xc3\x9f" "e"};
    f.symbol = "xauusd";
    f.outcomes = {" win ", "win"};
    f.origins = {"App"};
    f.origin = "   ";
    f.side = "  sell ";
    f.journal = " Journaled ";
    f.playbooks = {3, 1, 3};
    f.setups.ids = {5, 5};
    f.sessions = {"\xe3\x80\x80London\xc2\xa0"};  // U+3000 and U+00A0 trimmed
    f.period = "   ";
    CategoryCondition a{1, {2, 2, 3}, ConditionMode::Any, false, false}, b{2, {}, ConditionMode::Any, false, true};
    f.categories = {a, a, b, a};
    TradeFilter n = normalize_trade_filter(f);
    EXPECT_EQ(n.symbols, (std::vector<std::string>{"EURUSD", "GBPUSD", "STRASSE", "XAUUSD"}));
    EXPECT_FALSE(n.symbol);
    EXPECT_FALSE(n.origin);
    EXPECT_EQ(n.outcomes, std::vector<std::string>{"win"});
    EXPECT_EQ(n.origins, std::vector<std::string>{"App"});
    EXPECT_EQ(n.side, "SELL");
    EXPECT_EQ(n.journal, "Journaled");
    EXPECT_EQ(n.playbooks, (std::vector<std::int64_t>{3, 1}));
    EXPECT_EQ(n.setups.ids, std::vector<std::int64_t>{5});
    EXPECT_EQ(n.sessions, std::vector<std::string>{"London"});
    EXPECT_EQ(n.period, "all");
    ASSERT_EQ(n.categories.size(), 3u);
    EXPECT_EQ(n.categories[0].values, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(n.categories[1], b);
    EXPECT_EQ(normalize_trade_filter(n), n);

    TradeFilter s;
    s.symbol = "xauusd";
    s.symbols = {"XAUUSD"};
    s.side = "   ";
    s.journal = "";
    s.period = " 30d";
    TradeFilter m = normalize_trade_filter(s);
    EXPECT_EQ(m.symbols, std::vector<std::string>{"XAUUSD"});
    EXPECT_FALSE(m.side);
    EXPECT_FALSE(m.journal);
    EXPECT_EQ(m.period, " 30d");
    EXPECT_EQ(first_problem(s), "unknown period  30d");
}

TEST(TradeFilterValidation, FirstFailureWins) {
    auto with = [](auto change) {
        TradeFilter f;
        change(f);
        return f;
    };
    auto many = [](std::size_t n) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back("S" + std::to_string(i));
        return out;
    };
    auto ids = [](std::size_t n) {
        std::vector<std::int64_t> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::int64_t>(i));
        return out;
    };
    struct Case {
        TradeFilter filter;
        std::string problem;
    };
    const Case cases[] = {
        {TradeFilter{}, ""},
        {with([](TradeFilter& f) { f.side = "long"; }), "unknown side \"LONG\" (BUY or SELL)"},
        {with([](TradeFilter& f) { f.origins = {"App"}; }), "unknown origin \"App\""},
        {with([](TradeFilter& f) { f.moods = {"none", "calm"}; }), ""},
        {with([](TradeFilter& f) { f.sessions = {"london"}; }), "unknown session \"london\""},
        {with([](TradeFilter& f) { f.attribution = {"mixed", "guess"}; }), "unknown attribution state \"guess\""},
        {with([](TradeFilter& f) { f.review = {"done"}; f.origins = {"x"}; }), "unknown origin \"x\""},
        {with([](TradeFilter& f) { f.compliance = {"ok"}; }), "unknown compliance status \"ok\""},
        {with([](TradeFilter& f) { f.strategy_kinds = {"Rule"}; }), "unknown strategy kind \"Rule\""},
        {with([](TradeFilter& f) { f.strategies = {"playbook:12", "rule:a:b"}; }), ""},
        {with([](TradeFilter& f) { f.strategies = {"plan:"}; }), "unknown strategy \"plan:\""},
        {with([](TradeFilter& f) { f.strategies = {"strategy:1"}; }), "unknown strategy \"strategy:1\""},
        {with([](TradeFilter& f) { f.strategies = {"playbook12"}; }), "unknown strategy \"playbook12\""},
        {with([](TradeFilter& f) { f.strategies = {"rule:" + std::string(65, 'x')}; }),
         "unknown strategy \"rule:" + std::string(65, 'x') + "\""},
        {with([](TradeFilter& f) {
             std::string id;
             for (int i = 0; i < 64; ++i) id += "\xc3\xa9";
             f.strategies = {"system:" + id};
         }),
         ""},
        {with([](TradeFilter& f) { f.journal = " Journaled "; }), "unknown journal status \"Journaled\""},
        {with([](TradeFilter& f) { f.plan_min = 0; }), "the plan score is 1-5"},
        {with([](TradeFilter& f) { f.plan_max = 6; }), "the plan score is 1-5"},
        {with([](TradeFilter& f) { f.plan_min = 4; f.plan_max = 2; }), "the lowest plan score is above the highest"},
        {with([](TradeFilter& f) { f.plan_min = 3; f.plan_max = 3; }), ""},
        {with([](TradeFilter& f) { f.net_min = 10; f.net_max = 5; }),
         "the net result range's low end is above its high end"},
        {with([](TradeFilter& f) { f.net_max = std::numeric_limits<double>::quiet_NaN(); }),
         "the net result range needs numbers"},
        {with([](TradeFilter& f) { f.net_min = 0; f.net_max = 0; }), ""},
        {with([](TradeFilter& f) { f.r_min = 2; f.r_max = 1; }), "the R range's low end is above its high end"},
        {with([](TradeFilter& f) { f.r_min = -std::numeric_limits<double>::infinity(); }), "the R range needs numbers"},
        {with([&](TradeFilter& f) { f.symbols = many(200); }), ""},
        {with([&](TradeFilter& f) { f.symbols = many(201); }), "up to 200 values per condition"},
        {with([&](TradeFilter& f) { f.symbols = std::vector<std::string>(201, "EURUSD"); }), ""},
        {with([&](TradeFilter& f) { f.mistakes.ids = ids(201); }), "up to 200 values per condition"},
        {with([&](TradeFilter& f) { f.strategy_versions = ids(201); }), "up to 200 values per condition"},
        {with([&](TradeFilter& f) {
             for (int i = 0; i < 20; ++i) f.categories.push_back({i, {}, ConditionMode::Any, false, false});
         }),
         ""},
        {with([&](TradeFilter& f) {
             for (int i = 0; i < 21; ++i) f.categories.push_back({i, {}, ConditionMode::Any, false, false});
         }),
         "up to 20 category conditions"},
        {with([&](TradeFilter& f) { f.categories = {{1, ids(50), ConditionMode::Any, false, false}}; }), ""},
        {with([&](TradeFilter& f) { f.categories = {{1, ids(51), ConditionMode::Any, false, false}}; }),
         "up to 50 values per category condition"},
        {with([](TradeFilter& f) { f.period = "soon"; f.side = "LONG"; }), "unknown period soon"},
    };
    for (const auto& c : cases) EXPECT_EQ(first_problem(c.filter), c.problem) << trade_filter_to_json(c.filter);
}

TEST(TradeFilterPeriod, ResolvesNamesDayCountsAndCustomDates) {
    const std::int64_t ref = at(2026, 3, 31) + 13 * 3'600'000;  // 2026-03-31 13:00
    struct Case {
        std::string period;
        std::optional<std::string> from, to;
        std::optional<PeriodWindow> window;
        std::string error;
    };
    using W = PeriodWindow;
    const Case cases[] = {
        {"", {}, {}, std::nullopt, ""},
        {"all", {}, {}, std::nullopt, ""},
        {"30d", {}, {}, W{ref - 2'592'000'000, std::nullopt}, ""},
        {"+7d", {}, {}, W{ref - 7 * 86'400'000LL, std::nullopt}, ""},
        {"36600d", {}, {}, W{ref - 36600 * 86'400'000LL, std::nullopt}, ""},
        {"0d", {}, {}, std::nullopt, "the number of days is 1 to 36600"},
        {"-0d", {}, {}, std::nullopt, "the number of days is 1 to 36600"},
        {"-7d", {}, {}, std::nullopt, "the number of days is 1 to 36600"},
        {"36601d", {}, {}, std::nullopt, "the number of days is 1 to 36600"},
        {"9223372036854775807d", {}, {}, std::nullopt, "the number of days is 1 to 36600"},
        {"99999999999999999999d", {}, {}, std::nullopt, "unknown period 99999999999999999999d"},
        {"d", {}, {}, std::nullopt, "unknown period d"},
        {"+d", {}, {}, std::nullopt, "unknown period +d"},
        {"7days", {}, {}, std::nullopt, "unknown period 7days"},
        {" 30d", {}, {}, std::nullopt, "unknown period  30d"},
        {"30D", {}, {}, std::nullopt, "unknown period 30D"},
        {"ytd", {}, {}, W{at(2026, 1, 1), std::nullopt}, ""},
        {"1m", {}, {}, W{at(2026, 2, 28), std::nullopt}, ""},
        {"3m", {}, {}, W{at(2025, 12, 31), std::nullopt}, ""},
        {"12m", {}, {}, W{at(2025, 3, 31), std::nullopt}, ""},
        {"custom", " 2026-01-01 ", "2026-01-31", W{at(2026, 1, 1), at(2026, 2, 1)}, ""},
        {"custom", "2026-01-05", "2026-01-05", W{at(2026, 1, 5), at(2026, 1, 6)}, ""},
        {"custom", "2026-01-01", "2025-12-31", std::nullopt, "the end date is before the start date"},
        {"custom", std::nullopt, "bad", std::nullopt, "choose the start date"},
        {"custom", "  ", "bad", std::nullopt, "choose the start date"},
        {"custom", "01/02/2026", "2026-01-01", std::nullopt, "the start date should look like 2026-01-31"},
        {"custom", "2026-1-01", "2026-01-01", std::nullopt, "the start date should look like 2026-01-31"},
        {"custom", "2026-02-30", "2026-03-01", std::nullopt, "the start date should look like 2026-01-31"},
        {"custom", "2024-02-29", "2024-02-29", W{at(2024, 2, 29), at(2024, 3, 1)}, ""},
        {"custom", "2026-01-01", std::nullopt, std::nullopt, "choose the end date"},
        {"custom", "2026-01-01", "+2026-01-01", std::nullopt, "the end date should look like 2026-01-31"},
        {"Custom", {}, {}, std::nullopt, "unknown period Custom"},
    };
    for (const auto& c : cases) {
        TradeFilter f;
        f.period = c.period;
        f.from = c.from;
        f.to = c.to;
        auto w = resolve_filter_period(f, ref);
        if (c.error.empty()) {
            ASSERT_TRUE(w) << c.period << ": " << w.error().message;
            EXPECT_EQ(*w, c.window) << c.period;
        } else {
            ASSERT_FALSE(w) << c.period;
            EXPECT_EQ(w.error().message, c.error) << c.period;
        }
    }
    // From and to are ignored for other periods.
    TradeFilter f;
    f.period = "all";
    f.from = "garbage";
    EXPECT_TRUE(resolve_filter_period(f, ref));
}

TEST(TradeFilterPeriod, ExtremeReferenceTimesNeverOverflow) {
    for (std::int64_t ref : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                             std::numeric_limits<std::int64_t>::max()}) {
        for (const char* p : {"1d", "36600d", "ytd", "1m", "3m", "12m", "all"}) {
            TradeFilter f;
            f.period = p;
            auto w = resolve_filter_period(f, ref);
            ASSERT_TRUE(w) << p;
            if (*w) {
                EXPECT_LE(w->value().start_ms, std::max<std::int64_t>(ref, 0)) << p;
            }
        }
    }
    TradeFilter f;
    f.period = "36600d";
    auto w = resolve_filter_period(f, std::numeric_limits<std::int64_t>::min());
    ASSERT_TRUE(w && *w);
    EXPECT_EQ(w->value().start_ms, std::numeric_limits<std::int64_t>::min());
    // A negative time falls on the earlier day.
    f.period = "ytd";
    w = resolve_filter_period(f, -1);
    ASSERT_TRUE(w && *w);
    EXPECT_EQ(w->value().start_ms, at(1969, 1, 1));
}

// Generated and mutated filters: the written form reads back equal, the normal form is idempotent,
// validation and period resolution are total.
TEST(TradeFilterProperties, GeneratedFiltersHoldTheLanguageInvariants) {
    std::mt19937_64 rng(20261217);
    auto pick = [&](std::initializer_list<const char*> xs) {
        std::vector<const char*> v(xs);
        return std::string(v[rng() % v.size()]);
    };
    auto words = [&](std::initializer_list<const char*> xs) {
        std::vector<std::string> out;
        const std::size_t n = rng() % 4;
        for (std::size_t i = 0; i < n; ++i) out.push_back(pick(xs));
        return out;
    };
    auto ids = [&] {
        std::vector<std::int64_t> out;
        const std::size_t n = rng() % 4;
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::int64_t>(rng() % 5) - 1);
        return out;
    };
    auto maybe = [&](double v) { return rng() % 2 ? std::optional<double>(v) : std::nullopt; };
    for (int i = 0; i < 2000; ++i) {
        TradeFilter f;
        f.period = pick({"", " ", "all", "ytd", "1m", "3m", "12m", "custom", "0d", "1d", "+7d", "-0d", "36601d",
                         "99999999999999999999d", "soon", " 30d"});
        if (rng() % 2) f.from = pick({"2026-01-01", " 2026-02-28", "2026-02-30", "", "x"});
        if (rng() % 2) f.to = pick({"2026-01-31", "2025-12-31", "  "});
        f.date_field = rng() % 2 ? DateField::Open : DateField::Close;
        f.symbols = words({"eurusd", " EURUSD", "", "gbpusd ", "\xc3\x9f", "\xe3\x80\x80"});
        if (rng() % 2) f.side = pick({"buy", " SELL ", "", "long"});
        f.origins = words({"app", "App", " manual", "import"});
        f.outcomes = words({"win", " loss", "draw"});
        f.setups = {ids(), rng() % 2 ? ConditionMode::All : ConditionMode::Any, rng() % 2 == 0};
        f.mistakes.ids = ids();
        f.moods = words({"none", "calm", "Calm"});
        if (rng() % 3 == 0) f.plan_min = static_cast<std::uint8_t>(rng() % 7);
        if (rng() % 3 == 0) f.plan_max = static_cast<std::uint8_t>(rng() % 7);
        if (rng() % 2) f.journal = pick({"journaled", " not_journaled", "", "Journaled"});
        f.playbooks = ids();
        f.versions = ids();
        f.compliance = words({"compliant", "incomplete", "ok"});
        f.review = words({"complete", "partial", "x"});
        f.sessions = words({"London", "New York", "london"});
        f.net_min = maybe(-5);
        f.net_max = maybe(rng() % 2 ? 5.0 : -10.0);
        f.r_min = maybe(1.5);
        f.r_max = maybe(rng() % 3 == 0 ? std::numeric_limits<double>::quiet_NaN() : 2.0);
        f.strategies = words({"rule:1", "plan:", "playbook:x:y", "nope"});
        f.strategy_versions = ids();
        f.strategy_kinds = words({"rule", "system", "Plan"});
        f.attribution = words({"captured", "mixed", "x"});
        const std::size_t nc = rng() % 4;
        for (std::size_t k = 0; k < nc; ++k)
            f.categories.push_back({static_cast<std::int64_t>(rng() % 2), ids(),
                                    rng() % 2 ? ConditionMode::All : ConditionMode::Any, rng() % 2 == 0,
                                    rng() % 2 == 0});
        if (rng() % 3 == 0) f.symbol = pick({"xauusd", " ", "EURUSD"});
        if (rng() % 3 == 0) f.origin = pick({"app", ""});

        TradeFilter n = normalize_trade_filter(f);
        // NaN bounds never compare equal: compare the written forms.
        ASSERT_EQ(trade_filter_to_json(normalize_trade_filter(n)), trade_filter_to_json(n));
        EXPECT_FALSE(n.symbol || n.origin);
        auto back = read_trade_filter(trade_filter_to_json(n));
        ASSERT_TRUE(back) << back.error().message;
        if (!(n.net_max && std::isnan(*n.net_max)) && !(n.r_max && std::isnan(*n.r_max))) {
            EXPECT_EQ(*back, n) << trade_filter_to_json(n);
        }
        (void)validate_trade_filter(f);
        (void)validate_trade_filter(n);
        for (std::int64_t ref : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                                 std::int64_t{1'797'000'000'000}, std::numeric_limits<std::int64_t>::max()})
            (void)resolve_filter_period(n, ref);

        // Mutations of the text: reading never traps and what reads writes back and reads equal.
        std::string text = trade_filter_to_json(f);
        for (int m = 0; m < 3; ++m) {
            std::string t = text;
            const std::size_t pos = rng() % t.size();
            switch (rng() % 3) {
                case 0: t.erase(pos, 1 + rng() % 4); break;
                case 1: t.insert(pos, 1, "{}[],:\"0-e.tn\\"[rng() % 14]); break;
                default: t[pos] = static_cast<char>(rng() % 256); break;
            }
            auto r = read_trade_filter(t);
            if (r) {
                auto again = read_trade_filter(trade_filter_to_json(*r));
                ASSERT_TRUE(again) << t;
            }
        }
    }
}

}  // namespace
}  // namespace corvane::trade_filter
