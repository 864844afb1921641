#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "agents/indicators/catalogue.hpp"
#include "agents/indicators/helpers.hpp"
#include "agents/indicators/reading.hpp"
#include "agents/indicators/test_bars.hpp"
#include "core/settings/sections.hpp"

namespace corvane::indicators {
namespace {

using testing::bars_from_closes;
using testing::make_bars;

std::optional<std::size_t> first_value(const Series& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!std::isnan(s[i])) return i;
    return std::nullopt;
}

IndicatorOutput run(std::string_view id, const std::vector<market::Bar>& bars,
                    std::map<std::string, double, std::less<>> overrides = {}) {
    auto out = compute_indicator(id, bars, overrides);
    EXPECT_TRUE(out) << id;
    return out ? *out : IndicatorOutput{};
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(IndicatorCatalogue, OrderLookupAndListing) {
    const auto& list = indicator_list();
    ASSERT_EQ(list.size(), 82u);
    EXPECT_EQ(list[0]->id, "ewmac");
    EXPECT_EQ(list[18]->id, "rsi");
    EXPECT_EQ(list[31]->id, "bollinger");
    EXPECT_EQ(list[81]->id, "est_delta");
    std::set<std::string_view> ids;
    for (const IndicatorDef* d : list) {
        ids.insert(d->id);
        EXPECT_FALSE(d->outputs.empty()) << d->id;
        EXPECT_FALSE(d->description.empty()) << d->id;
        EXPECT_TRUE(d->compute) << d->id;
        EXPECT_TRUE(vote_kind_of(d->id)) << d->id;
    }
    EXPECT_EQ(ids.size(), 82u);
    EXPECT_TRUE(find_indicator("rsi"));
    EXPECT_FALSE(find_indicator("RSI"));
    EXPECT_FALSE(find_indicator("rsi "));
    EXPECT_FALSE(find_indicator(""));
    for (std::string_view id : {"vwap", "pivots", "camarilla", "heikin_ashi"})
        EXPECT_TRUE(find_indicator(id)->params.empty()) << id;
    for (const IndicatorInfo& info : indicator_infos()) {
        if (info.id == "pivots") {
            EXPECT_EQ(info.category_label, "Support & resistance");
        }
        if (info.id == "bos") {
            EXPECT_EQ(info.category_label, "Smart money");
        }
    }
    EXPECT_NE(find_indicator("ewmac")->description.find("(fast EMA \u2212 slow EMA)"), std::string_view::npos);
    EXPECT_EQ(vote_kind_of("adx"), records::SignalVoteKind::Context);
    EXPECT_EQ(vote_kind_of("bos"), records::SignalVoteKind::Latched);

}

TEST(IndicatorCatalogue, BuiltOnceAcrossThreads) {
    std::vector<std::future<const void*>> f;
    for (int t = 0; t < 8; ++t)
        f.push_back(std::async(std::launch::async, [] { return static_cast<const void*>(&indicator_list()); }));
    const void* first = f[0].get();
    for (std::size_t t = 1; t < f.size(); ++t) EXPECT_EQ(f[t].get(), first);
}

TEST(IndicatorCatalogue, BarDayAndParameters) {
    EXPECT_EQ(bar_day({"2024-03-05T10:00:00"}, 0), 19787);
    EXPECT_EQ(bar_day({"not a time"}, 7), 7);
    const auto bars = make_bars(60);
    const IndicatorDef& sma_def = *find_indicator("sma");
    auto window = [&](double v) { return param_len(make_input(bars, sma_def, {{"period", v}}), "period"); };
    EXPECT_EQ(window(2.5), 3u);
    EXPECT_EQ(window(0), 1u);
    EXPECT_EQ(window(-4), 1u);
    EXPECT_EQ(window(kNaN), 50u);
    EXPECT_EQ(param_value(make_input(bars, sma_def), "nope"), 0);
}

TEST(IndicatorReadings, NumberFormat) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {{61.23456, "61.2346"}, {1.085, "1.085"},       {12345.678, "12345.7"},
                          {123456, "123456"},    {0.5, "0.5"},           {0.001234, "0.00123"},
                          {0.00001234, "0.0000123"}, {0, "0"},           {-2.5, "-2.5"},
                          {INFINITY, "n/a"},     {kNaN, "n/a"},          {100, "100"}};
    for (const Case& c : cases) EXPECT_EQ(format_reading_number(c.x), c.text) << c.x;
}

TEST(IndicatorReadings, LabelsNotesAndTexts) {
    const IndicatorDef& rsi = *find_indicator("rsi");
    const auto bars = make_bars(40);
    const IndicatorInput in = make_input(bars, rsi);
    auto reading_for = [&](double vote, std::vector<IndicatorNote> notes = {}) {
        IndicatorOutput out;
        out.lines = {Series(40, 61.2)};
        out.vote = Series(40, vote);
        out.notes = std::move(notes);
        return make_reading(rsi, in, out, 39, "H1");
    };
    EXPECT_EQ(reading_for(0.4).text, "RSI(14,30,70): rsi 61.2 \u2192 bullish");
    EXPECT_EQ(reading_for(0.25).label, "bullish");
    EXPECT_EQ(reading_for(-0.25).label, "bearish");
    EXPECT_EQ(reading_for(0.2499).label, "neutral");
    EXPECT_EQ(reading_for(0, {{37, "two back"}}).note, "two back (2 bars ago)");
    EXPECT_EQ(reading_for(0, {{36, "three back"}}).note, std::nullopt);
    EXPECT_EQ(reading_for(0, {{36, "old"}, {39, "now"}}).text, "RSI(14,30,70): rsi 61.2; now \u2192 neutral");

    const auto readings = evaluate_indicators(make_bars(10), "H1", {"rsi", "nope", "rsi"});
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].label, "n/a");
    EXPECT_EQ(readings[0].text, "RSI(14,30,70): not enough data");
    EXPECT_EQ(reading_json_text(readings[0]),
              R"({"id":"rsi","name":"RSI","category":"momentum","style":"reversion","timeframe":"H1","values":[],)"
              R"("vote":null,"label":"n/a","note":null,"text":"RSI(14,30,70): not enough data"})");

    EXPECT_EQ(evaluate_indicators(make_bars(300), "D1", {}).size(), 82u);
    EXPECT_TRUE(evaluate_indicators(make_bars(300), "D1", {"nope"}).empty());
    EXPECT_TRUE(evaluate_indicators({}, "D1", {}).empty());

    const auto atr = evaluate_indicators(make_bars(300), "D1", {"atr", "vwap"});
    EXPECT_EQ(atr[0].label, "context");
    EXPECT_EQ(atr[0].vote, 0);
    EXPECT_EQ(atr[0].text.find("\u2192"), std::string::npos);
    EXPECT_EQ(atr[1].name, "VWAP");
    EXPECT_EQ(atr[1].text.find("VWAP: vwap "), 0u) << atr[1].text;
}

