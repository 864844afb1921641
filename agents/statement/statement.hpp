#pragma once
// The parsed form of a MetaTrader statement file, the reading choices the trader passes in, the
// error a read ends with and the progress contract every text reader honours.
//
// Every reader (MT4 Detailed Statement, MT5 Trade History Report, CSV of the MT5 Deals table) ends
// in one `ParsedStatement`; the import works from this record alone. Texts read from a file are
// hostile: they may hold NUL and control characters, and are carried with their lengths.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::statement {

struct StatementHeader {
    std::string platform;      // "MT4" or "MT5"
    std::string login;         // ASCII digits only, else empty
    std::string server;
    std::string currency;
    std::string company;
    std::string name;          // the account holder
    std::string account_type;  // MT5: "real", "demo", "contest" or "preliminary"
    std::string margin_text;   // MT5: the margin word as written
    std::string report_date;   // the report's date line as written

    bool operator==(const StatementHeader&) const = default;
};

struct StatementTrade {
    std::optional<std::int64_t> position_id;  // MT5 position number
    std::optional<std::int64_t> deal_id;      // MT5 closing deal number
    std::optional<std::int64_t> from_order;   // MT4: the order this trade is the rest of
    std::string symbol;
    std::string side;  // MT5 "BUY"/"SELL"; MT4 "buy"/"sell"
    std::string comment;
    std::string location;
    std::vector<std::string> notes;
    std::string pos_state;  // "closed" or "open"
    std::int64_t key = 0;
    double lots = 0;
    double open_price = 0;
    double close_price = 0;
    double sl = 0;
    double tp = 0;
    double profit = 0;
    double swap = 0;
    double commission = 0;
    double fee = 0;  // MT4 writes its taxes here
    std::int64_t open_ms = 0;
    std::int64_t close_ms = 0;

    bool operator==(const StatementTrade&) const = default;
};

struct StatementCashFlow {
    std::string kind;  // deposit, withdrawal, credit, bonus, fee, interest, adjustment, other
    std::string comment;
    std::string location;
    std::int64_t deal_id = 0;
    double amount = 0;
    std::int64_t time_ms = 0;

    bool operator==(const StatementCashFlow&) const = default;
};

struct RowOutcome {
    std::string location;
    std::string status;  // "skipped" or "rejected"
    std::string message;

    bool operator==(const RowOutcome&) const = default;
};

struct ReconciliationCheck {
    std::string name;
    std::string level;  // "strict" or "info"
    std::string note;
    double stated = 0;
    double computed = 0;
    double tolerance = 0;
    bool ok = false;

    bool operator==(const ReconciliationCheck&) const = default;
};

struct ParsedStatement {
    std::optional<double> stated_balance;
    std::optional<std::int64_t> period_from_ms;
    std::optional<std::int64_t> period_to_ms;
    std::string parser;
    std::string encoding;
    std::string decimal;
    std::string separator;
    std::string margin_mode;
    StatementHeader header;
    std::vector<StatementTrade> trades;
    std::vector<StatementCashFlow> cash_flows;
    std::vector<RowOutcome> row_outcomes;
    std::vector<ReconciliationCheck> checks;
    std::vector<std::string> sections;
    std::vector<std::string> missing_sections;
    std::vector<std::string> notes;
    std::uint64_t rows_read = 0;
    bool decimal_guessed = false;
    bool times_to_minute = false;
    std::uint8_t source_kind = 0;  // 0 MT4 HTML, 1 MT5 HTML, 2 MT5 Deals CSV

    bool operator==(const ParsedStatement&) const = default;
};

inline constexpr std::uint8_t kSourceMt4Html = 0;
inline constexpr std::uint8_t kSourceMt5Html = 1;
inline constexpr std::uint8_t kSourceMt5Csv = 2;

// The trader's reading choices; each text may be empty (detect / take the file's word).
struct StatementSettings {
    std::string decimal;      // "point", "comma", else detect
    std::string separator;    // "tab", "semicolon", "comma", else detect (CSV only)
    std::string margin_mode;  // "netting", "hedging", else the file's word (MT5 only)
};

enum class StatementErrorKind { not_a_statement, too_large, cancelled, unreadable };

// "not_a_statement", "too_large", "cancelled", "unreadable".
std::string_view error_kind_name(StatementErrorKind kind);

struct StatementReadError {
    StatementErrorKind kind = StatementErrorKind::unreadable;
    std::string message;  // empty for cancelled

    bool operator==(const StatementReadError&) const = default;
};

template <class T>
using StatementResult = std::expected<T, StatementReadError>;

inline std::unexpected<StatementReadError> read_error(StatementErrorKind kind, std::string message) {
    return std::unexpected(StatementReadError{kind, std::move(message)});
}

// Appended after one space to every `not_a_statement` sentence.
inline constexpr std::string_view kReadableAdvice =
    "The app reads: (1) MetaTrader 4's Detailed Statement: Terminal \u2192 Account History \u2192 right-click \u2192 "
    "Save as Detailed Report (HTML); (2) MetaTrader 5's Trade History Report: Toolbox \u2192 History \u2192 "
    "right-click \u2192 Report \u2192 HTML; (3) the Deals table of that MT5 report saved as CSV from a spreadsheet.";

// `not_a_statement` with the reason and the advice.
inline std::unexpected<StatementReadError> not_a_statement(std::string_view reason) {
    std::string message(reason);
    message += ' ';
    message += kReadableAdvice;
    return read_error(StatementErrorKind::not_a_statement, std::move(message));
}

// Progress of a text reader: done and total are byte positions in the decoded text. Called once at
// the start, then whenever at least kProgressStep bytes were read since the previous call, and once
// at the end with done == total (that answer is not looked at). `stop` ends the read as cancelled.
enum class ProgressAnswer { go_on, stop };
using ProgressFn = std::function<ProgressAnswer(std::uint64_t done, std::uint64_t total)>;
inline constexpr std::size_t kProgressStep = 262'144;

// Calls `progress` (when set) and tells whether the read must stop.
inline bool progress_says_stop(const ProgressFn& progress, std::uint64_t done, std::uint64_t total) {
    return progress && progress(done, total) == ProgressAnswer::stop;
}

// The parsed statement as JSON, fields in the records' order (compact, or pretty with indent >= 0).
std::string statement_to_json(const ParsedStatement& s, int indent = -1);

}  // namespace corvane::statement
