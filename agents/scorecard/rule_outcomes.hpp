#pragma once
// What became of executed open proposals in MetaTrader: each followed to the closed trades that
// belong to it (the ticket's own trade, MT5 position deals, MT4 remainders), with its status, net
// money, result in R, times, costs, and whether trade management or the lead touched it.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard {

struct RuleVersions {
    std::vector<std::int64_t> ids;
};
struct RuleAndModel {
    std::int64_t rule_id = 0;
    std::string model;
};
struct ProposalIds {
    std::vector<std::int64_t> ids;
};
using RuleOutcomeKey = std::variant<RuleVersions, RuleAndModel, ProposalIds>;

struct OutcomeLeg {
    std::optional<double> r;
    std::string kind;  // "ticket", "position" or "remainder"
    std::int64_t trade_id = 0;
    std::int64_t ext_id = 0;
    double lots = 0;
    double net = 0;
    std::int64_t open_ms = 0;
    std::int64_t close_ms = 0;
};

struct RuleProposalOutcome {
    std::int64_t proposal_id = 0;
    std::int64_t ticket = 0;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> rule_id;
    std::optional<std::int64_t> rule_version_id;
    std::string symbol;
    std::string side;
    std::optional<double> lots;
    std::optional<std::int64_t> decided_at;
    std::optional<std::string> decided_by;
    std::optional<double> slippage_points;
    std::optional<double> exec_spread_points;
    std::optional<double> shortfall_points;
    std::optional<std::int64_t> account_id;
    std::string status;  // "no_account", "running", "closed" or "incomplete"
    std::vector<OutcomeLeg> legs;
    std::optional<double> net;
    std::optional<double> r;
    std::optional<std::string> r_source;  // "journal" or "initial_risk"
    std::optional<std::int64_t> opened_ms;
    std::optional<std::int64_t> closed_ms;
    double swap = 0;
    double commission = 0;
    double fees = 0;
    bool managed = false;
    bool closed_by_lead = false;
};

// The ticket a proposal names: its ticket column when above 0, else the digits after a leading
// "ticket #" in its result text, else 0.
std::int64_t proposal_ticket(std::int64_t ticket_column, std::string_view result);

Result<std::vector<RuleProposalOutcome>> rule_proposal_outcomes(records::SharedDb& db, const RuleOutcomeKey& key,
                                                                std::optional<std::int64_t> account_id);

}  // namespace corvane::scorecard
