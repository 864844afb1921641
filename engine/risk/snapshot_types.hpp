#pragma once
// The terminal snapshot as the risk checks read it: the account figures, the contract data of the
// order's symbol, the rows (open positions and pending orders) with the terminal's own risk
// measurements, and the results of the order and modify probes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/wire/command.hpp"

namespace corvane::risk {

// The terminal's verdict on one risk measurement.
enum class RiskStatus { Ok, NoStop, CalcFailed, Unsupported, Invalid, Pending, Missing };

struct SymbolSpec {
    double point = 0;
    double tick_size = 0;
    double tick_value = 0;
    double lot_min = 0;
    double lot_max = 0;
    double lot_step = 0.01;
    double stop_level = 0;  // points
    std::optional<double> spread;          // points
    std::optional<double> margin_per_lot;
    std::optional<double> contract_size;
};

struct SnapshotRow {
    std::string symbol;
    double lots = 0;
    std::optional<double> notional;
    bool is_market = false;  // TYPE exactly "BUY" or "SELL"
    std::string type;
    std::optional<engine::Side> side;
    std::optional<std::uint64_t> ticket;
    std::optional<double> vol;
    std::optional<double> price;
    std::optional<double> sl;
    std::optional<double> liq;
    std::optional<std::uint64_t> qtime;
    std::string base, profit_ccy, margin_ccy, calc;
    std::optional<double> risk;  // present only when risk_status is Ok
    RiskStatus risk_status = RiskStatus::Missing;
};

struct OrderMeasure {
    std::optional<engine::Side> side;
    std::optional<double> vol;
    std::optional<double> entry;
    std::optional<double> sl;
    std::optional<double> risk;
    RiskStatus status = RiskStatus::Missing;
};

struct ModifyMeasure {
    std::string target;  // "FOUND", "MISSING", "PENDING" or another text
    std::optional<std::uint64_t> ticket;
    std::optional<double> new_sl;
    std::optional<double> risk;
    RiskStatus status = RiskStatus::Missing;
};

struct TerminalSnapshot {
    std::string account;
    std::string symbol;
    double equity = 0;
    std::optional<double> balance;
    std::optional<double> margin;
    std::optional<double> leverage;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<SymbolSpec> spec;
    bool netting = false;
    std::vector<SnapshotRow> rows;
    std::vector<std::string> caps;
    std::optional<std::uint64_t> snap_time;
    std::optional<std::uint64_t> quote_time;
    std::string quote_base, quote_profit_ccy, quote_margin_ccy, quote_calc;
    std::optional<OrderMeasure> order_measure;
    std::optional<ModifyMeasure> modify_measure;
    std::optional<std::string> incomplete;
};

}  // namespace corvane::risk