TEST(IndicatorReadings, VolumeGate) {
    auto bars = make_bars(120, 3, 0);
    const auto out = run("obv", bars);
    for (const Series& l : out.lines) EXPECT_FALSE(first_value(l));
    EXPECT_FALSE(first_value(out.vote));
    const auto r = evaluate_indicators(bars, "H1", {"obv"});
    EXPECT_EQ(r[0].label, "n/a");
    EXPECT_EQ(r[0].text, "On Balance Volume(20): no volume data");
    EXPECT_FALSE(compute_indicator("nope", bars));
}

TEST(IndicatorReadings, AgentSet) {
    EXPECT_EQ(agent_indicator_set().size(), 21u);
    EXPECT_EQ(set_agent_indicator_set({"rsi", "nope", "rsi"}), (std::vector<std::string>{"rsi", "rsi"}));
    EXPECT_EQ(agent_indicator_set(), (std::vector<std::string>{"rsi", "rsi"}));
    EXPECT_TRUE(set_agent_indicator_set({}).empty());
    EXPECT_TRUE(agent_indicator_set().empty());
    std::vector<std::thread> ts;
    for (int t = 0; t < 6; ++t)
        ts.emplace_back([t] {
            for (int k = 0; k < 200; ++k) {
                if (t % 2) set_agent_indicator_set({"ema", "macd"});
                else EXPECT_LE(agent_indicator_set().size(), 2u);
            }
        });
    for (auto& t : ts) t.join();
    set_agent_indicator_set(settings::default_agent_indicator_set());
}

