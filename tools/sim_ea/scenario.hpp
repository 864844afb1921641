#pragma once
// The simulated Expert Advisor's scenario: the switches that shape its answers, read from a JSON
// file (`corvane-sim-ea --scenario FILE`, read again whenever the file changes) or set in process.
// Every behaviour a test needs to switch lives here, one member per switch.
//
//   {"bars": {"depth": 3000, "paging": true, "revised": false, "unreadable_every": 0},
//    "account": {"server": "Sim-Live02", "currency": "EUR", ...},
//    "history": {"hist2": true, "older_ea": false, "deals": [{"ticket": 701, "position": 700, ...}]},
//    "quotes": {"EURUSD": {"swap_unit": "MONEY", "swap_long": "-1.5", "swap_short": "0.4",
//                          "drop": ["SWAP_UNIT"], "garble": ["BID"], "err": false,
//                          "bids": [1.1, 1.1004, 0]}},
//    "clock_offset_s": 7320}
//
// Members left out keep their defaults; unknown members are ignored.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::sim_ea {

struct BarsScenario {
    std::int64_t depth = 100000;   // bars the terminal holds per symbol and timeframe (TOTAL)
    bool paging = true;            // false: an old EA that ignores SHIFT and never sends it back
    bool revised = false;          // the newest bar but one comes with another close
    std::int64_t unreadable_every = 0;  // n > 0: every n-th row of a reply has an OPEN that doesn't read
};

// What the terminal says about its account; members left out keep the terminal's own.
struct AccountScenario {
    std::optional<std::string> login, server, company, currency, platform;
    std::optional<double> balance;
};

// One closing deal of the history book. An MT5 book keys a close by its deal, inside a position
// (a position closed in parts has several deals); an MT4 book keys it by the order ticket.
struct BookDeal {
    std::int64_t ticket = 0;     // the deal (MT5) or the order ticket (MT4)
    std::int64_t position = 0;   // MT5: the position number; 0 for MT4
    std::string state = "closed";  // MT5: "open" while the position stays open after this close
    std::string side = "BUY";
    std::string symbol = "EURUSD";
    double lots = 0.1, open_price = 1.1, close_price = 1.1, sl = 0, tp = 0, profit = 0, swap = 0, commission = 0;
    std::string open_time = "2026.03.02 09:00:00";  // broker clock
    std::string close_time = "2026.03.02 10:00:00";
    std::int64_t magic = 0;
    std::string comment;
};

// The closed-trade history the HISTORY command answers from, when a book is given. With hist2 the
// Expert Advisor lists HIST2 in CAPS and sends POSITION_ID, DEAL and POS_STATE; an older Expert
// Advisor (older_ea) reports an MT5 close under the position number, without DEAL.
struct HistoryScenario {
    bool book = false;  // true once the scenario names a history
    bool hist2 = true;
    bool older_ea = false;
    std::vector<BookDeal> deals;
};

// How the terminal answers QUOTE for one symbol: the swap fields it sends (texts, as the terminal
// writes them; left out: "POINTS", "-6.5" and "1.2"), fields it leaves out or sends unreadable, or
// an ERR reply; and a scripted bid path: each QUOTE takes the next bid of the list (the last one
// repeats; 0 is a zero bid), the ask keeping the symbol's spread.
struct QuoteScenario {
    std::optional<std::string> swap_unit, swap_long, swap_short;
    std::vector<std::string> drop;
    std::vector<std::string> garble;
    bool err = false;
    std::vector<double> bids;
};

struct Scenario {
    std::map<std::string, QuoteScenario> quotes;
    // The broker clock runs this many seconds ahead of the computer's in the times QUOTE reports
    // ("clock_offset_s").
    std::int64_t clock_offset_s = 0;
    BarsScenario bars;
    AccountScenario account;
    HistoryScenario history;
};

Result<Scenario> read_scenario(std::string_view json_text);

// A scenario file read again when its modification time or size changes. A file that can't be
// read or parsed keeps the last good scenario.
class ScenarioFile {
public:
    explicit ScenarioFile(std::filesystem::path path);
    // The current scenario, after reading the file again when it changed; the error of a bad file
    // is reported once per change.
    Scenario current(std::string* problem = nullptr);

private:
    std::filesystem::path path_;
    std::optional<std::filesystem::file_time_type> mtime_;
    std::uintmax_t size_ = 0;
    Scenario scenario_;
};

}  // namespace corvane::sim_ea
