#pragma once
// A desk proposal: one trade idea (open a position, close all or part of one, or move its stop and
// target) as one row of `proposals`, its in-memory record and its JSON form for the UI.
//
// Status machine: pending -> executing -> executed | failed; pending -> rejected | expired. The last
// four are final. A row is "executing" only while its execution runs (a start-up fix-up ends rows a
// stopped run left there).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {
class JsonWriter;
}

namespace corvane::desk {

// The 42 columns of a proposal the rest of the program reads, in the order of its JSON form.
struct Proposal {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> message_id;
    std::string kind;
    std::string symbol;
    std::string side;
    std::int64_t ticket = 0;
    double risk_pct = 0;
    std::int64_t sl_points = 0;
    std::int64_t tp_points = 0;
    std::string confidence;
    std::string rationale;
    std::int64_t expires_at = 0;
    std::string status;
    std::optional<std::string> decided_by;
    std::optional<std::int64_t> decided_at;
    std::optional<double> lots;
    std::optional<std::string> result;
    double sl_price = 0;
    double tp_price = 0;
    std::optional<std::string> auto_note;
    std::optional<std::int64_t> quality;
    std::optional<std::string> quality_note;
    std::optional<double> probability;
    std::optional<double> probability_adjusted;
    std::optional<std::int64_t> hold_hours;
    std::optional<std::string> invalidation;
    std::optional<double> cost_pct_r;
    std::optional<bool> rule_fired;  // column: null -> none, 0 -> false, anything else -> true
    std::optional<std::string> rule_note;
    std::optional<std::string> prompt_version;
    std::optional<std::string> model;
    std::optional<double> slippage_points;
    std::optional<std::string> lead_view;
    std::optional<std::string> lead_note;
    std::optional<double> plan_lots;
    std::optional<std::int64_t> repeat_of;
    std::optional<std::string> repeat_note;
    std::optional<std::string> no_room;
    std::optional<std::string> plan_note;
    std::optional<double> ev_r;
    std::optional<std::string> ev_note;

    bool operator==(const Proposal&) const = default;
};

// The statuses a row can hold.
inline constexpr std::string_view kPending = "pending";
inline constexpr std::string_view kExecuting = "executing";
inline constexpr std::string_view kExecuted = "executed";
inline constexpr std::string_view kRejected = "rejected";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kExpired = "expired";

// The JSON form: one object of exactly 42 keys in the record's order; an empty optional is null,
// `rule_fired` true, false or null. Compact text.
std::string proposal_json(const Proposal& p);
// The same object written into a larger document.
void write_proposal_json(JsonWriter& w, const Proposal& p);

// The one buy test of the desk: the side trimmed of ASCII blanks, "BUY" in any letter case. Every
// step that turns a side into a direction (gates, sizing, slippage, the managed trade's stop) uses
// it, so a stored "buy" is never gated as a buy and sent as a sell.
bool is_buy(std::string_view side);
// Whether the side is a buy or a sell (trimmed, any letter case).
bool is_buy_or_sell(std::string_view side);

// A code desk's idea: `model` trimmed ends with "(code)".
bool is_code_model(const std::optional<std::string>& model);
// A code desk's or a trader's rule's idea: a code model or `model` starting "rule: ".
bool is_code_or_rule_model(const std::optional<std::string>& model);

}  // namespace corvane::desk
