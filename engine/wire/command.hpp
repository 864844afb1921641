#pragma once
// The thirteen command kinds the engine sends to the Expert Advisor and their one-line wire texts.
//
//   Account                       ACCOUNT
//   Positions (all/open/pending)  POSITIONS|sym, POSITIONSOPEN|sym, POSITIONSPENDING|sym
//   Quote                         QUOTE|sym
//   Bars                          BARS|sym|tf|count[|shift]           (shift left out when 0)
//   Snapshot                      SNAPSHOT|sym[|ORDER|BUY/SELL|lots|slPoints][|MODIFY|ticket|newSl]
//   History                       HISTORY|count|sym
//   Symbols                       SYMBOLS|offset|count
//   Ticks / Unticks               TICKS|sym|a|b, UNTICKS|sym
//   CloseAll                      CLOSEALL|sym|ALL/OPEN/PENDING|d1|d2|n|id
//   Modify                        MODIFY|ticket|sl|tp                 (-1 = leave unchanged)
//   ClosePartial                  CLOSEPARTIAL|ticket|lots            (1e9 = the whole position)
//   Order                         BUY/SELL|sym|lots|slPts|tpPts|magic|comment
//
// Free text passes through clean_wire_text, decimals through format_wire_number; an absent symbol
// is written "ALL". CloseAll, Modify, ClosePartial and Order are trade kinds (audit row, events);
// every other kind is a query kind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::engine {

enum class Scope { All, Open, Pending };
enum class Side { Buy, Sell };

namespace cmd {
struct Account {};
struct Positions {
    std::optional<std::string> symbol;
    Scope scope = Scope::All;
};
struct Quote {
    std::string symbol;
};
struct Bars {
    std::string symbol;
    std::string timeframe;
    std::uint32_t count = 0;
    std::uint32_t shift = 0;  // 0 = not sent
};
struct OrderProbe {
    Side side = Side::Buy;
    double lots = 0;
    std::uint32_t sl_points = 0;
};
struct ModifyProbe {
    std::int64_t ticket = 0;
    double new_sl = 0;
};
struct Snapshot {
    std::string symbol;
    std::variant<std::monostate, OrderProbe, ModifyProbe> probe;
};
struct History {
    std::optional<std::string> symbol;
    std::uint32_t count = 0;  // the Expert Advisor reads it as days
};
struct Symbols {
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
};
struct Ticks {
    std::string symbol;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};
struct Unticks {
    std::optional<std::string> symbol;
};
struct CloseAll {
    std::optional<std::string> symbol;
    Scope scope = Scope::All;
    double first = 0;
    double second = 0;
    std::int64_t number = 0;
};
struct Modify {
    std::int64_t ticket = 0;
    std::optional<double> stop_loss;
    std::optional<double> take_profit;
};
struct ClosePartial {
    std::int64_t ticket = 0;
    double lots = 0;
};
struct Order {
    std::string symbol;
    Side side = Side::Buy;
    double lots = 0;
    std::uint32_t sl_points = 0;
    std::uint32_t tp_points = 0;  // 0 = none
    std::int64_t magic = 0;
    std::optional<std::string> comment;
};
}  // namespace cmd

using EngineCommand =
    std::variant<cmd::Account, cmd::Positions, cmd::Quote, cmd::Bars, cmd::Snapshot, cmd::History,
                 cmd::Symbols, cmd::Ticks, cmd::Unticks, cmd::CloseAll, cmd::Modify,
                 cmd::ClosePartial, cmd::Order>;

// CloseAll, Modify, ClosePartial and Order.
bool is_trade_kind(const EngineCommand& command);
// "Account", "Positions", ... as the kinds are named in logs.
std::string_view command_kind_name(const EngineCommand& command);

// The wire line of a command under its id. Never fails.
std::string encode_command(const EngineCommand& command, std::string_view id);

// Drops code points below U+0020, U+007F-U+009F, '"', '@' and '|'; trims Unicode white space.
std::string clean_wire_text(std::string_view text);

// "%.5f", then trailing "0"s and a trailing "." removed; "" or "-" becomes "0".
std::string format_wire_number(double value);

// Side as written on the wire.
std::string_view side_word(Side side);

}  // namespace corvane::engine
