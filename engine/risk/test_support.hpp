#pragma once
// Fixtures shared by the risk manager's tests.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/risk/snapshot_types.hpp"
#include "engine/wire/command.hpp"

namespace corvane::risk::testing {

inline engine::EngineCommand order(std::string symbol, double lots, std::uint32_t sl_points,
                                   engine::Side side = engine::Side::Buy) {
    engine::cmd::Order o;
    o.symbol = std::move(symbol);
    o.side = side;
    o.lots = lots;
    o.sl_points = sl_points;
    return o;
}

inline engine::EngineCommand modify(std::int64_t ticket, std::optional<double> sl, std::optional<double> tp = {}) {
    engine::cmd::Modify m;
    m.ticket = ticket;
    m.stop_loss = sl;
    m.take_profit = tp;
    return m;
}

// EURUSD on a 10,000 account: 1 point = 1 per lot, margin 1,000 per lot, spread 10 points.
inline TerminalSnapshot eurusd_snapshot() {
    TerminalSnapshot s;
    s.account = "1001";
    s.symbol = "EURUSD";
    s.equity = 10000;
    s.balance = 10000;
    s.margin = 0;
    s.bid = 1.1;
    s.ask = 1.1001;
    SymbolSpec spec;
    spec.point = 0.00001;
    spec.tick_size = 0.00001;
    spec.tick_value = 1;
    spec.lot_min = 0.01;
    spec.lot_max = 100;
    spec.lot_step = 0.01;
    spec.spread = 10;
    spec.margin_per_lot = 1000;
    s.spec = spec;
    s.caps = {"RISK1"};
    s.snap_time = 1'000'000;
    s.quote_time = 1'000'000;
    s.quote_base = "EUR";
    s.quote_profit_ccy = "USD";
    s.quote_calc = "FOREX";
    return s;
}

// An open position measured by the terminal.
inline SnapshotRow position(std::int64_t ticket, std::string symbol, std::string type, double lots,
                            std::optional<double> risk = std::nullopt, std::string base = "EUR",
                            std::string pccy = "USD", std::string calc = "FOREX") {
    SnapshotRow r;
    r.ticket = static_cast<std::uint64_t>(ticket);
    r.symbol = std::move(symbol);
    r.type = type;
    r.is_market = type == "BUY" || type == "SELL";
    if (type == "BUY") r.side = engine::Side::Buy;
    if (type == "SELL") r.side = engine::Side::Sell;
    r.lots = lots;
    r.vol = lots;
    r.sl = 1.0;
    r.qtime = 1'000'000;
    r.base = std::move(base);
    r.profit_ccy = std::move(pccy);
    r.calc = std::move(calc);
    r.notional = lots * 110000;
    if (risk) {
        r.risk = risk;
        r.risk_status = RiskStatus::Ok;
    } else {
        r.risk_status = RiskStatus::NoStop;
    }
    return r;
}

// One case of a table against a check's verdict: no verdict when code is empty, else that code and
// message. Call through ASSERT_NO_FATAL_FAILURE so that a missing verdict ends the table.
template <class Verdict>
void expect_verdict(const Verdict& v, const char* name, const std::optional<std::string>& code,
                    const std::string& message) {
    if (!code) {
        EXPECT_FALSE(v) << name << ": " << (v ? v->message : "");
        return;
    }
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(v->code, *code) << name;
    EXPECT_EQ(v->message, message) << name;
}

}  // namespace corvane::risk::testing