// No look-ahead: the output on the first k bars equals the first k values on all bars; every
// series is as long as the bars; threads at once give the same result.
TEST(IndicatorProperties, PrefixLengthsAndThreads) {
    const auto bars = make_bars(700, 11);
    const std::size_t cuts[] = {1, 5, 40, 160, 450};
    for (const IndicatorDef* d : indicator_list()) {
        const IndicatorOutput full = run(d->id, bars);
        ASSERT_EQ(full.lines.size(), d->outputs.size()) << d->id;
        for (const Series& l : full.lines) ASSERT_EQ(l.size(), bars.size()) << d->id;
        ASSERT_EQ(full.vote.size(), bars.size()) << d->id;
        for (std::size_t k : cuts) {
            // The filter's noise level is read from the oldest 51 closes of whatever it is given.
            if (d->id == "kalman" && k <= 51) continue;
            const std::vector<market::Bar> head(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(k));
            const IndicatorOutput part = run(d->id, head);
            for (std::size_t l = 0; l < part.lines.size(); ++l)
                for (std::size_t i = 0; i < k; ++i)
                    ASSERT_TRUE(same(part.lines[l][i], full.lines[l][i])) << d->id << " line " << l << " bar " << i << " cut " << k;
            for (std::size_t i = 0; i < k; ++i)
                ASSERT_TRUE(same(part.vote[i], full.vote[i])) << d->id << " vote bar " << i << " cut " << k;
            for (const IndicatorNote& n : part.notes) {
                auto it = std::find(full.notes.begin(), full.notes.end(), n);
                EXPECT_NE(it, full.notes.end()) << d->id << " note " << n.text;
            }
        }
        for (double v : full.vote)
            if (!std::isnan(v)) {
                ASSERT_TRUE(v >= -1 && v <= 1) << d->id << " vote " << v;
            }
    }
    std::vector<std::future<std::vector<Series>>> f;
    for (int t = 0; t < 4; ++t)
        f.push_back(std::async(std::launch::async, [&] {
            std::vector<Series> votes;
            for (const IndicatorDef* d : indicator_list()) votes.push_back(compute_indicator(d->id, bars)->vote);
            return votes;
        }));
    const auto first = f[0].get();
    for (std::size_t t = 1; t < f.size(); ++t) {
        const auto other = f[t].get();
        for (std::size_t k = 0; k < first.size(); ++k)
            for (std::size_t i = 0; i < first[k].size(); ++i) ASSERT_TRUE(same(first[k][i], other[k][i]));
    }
}

TEST(IndicatorWarmups, FirstValuesOnCleanInput) {
    const auto bars = make_bars(400, 5);
    struct Case {
        const char* id;
        std::size_t line;
        std::size_t first;
    };
    const Case cases[] = {
        {"sma", 0, 49},      {"hma", 0, 24},      {"kama", 0, 10},     {"vma", 0, 29},      {"macd", 0, 25},
        {"macd", 1, 33},     {"dmi", 0, 14},      {"dmi", 2, 27},      {"aroon", 0, 25},    {"vortex", 0, 14},
        {"mom12", 0, 252},   {"ewmac", 0, 63},    {"ichimoku", 2, 77}, {"rsi", 0, 14},      {"stoch", 0, 15},
        {"stoch", 1, 17},    {"stochrsi", 0, 29}, {"willr", 0, 13},    {"cmo", 0, 9},       {"ultimate", 0, 28},
        {"connors_rsi", 0, 101}, {"roc", 0, 12},  {"tsi", 0, 37},      {"tsi", 1, 43},      {"rvi", 0, 12},
        {"rvi", 1, 15},      {"fisher", 0, 15},   {"donchian", 0, 20}, {"hv", 0, 20},       {"stc", 0, 67},
        {"dpo", 0, 19},      {"kalman", 0, 20},   {"emv", 0, 14},      {"force", 0, 13},    {"psar", 0, 2},
        {"volume_profile", 0, 119},
    };
    for (const Case& c : cases) EXPECT_EQ(first_value(run(c.id, bars).lines[c.line]), c.first) << c.id << " " << c.line;
    EXPECT_EQ(first_value(run("dpo", bars).vote), 38u);
    EXPECT_EQ(first_value(run("mss", bars).vote), 15u);
    EXPECT_EQ(first_value(run("fvg", bars).vote), 16u);
    EXPECT_EQ(first_value(run("engulfing", bars).vote), 20u);
    EXPECT_EQ(first_value(run("heikin_ashi", bars).vote), 10u);
    EXPECT_EQ(first_value(run("bos", bars).vote), 7u);
}

