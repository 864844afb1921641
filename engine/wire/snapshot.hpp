#pragma once
// The terminal snapshot: a SNAPSHOT reply read into account figures, the requested symbol's
// specification, the book rows with the terminal's risk measurements, the probe measurements and
// a completeness verdict.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wire/command.hpp"
#include "engine/wire/reply.hpp"

namespace corvane::engine {

// Ordered: OK first, MISSING last.
enum class RiskStatus { Ok, NoStop, CalcFailed, Unsupported, Invalid, Pending, Missing };
// "is measured", "has no stop", ... (the phrases used when a risk is reported)
std::string_view risk_status_phrase(RiskStatus s);

struct SymbolSpec {
    double point = 0;
    double tick_size = 0;
    double tick_value = 0;
    double lot_min = 0;
    double lot_max = 0;
    double lot_step = 0.01;
    double stop_level = 0;  // points
    std::optional<double> spread;  // points
    std::optional<double> margin_per_lot;
    std::optional<double> contract_size;

    bool operator==(const SymbolSpec&) const = default;
};

struct SnapshotRow {
    std::string symbol;
    double lots = 0;
    std::optional<double> notional;
    bool is_market = false;  // TYPE exactly "BUY" or "SELL"
    std::string type;        // trimmed
    std::optional<Side> side;
    std::optional<std::uint64_t> ticket;
    std::optional<double> vol;
    std::optional<double> price;
    std::optional<double> sl;
    std::optional<double> liq;
    std::optional<std::uint64_t> qtime;
    std::string base;
    std::string profit_ccy;
    std::string margin_ccy;
    std::string calc;
    std::optional<double> risk;  // only when risk_status is Ok
    RiskStatus risk_status = RiskStatus::Missing;

    bool operator==(const SnapshotRow&) const = default;
};

struct OrderMeasure {
    std::optional<Side> side;
    std::optional<double> vol;
    std::optional<double> entry;
    std::optional<double> sl;
    std::optional<double> risk;  // only when status is Ok
    RiskStatus status = RiskStatus::Missing;

    bool operator==(const OrderMeasure&) const = default;
};

struct ModifyMeasure {
    std::string target;  // "FOUND", "MISSING", "PENDING" or another text
    std::optional<std::uint64_t> ticket;
    std::optional<double> new_sl;
    std::optional<double> risk;  // only when status is Ok
    RiskStatus status = RiskStatus::Missing;

    bool operator==(const ModifyMeasure&) const = default;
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
    bool netting = false;  // MARGIN_MODE "EXCHANGE" or "NETTING"
    std::vector<SnapshotRow> rows;
    std::vector<std::string> caps;
    std::optional<std::uint64_t> snap_time;
    std::optional<std::uint64_t> quote_time;
    std::string quote_base;
    std::string quote_profit_ccy;
    std::string quote_margin_ccy;
    std::string quote_calc;
    std::optional<OrderMeasure> order_measure;
    std::optional<ModifyMeasure> modify_measure;
    // Why the rows cannot be trusted as the whole book; absent when complete.
    std::optional<std::string> incomplete;

    bool operator==(const TerminalSnapshot&) const = default;
};

// Absent when the reply is a failure, not of kind "SNAPSHOT", has no fields, or lacks ACCOUNT,
// SYMBOL or a finite EQUITY.
std::optional<TerminalSnapshot> parse_snapshot_reply(const Reply& reply);
// The same reading of a reply read in place (no field maps built).
struct ReplyView;
std::optional<TerminalSnapshot> parse_snapshot_reply(const ReplyView& reply);

// "CAPS" split on ",", items trimmed, empty items dropped.
std::vector<std::string> read_caps(const FieldMap& fields);

}  // namespace corvane::engine
