#pragma once
// Statement files for tests and benchmarks, rendered from an invented account model into the layouts
// the statement readers read: the MT5 Trade History Report (HTML), its Deals table as CSV and the MT4
// Detailed Statement (HTML), in any of the encodings the decoder reads. Every name, login, server and
// amount is made up. README.md beside this file lists what each layout writes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::statement_fixtures {

struct Mt5Deal {
    std::int64_t time_ms = 0;
    std::int64_t deal = 0;
    std::string symbol;
    std::string type;       // "buy", "sell", "balance", "credit", "buy canceled", ...
    std::string direction;  // "in", "out", "in/out", "out by" or ""
    double volume = 0;
    double price = 0;
    std::int64_t order = 0;
    std::optional<std::int64_t> position;
    double commission = 0;
    double fee = 0;
    double swap = 0;
    double profit = 0;  // a balance operation's amount
    std::string comment;
};

struct Mt4Row {
    std::int64_t ticket = 0;
    std::int64_t open_ms = 0;
    std::string type;  // "buy", "sell", "balance", "credit", "buy limit", ...
    double size = 0;
    std::string item;
    double price = 0;
    double sl = 0;
    double tp = 0;
    std::int64_t close_ms = 0;
    double close_price = 0;
    double commission = 0;
    double taxes = 0;
    double swap = 0;
    double profit = 0;      // a balance or credit row's amount
    std::string title;      // the ticket cell's title ("from #40002", "cancelled")
    std::string comment;    // a balance or credit row's description
};

struct AccountModel {
    std::string login = "5012345";
    std::string server = "ExampleMarkets-Demo";
    std::string currency = "USD";
    std::string company = "Example Markets Ltd";
    std::string holder = "Alex Sample";
    std::string account_type = "demo";
    std::string margin_word = "Hedge";
    std::string report_date = "2024.03.31 23:59";
    std::vector<Mt5Deal> deals;  // MT5, in file order
    std::vector<Mt4Row> rows;    // MT4 Closed Transactions, in file order
};

enum class Negative { minus, unicode_minus, brackets };

struct RenderOptions {
    char decimal = '.';
    std::string grouping = " ";  // between groups of three digits; empty for none
    Negative negative = Negative::minus;
    bool crlf = false;
    bool upper_tags = false;
    bool position_column = true;   // MT5 HTML: the Deals table has a Position column
    bool positions_table = true;   // MT5 HTML
    bool totals_row = true;
    bool summary = true;
    double totals_profit_offset = 0;  // added to the stated profit total (a totals difference)
    char separator = ',';             // CSV
    int title_lines = 0;              // CSV lines above the column titles
    bool minute_times = false;        // times without seconds
    std::string language = "en";      // "de": titles and labels in another terminal language
};

std::string render_mt5_html(const AccountModel& model, const RenderOptions& options = {});
std::string render_mt5_csv(const AccountModel& model, const RenderOptions& options = {});
std::string render_mt4_html(const AccountModel& model, const RenderOptions& options = {});

// Look-alikes that must be refused.
std::string render_tester_report(bool with_deals_title);
std::string render_unrelated_page();
std::string render_mt4_csv();
std::string render_positions_csv();

enum class Encoding { utf8, utf8_bom, utf16le_bom, utf16be_bom, utf16le, utf16be, windows1252 };
inline constexpr Encoding kEncodings[] = {Encoding::utf8,    Encoding::utf8_bom, Encoding::utf16le_bom,
                                          Encoding::utf16be_bom, Encoding::utf16le, Encoding::utf16be,
                                          Encoding::windows1252};
// The name the reader gives the encoding.
std::string_view encoding_name(Encoding e);
// UTF-8 text in the encoding; characters Windows-1252 lacks become "?".
std::string encode(std::string_view utf8, Encoding e);

// Breaks exactly one thing of an MT5 model.
enum class Injection {
    duplicate_deal,           // the first closing deal listed twice with the same figures
    close_before_period,      // the first position's opening deal left out
    inout_reversal,           // the first closing deal made an in/out reversal of twice its volume
    over_close,               // the first closing deal closes more than was opened
    same_side_close,          // the first closing deal on the side its position opened
    deal_equals_position,     // a partial close whose deal number is another position's number
};
void inject(AccountModel& model, Injection injection);

// Random models with a fixed seed: a deposit, then positions opened and closed (some by two partial
// closes), a credit and a withdrawal; every figure in cents.
AccountModel random_mt5_model(std::uint64_t seed, int positions);
AccountModel random_mt4_model(std::uint64_t seed, int trades);

// What a clean model's file must read as, worked out from the model alone.
struct ExpectedTrade {
    std::int64_t key = 0;
    std::string symbol;
    std::string side;
    double lots = 0;
    double profit = 0;
    double swap = 0;
    double commission = 0;
    double fee = 0;
    std::int64_t open_ms = 0;
    std::int64_t close_ms = 0;
};
struct ExpectedCash {
    std::string kind;
    std::int64_t id = 0;
    double amount = 0;
};
std::vector<ExpectedTrade> expected_mt5_trades(const AccountModel& model);
std::vector<ExpectedTrade> expected_mt4_trades(const AccountModel& model);
std::vector<ExpectedCash> expected_mt5_cash(const AccountModel& model);
std::vector<ExpectedCash> expected_mt4_cash(const AccountModel& model);

}  // namespace corvane::statement_fixtures
