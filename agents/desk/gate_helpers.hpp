#pragma once
// Helpers auto mode's pass and its gates rest on: the order the pass takes proposals in, and the
// normalised list of symbols auto mode skips.
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace corvane::desk
