// Oracles over models rendered by the fixture builder: what the model says must come back from the
// file, whatever its format, encoding or number style; each injected fault shows as its own outcome.
#include <gtest/gtest.h>

#include "agents/statement/sniff.hpp"
#include "tools/statement_fixtures/statement_fixtures.hpp"

namespace corvane::statement {
namespace {

namespace fx = statement_fixtures;

ParsedStatement read_ok(const std::string& bytes, StatementSettings settings = {}) {
    auto s = sniff_statement_file(bytes, settings, nullptr);
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    return s ? *s : ParsedStatement{};
}

void expect_trades(const ParsedStatement& s, const std::vector<fx::ExpectedTrade>& want, const std::string& what) {
    ASSERT_EQ(s.trades.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& t = s.trades[i];
        const auto& w = want[i];
        EXPECT_EQ(t.key, w.key) << what << " #" << i;
        EXPECT_EQ(t.symbol, w.symbol) << what << " #" << i;
        EXPECT_EQ(t.side, w.side) << what << " #" << i;
        EXPECT_DOUBLE_EQ(t.lots, w.lots) << what << " #" << i;
        EXPECT_DOUBLE_EQ(t.profit, w.profit) << what << " #" << i;
        EXPECT_DOUBLE_EQ(t.swap, w.swap) << what << " #" << i;
        EXPECT_DOUBLE_EQ(t.commission, w.commission) << what << " #" << i;
        EXPECT_DOUBLE_EQ(t.fee, w.fee) << what << " #" << i;
        EXPECT_EQ(t.open_ms, w.open_ms) << what << " #" << i;
        EXPECT_EQ(t.close_ms, w.close_ms) << what << " #" << i;
    }
}

void expect_cash(const ParsedStatement& s, const std::vector<fx::ExpectedCash>& want, const std::string& what) {
    ASSERT_EQ(s.cash_flows.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.cash_flows[i].kind, want[i].kind) << what;
        EXPECT_EQ(s.cash_flows[i].deal_id, want[i].id) << what;
        EXPECT_DOUBLE_EQ(s.cash_flows[i].amount, want[i].amount) << what;
    }
}

void expect_checks_ok(const ParsedStatement& s, const std::string& what) {
    for (const auto& c : s.checks) EXPECT_TRUE(c.ok) << what << ": " << c.name << " " << c.stated << " vs " << c.computed;
}

TEST(StatementOracle, Mt5ModelsComeBackFromHtmlAndCsv) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        fx::AccountModel m = fx::random_mt5_model(seed, 25);
        const std::string what = "seed " + std::to_string(seed);
        auto want = fx::expected_mt5_trades(m);
        ParsedStatement html = read_ok(fx::render_mt5_html(m));
        expect_trades(html, want, what + " html");
        expect_cash(html, fx::expected_mt5_cash(m), what + " html");
        expect_checks_ok(html, what + " html");
        EXPECT_GE(html.checks.size(), 8u) << what;
        EXPECT_TRUE(html.row_outcomes.empty()) << what << " " << html.row_outcomes.front().message;
        EXPECT_EQ(html.header.login, "5012345");
        EXPECT_EQ(html.margin_mode, "hedging");

        fx::RenderOptions csv_style;
        csv_style.separator = seed % 3 == 0 ? '\t' : seed % 3 == 1 ? ';' : ',';
        csv_style.decimal = csv_style.separator == ';' ? ',' : '.';
        csv_style.grouping = csv_style.separator == ';' ? "\xC2\xA0" : "";
        csv_style.title_lines = static_cast<int>(seed % 3);
        csv_style.crlf = seed % 2;
        ParsedStatement csv = read_ok(fx::render_mt5_csv(m, csv_style));
        expect_trades(csv, want, what + " csv");
        expect_cash(csv, fx::expected_mt5_cash(m), what + " csv");
        expect_checks_ok(csv, what + " csv");
        EXPECT_EQ(csv.separator, csv_style.separator == '\t' ? "tab" : csv_style.separator == ';' ? "semicolon" : "comma");
        // The same trades from both files.
        ASSERT_EQ(csv.trades.size(), html.trades.size());
        for (std::size_t i = 0; i < csv.trades.size(); ++i) {
            StatementTrade a = csv.trades[i], b = html.trades[i];
            a.location = b.location = "";
            b.sl = b.tp = 0;  // only the HTML report has a Positions table
            EXPECT_EQ(a, b) << what << " #" << i;
        }
    }
}

TEST(StatementOracle, Mt4ModelsComeBack) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        fx::AccountModel m = fx::random_mt4_model(seed, 30);
        const std::string what = "seed " + std::to_string(seed);
        fx::RenderOptions style;
        style.minute_times = true;
        if (seed % 2 == 0) {
            style.decimal = ',';
            style.grouping = ".";
        }
        ParsedStatement s = read_ok(fx::render_mt4_html(m, style));
        expect_trades(s, fx::expected_mt4_trades(m), what);
        expect_cash(s, fx::expected_mt4_cash(m), what);
        expect_checks_ok(s, what);
        EXPECT_EQ(s.decimal, std::string(1, style.decimal)) << what;
        EXPECT_TRUE(s.times_to_minute);
        EXPECT_EQ(s.header.login, "7012345");
        EXPECT_EQ(s.header.company, "Example Markets Ltd");
        for (const auto& o : s.row_outcomes) EXPECT_EQ(o.status, "skipped") << what << " " << o.message;
    }
}