TEST(IndicatorEdges, TrendWalks) {
    const auto two = make_bars(2), three = make_bars(3);
    EXPECT_FALSE(first_value(run("psar", two).lines[0]));
    EXPECT_EQ(first_value(run("psar", three).lines[0]), 2u);

    // A rising leg whose running high is 100 is confirmed by the first low at or below 99.5.
    std::vector<market::Bar> z;
    const double hl[][3] = {{95, 94, 94.5}, {97, 95, 96.5}, {100, 99.6, 99.8}, {99.9, 99.6, 99.7}, {99.8, 99.5, 99.6}};
    for (const auto& b : hl) z.push_back({"x", b[2], b[0], b[1], b[2], 1});
    const auto zz = run("zigzag", z);
    ASSERT_EQ(zz.notes.size(), 1u);
    EXPECT_EQ(zz.notes[0].bar, 4u);
    EXPECT_EQ(zz.notes[0].text, "swing high 100 confirmed");
    EXPECT_EQ(zz.vote[4], -0.5);

    const auto flat = bars_from_closes(std::vector<double>(300, 50));
    EXPECT_FALSE(first_value(run("ewmac", flat).vote));
    EXPECT_EQ(run("tsi", flat).vote.back(), 0);
    EXPECT_EQ(run("kalman", flat).vote.back(), 0);
    EXPECT_EQ(run("cci", flat).lines[0].back(), 0);

    // Bars with high equal to low after moving bars: rvi is 0 once the window holds only them,
    // whatever rounding the running average of the ranges kept.
    auto moved = make_bars(60);
    for (std::size_t i = 40; i < 60; ++i) {
        const double c = moved[39].close;
        moved[i].open = moved[i].high = moved[i].low = moved[i].close = c;
    }
    const auto rvi = run("rvi", moved);
    for (std::size_t i = 40 + 3 + 10 - 1; i < 60; ++i) EXPECT_EQ(rvi.lines[0][i], 0) << i;
}

TEST(IndicatorEdges, VolatilityAndLevels) {
    auto bars = make_bars(20);
    EXPECT_FALSE(first_value(run("donchian", bars).lines[0]));
    const auto boll = run("bollinger", make_bars(50), {{"period", 1}});
    EXPECT_FALSE(first_value(boll.lines[1]));
    EXPECT_FALSE(first_value(boll.vote));
    // Every bar its own day when times do not read: levels come from the previous bar.
    std::vector<market::Bar> nt = make_bars(5);
    for (auto& b : nt) b.time = "?";
    const auto piv = run("pivots", nt);
    EXPECT_TRUE(std::isnan(piv.lines[0][0]));
    EXPECT_DOUBLE_EQ(piv.lines[0][1], ((nt[0].high + nt[0].low) + nt[0].close) / 3);
    // The first (partial) day of the series has no VWAP.
    const auto vw = run("vwap", make_bars(60));
    EXPECT_EQ(first_value(vw.lines[0]), 24u);
}

TEST(IndicatorEdges, PatternsAndRenko) {
    const auto r = run("renko", make_bars(200), {{"mult", 0}});
    for (std::size_t i = 13; i < 200; ++i) EXPECT_EQ(r.vote[i], 0);
    EXPECT_FALSE(first_value(r.lines[0]));

    // A close billions of boxes away finishes at once.
    auto far = make_bars(40);
    far.back().close = 1e18;
    far.back().high = 1e18;
    const auto fr = run("renko", far);
    EXPECT_EQ(fr.vote.back(), 1);
    EXPECT_LE(fr.lines[0].back(), 1e18);
    EXPECT_GT(fr.lines[0].back(), 1e17);
}

TEST(IndicatorEdges, UnboundedLengthsAndBins) {
    const auto bars = make_bars(300);
    for (const char* id : {"sma", "wma", "stdev", "kama", "hurst", "zscore", "linreg", "murrey", "connors_rsi"}) {
        const auto out = run(id, bars, {{"period", 1e12}, {"rank", 1e12}});
        EXPECT_FALSE(first_value(out.lines[0])) << id;
    }
    const auto vp = run("volume_profile", bars, {{"bins", 1e9}});
    EXPECT_FALSE(first_value(vp.lines[0]));
    EXPECT_TRUE(first_value(run("volume_profile", bars, {{"bins", 100}}).lines[0]));
}

}  // namespace
}  // namespace corvane::indicators
