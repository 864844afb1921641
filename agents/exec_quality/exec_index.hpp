#pragma once
// Everything the execution measures join, read from history.db in one pass: the fills seen when
// positions opened, the executed desk proposals, the strategy pieces and intents, the rule
// trades' point sizes, the symbols' digits, the spread averages by hour of the week, the exit
// requests the app sent, the closed trades' positions and the trading accounts. Built once per
// report or batch and then only read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::exec_quality {

struct FillRow {
    std::optional<std::int64_t> account_id;
    std::optional<double> spread_points;
    std::optional<double> slip_points;
    double price_offset = 0;  // price - expected; 0 when that reads as NULL
    bool operator==(const FillRow&) const = default;
};

struct ProposalFill {
    std::optional<std::int64_t> account_id;
    std::optional<double> slippage_points;
    std::optional<double> exec_spread_points;
    std::optional<double> shortfall_points;
    std::optional<double> fill_vs_entry;  // (fill - entry) x (+1 BUY, -1 otherwise)
    std::string model;
    bool operator==(const ProposalFill&) const = default;
};

struct StratIntent {
    std::optional<std::int64_t> account_id;
    std::optional<std::int64_t> proposal_id;
    std::optional<std::int64_t> ref_id;
    std::optional<std::int64_t> plan_id;
    bool none_planned = false;
    bool operator==(const StratIntent&) const = default;
};

struct ExitRequest {
    std::optional<std::int64_t> account_id;
    std::string kind;  // "partial" or "close"
    double lots = 0;
    double requested = 0;
    std::optional<double> point;
    std::int64_t sent_ms = 0;  // UTC
    bool operator==(const ExitRequest&) const = default;
};

struct SpreadAverage {
    std::uint32_t n = 0;
    double avg = 0;
    bool operator==(const SpreadAverage&) const = default;
};

struct ExecIndex {
    std::map<std::int64_t, std::vector<FillRow>> fills_by_ticket;
    std::map<std::int64_t, std::vector<ProposalFill>> proposal_fills_by_ticket;
    std::map<std::int64_t, std::string> proposal_models;  // proposal id -> model ("" when none)
    std::map<std::int64_t, std::int64_t> piece_open_tickets;  // closed trade id -> entry's open ticket
    std::map<std::int64_t, double> rule_points;               // ticket -> point size
    std::map<std::string, std::int64_t> symbol_digits;        // upper-case symbol -> digits
    std::map<std::pair<std::string, std::int64_t>, SpreadAverage> spread_averages;  // (symbol, hour of week)
    std::map<std::string, StratIntent> intents_by_command;    // engine command id
    std::map<std::int64_t, std::pair<std::string, std::string>> account_names;  // id -> (label, currency)
    std::map<std::string, std::vector<std::int64_t>> accounts_by_login;        // trimmed login
    std::map<std::int64_t, std::vector<ExitRequest>> exit_requests_by_ticket;
    std::map<std::int64_t, std::int64_t> trade_positions;  // closed trade id -> position id

    // Set when the execution records could not be read (all maps above but the account ones are
    // then empty): the database's text.
    std::optional<std::string> read_error;
};

// Never fails: an error in the execution records leaves their maps empty (logged once, and kept
// in read_error); the account maps are filled all the same.
ExecIndex load_exec_index(records::SharedDb& shared);

// "Not recorded", "Earlier history (no account)" for account 1, the stored label, else
// "Account #42".
std::string account_display_name(const std::map<std::int64_t, std::pair<std::string, std::string>>& account_names,
                                 std::optional<std::int64_t> account_id);

// The sentence a report adds when the index's execution records could not be read.
inline constexpr std::string_view kExecRecordsUnreadNote =
    "Some execution records could not be read, so spreads, slippage and exits may be missing.";

}  // namespace corvane::exec_quality