TEST(StatementOracle, EveryEncodingReadsTheSame) {
    fx::AccountModel m = fx::random_mt5_model(7, 10);
    m.holder = "M\xC3\xBCller & S\xC3\xB6hne";  // characters every encoding holds
    const std::string text = fx::render_mt5_html(m);
    ParsedStatement first = read_ok(text);
    for (fx::Encoding e : fx::kEncodings) {
        ParsedStatement s = read_ok(fx::encode(text, e));
        EXPECT_EQ(s.encoding, fx::encoding_name(e));
        s.encoding = first.encoding;
        EXPECT_EQ(s, first) << fx::encoding_name(e);
    }
    EXPECT_EQ(first.header.name, "M\xC3\xBCller & S\xC3\xB6hne");
}

TEST(StatementOracle, NumberStylesAndMarkup) {
    fx::AccountModel m = fx::random_mt5_model(3, 15);
    const auto want = fx::expected_mt5_trades(m);
    struct Style {
        const char* name;
        fx::RenderOptions o;
    };
    std::vector<Style> styles(6);
    styles[0] = {"comma and dots", {}};
    styles[0].o.decimal = ',';
    styles[0].o.grouping = ".";
    styles[1] = {"brackets", {}};
    styles[1].o.negative = fx::Negative::brackets;
    styles[2] = {"minus sign", {}};
    styles[2].o.negative = fx::Negative::unicode_minus;
    styles[2].o.grouping = "\xE2\x80\xAF";
    styles[3] = {"apostrophes and upper-case tags", {}};
    styles[3].o.grouping = "'";
    styles[3].o.upper_tags = true;
    styles[3].o.crlf = true;
    styles[4] = {"minute times", {}};
    styles[4].o.minute_times = true;
    styles[5] = {"thin space", {}};
    styles[5].o.grouping = "\xE2\x80\x89";
    for (const auto& s : styles) {
        ParsedStatement p = read_ok(fx::render_mt5_html(m, s.o));
        if (s.o.minute_times) {
            // Minute times give other close times; the count and keys stay.
            EXPECT_EQ(p.trades.size(), want.size()) << s.name;
            continue;
        }
        expect_trades(p, want, s.name);
        expect_checks_ok(p, s.name);
        EXPECT_EQ(p.decimal, std::string(1, s.o.decimal)) << s.name;
    }
}

TEST(StatementOracle, InjectionsShowAsTheirOwnOutcome) {
    struct Case {
        fx::Injection injection;
        std::string contains;
    };
    const Case cases[] = {
        {fx::Injection::duplicate_deal, "is listed twice; counted once"},
        {fx::Injection::close_before_period, "whose opening deal is before the statement starts"},
        {fx::Injection::inout_reversal, "the journal can't represent a reversal"},
        {fx::Injection::over_close, "is closed by more volume than it opened"},
        {fx::Injection::same_side_close, "on the same side it opened"},
        {fx::Injection::deal_equals_position, "a deal number equal to a position number"},
    };
    for (const auto& c : cases) {
        fx::AccountModel m = fx::random_mt5_model(5, 12);
        fx::inject(m, c.injection);
        ParsedStatement s = read_ok(fx::render_mt5_html(m));
        bool found = false;
        for (const auto& o : s.row_outcomes) found = found || o.message.find(c.contains) != std::string::npos;
        EXPECT_TRUE(found) << c.contains;
    }

    fx::AccountModel m = fx::random_mt5_model(5, 12);
    fx::RenderOptions off;
    off.totals_profit_offset = 0.02;
    ParsedStatement s = read_ok(fx::render_mt5_html(m, off));
    bool profit_off = false;
    for (const auto& c : s.checks) profit_off = profit_off || (c.name == "Profit column total" && !c.ok);
    EXPECT_TRUE(profit_off);
    off.totals_profit_offset = 0.01;
    expect_checks_ok(read_ok(fx::render_mt5_html(m, off)), "one cent");

    // Hedging without a position column: positions rebuilt from orders and tied by the Positions table.
    fx::RenderOptions no_column;
    no_column.position_column = false;
    ParsedStatement rebuilt = read_ok(fx::render_mt5_html(m, no_column));
    EXPECT_EQ(rebuilt.trades.size(), fx::expected_mt5_trades(m).size());
}

TEST(StatementOracle, LookAlikesAndOtherLanguages) {
    struct Case {
        std::string bytes;
        StatementErrorKind kind;
        std::string start;
    };
    fx::RenderOptions german;
    german.language = "de";
    const Case cases[] = {
        {fx::render_tester_report(true), StatementErrorKind::not_a_statement,
         "That is a Strategy Tester report, not an account's history."},
        {fx::render_tester_report(false), StatementErrorKind::not_a_statement,
         "That is a Strategy Tester report, not an account's history."},
        {fx::render_unrelated_page(), StatementErrorKind::not_a_statement,
         "That HTML file isn't a MetaTrader statement the app knows."},
        {fx::render_mt4_csv(), StatementErrorKind::not_a_statement, "That CSV looks like a MetaTrader 4 export"},
        {fx::render_positions_csv(), StatementErrorKind::not_a_statement,
         "That CSV looks like MetaTrader 5's Positions table"},
        {fx::render_mt5_html(fx::random_mt5_model(2, 3), german), StatementErrorKind::not_a_statement,
         "That HTML file isn't a MetaTrader statement the app knows."},
    };
    for (const auto& c : cases) {
        auto got = sniff_statement_file(c.bytes, {}, nullptr);
        ASSERT_FALSE(got) << c.start;
        EXPECT_EQ(got.error().kind, c.kind);
        EXPECT_TRUE(got.error().message.starts_with(c.start)) << got.error().message;
    }
}

}  // namespace
}  // namespace corvane::statement
