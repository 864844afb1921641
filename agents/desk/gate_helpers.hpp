#pragma once
// Helpers auto mode's pass and its gates rest on: the order the pass takes proposals in, the
// normalised list of symbols auto mode skips, orders sent moments ago merged into the review of the
// open book, and the exposure per currency and direction.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "agents/desk/book_check.hpp"
#include "agents/desk/proposal.hpp"
#include "core/result/result.hpp"

namespace corvane::desk {

// A proposal's measured key (the smallest average R among its measured factors), or none.
using ProposalKey = std::function<std::optional<double>(const Proposal&)>;
// The key of no measured record: none for every proposal.
std::optional<double> constant_no_key(const Proposal&);

// Stable order: closes and modifies before opens; higher quality (none = -1); higher key (none
// lowest); lower cost in % of R (none highest); lower id. Keys are computed once, in input order.
std::vector<Proposal> order_proposals(std::vector<Proposal> proposals, const ProposalKey& key);

// The current list trimmed, upper-cased and without blanks, plus each symbol to add (each must be
// one the check suggests, ignoring case), sorted by byte order without repeats; or
// "{} isn't one the check suggests skipping now; look at it again".
Result<std::vector<std::string>> normalize_skip_symbols(const std::vector<std::string>& current,
                                                        const std::vector<std::string>& add,
                                                        const std::vector<std::string>& suggested);

// One order command the engine sent moments ago.
struct SentOrder {
    std::string id;
    std::optional<std::int64_t> ticket;  // when MetaTrader reported one
    std::string symbol;
    std::string side;
    double lots = 0;
    std::int64_t sent_ms = 0;
    std::optional<double> risk_money;
    bool has_stop = false;
    std::string stage;  // in flight, placed, done lately, outcome unknown
};

// Adds the orders the review does not list yet (by ticket) to its positions with the note "sent
// moments ago; MetaTrader hasn't listed it yet", their risk to the open risk, and rebuilds the two
// exposure maps when any was added. Gives the orders it added, in input order.
std::vector<SentOrder> merge_unlisted_orders(CheckupReport& report, const std::vector<SentOrder>& orders);

// Per (currency, direction): the summed risk % of the positions (none once one position's risk is
// unknown) and their number.
struct Exposure {
    std::optional<double> risk_pct = 0.0;
    std::int32_t count = 0;
    bool operator==(const Exposure&) const = default;
};
std::map<std::pair<std::string, int>, Exposure> currency_direction_exposure(const std::vector<CheckupPosition>& positions);

}  // namespace corvane::desk
