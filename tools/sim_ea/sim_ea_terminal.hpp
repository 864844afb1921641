#pragma once
// The simulated Expert Advisor: a terminal model (account, quotes, positions with stops, working
// orders, history) that answers every command kind of the line rules, with switches for faults,
// and a record of every trade it executed so tests can prove nothing ran twice.
//
// It is transport-free: a driver hands it dispatch lines ("@{id}|{wire}") and delivers the
// returned reply lines. The in-process driver lives with the engine tests; the HTTP driver with
// the bridge.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim_ea/scenario.hpp"

namespace corvane::sim_ea {

struct SimQuote {
    double bid = 1.1;
    double ask = 1.1002;
    int digits = 5;
    double point = 0.00001;
    double tick_size = 0.00001;
    double tick_value = 1.0;
    double contract_size = 100000;
    double lot_min = 0.01;
    double lot_max = 100;
    double lot_step = 0.01;
    int stop_level = 0;
    double margin_per_lot = 1100;
    std::string base = "EUR";
    std::string profit_ccy = "USD";
    std::string margin_ccy = "EUR";
    std::string calc = "FOREX";
};

struct SimPosition {
    std::int64_t ticket = 0;
    std::string symbol;
    std::string type;  // "BUY"/"SELL" for positions, "BUY_LIMIT"/"SELL_LIMIT" for working orders
    double lots = 0;
    double price = 0;
    double sl = 0;
    double tp = 0;
    std::int64_t magic = 0;
    std::string comment;
    std::int64_t time_s = 0;
    bool is_market() const { return type == "BUY" || type == "SELL"; }
};

struct SimDeal {
    std::int64_t deal = 0;
    std::int64_t position_id = 0;
    std::string symbol;
    std::string type;  // side of the closed position
    double lots = 0;
    double profit = 0;
    std::int64_t time_s = 0;
};

// A trade the terminal carried out (orders, closes, stop changes).
struct ExecutedTrade {
    std::string id;    // command id
    std::string wire;  // the command line
    std::int64_t ticket = 0;
};

struct Faults {
    bool reject = false;             // trade commands answered ERR (nothing executed)
    std::string reject_message = "not enough money";
    bool partial_fill = false;       // orders fill half their lots
    bool placed_then_filled = false; // orders become working orders; fill_working_orders() fills
    int reply_delay_ms = 0;          // slow reply / reply after the deadline: the driver waits
    bool no_reply = false;           // executes, answers nothing
    bool duplicate_reply = false;    // answers twice
    bool disconnect = false;         // executes, then the link drops before the answer
    bool malformed_reply = false;    // answers a line that is not a reply
    bool wrong_account = false;      // replies name another login
};

// What the terminal does with one dispatch line.
struct Response {
    std::vector<std::string> replies;  // reply lines to deliver, in order
    int delay_ms = 0;                  // wait this long before delivering
    bool disconnect = false;           // the link drops before delivering
};

struct Account {
    std::string login = "10001";
    std::string server = "Sim-Demo";
    std::string company = "Sim Broker";
    std::string currency = "USD";
    std::string platform = "MT5";
    double balance = 10000;
    int leverage = 100;
    bool netting = false;
};

class SimTerminal {
public:
    SimTerminal();

    // One dispatch line; a line that is not one gives an empty response.
    Response handle(std::string_view dispatch_line);
    // The first reply of handle(), for drivers that deliver one line per command.
    std::optional<std::string> execute(std::string_view dispatch_line);

    // An unsolicited tick line for a symbol.
    std::string tick_line(const std::string& symbol);
    // Fills every working order placed by an order command (placed-then-filled).
    void fill_working_orders();

    // Model access (under the terminal's lock).
    void set_account(Account a);
    Account account() const;
    void set_quote(const std::string& symbol, SimQuote q);
    void add_position(SimPosition p);
    std::vector<SimPosition> positions() const;
    double equity() const;
    void set_faults(Faults f);
    Faults faults() const;
    void set_time_s(std::int64_t t);
    void set_scenario(Scenario s);
    Scenario scenario() const;

    std::vector<ExecutedTrade> executed() const;
    // How often a command id was executed (0 or 1 unless something ran twice).
    int executed_count(std::string_view id) const;
    // Every command line received, in order.
    std::vector<std::string> received() const;

private:
    Response handle_locked(const std::string& id, const std::string& wire);
    double profit_locked(const SimPosition& p) const;
    double equity_locked() const;
    double margin_locked() const;
    const SimQuote* quote_locked(const std::string& symbol) const;
    void close_locked(std::size_t index, double lots);
    std::int64_t now_locked() const;
    std::string login_locked() const;

    mutable std::mutex mu_;
    Account account_;
    std::map<std::string, SimQuote, std::less<>> quotes_;
    std::vector<SimPosition> positions_;
    std::vector<SimDeal> history_;
    std::vector<ExecutedTrade> executed_;
    std::vector<std::string> received_;
    Faults faults_;
    Scenario scenario_;
    std::map<std::string, std::size_t, std::less<>> bid_steps_;  // QUOTEs answered per scripted symbol
    std::int64_t next_ticket_ = 5000;
    std::int64_t next_deal_ = 90000;
    std::optional<std::int64_t> time_s_;
};

}  // namespace corvane::sim_ea
