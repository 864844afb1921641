#include "agents/desk/gate_helpers.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "core/text/text.hpp"

namespace corvane::desk {

std::optional<double> constant_no_key(const Proposal&) { return std::nullopt; }

std::vector<Proposal> order_proposals(std::vector<Proposal> proposals, const ProposalKey& key) {
    std::vector<std::optional<double>> keys;
    keys.reserve(proposals.size());
    for (const Proposal& p : proposals) keys.push_back(key ? key(p) : std::nullopt);
    std::vector<std::size_t> order(proposals.size());
    std::iota(order.begin(), order.end(), 0);
    constexpr double kLowest = -std::numeric_limits<double>::infinity();
    constexpr double kHighest = std::numeric_limits<double>::infinity();
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Proposal& x = proposals[a];
        const Proposal& y = proposals[b];
        const bool xo = x.kind == "open", yo = y.kind == "open";
        if (xo != yo) return !xo;
        const std::int64_t xq = x.quality.value_or(-1), yq = y.quality.value_or(-1);
        if (xq != yq) return xq > yq;
        const double xk = keys[a].value_or(kLowest), yk = keys[b].value_or(kLowest);
        if (xk != yk) return xk > yk;
        const double xc = x.cost_pct_r.value_or(kHighest), yc = y.cost_pct_r.value_or(kHighest);
        if (xc != yc) return xc < yc;
        return x.id < y.id;
    });
    std::vector<Proposal> out;
    out.reserve(proposals.size());
    for (std::size_t i : order) out.push_back(std::move(proposals[i]));
    return out;
}

Result<std::vector<std::string>> normalize_skip_symbols(const std::vector<std::string>& current,
                                                        const std::vector<std::string>& add,
                                                        const std::vector<std::string>& suggested) {
    std::vector<std::string> out;
    for (const std::string& s : current) {
        std::string up = text::to_upper_ascii(text::trim(s));
        if (!up.empty()) out.push_back(std::move(up));
    }
    for (const std::string& s : add) {
        std::string up = text::to_upper_ascii(text::trim(s));
        const bool ok = std::any_of(suggested.begin(), suggested.end(), [&](const std::string& g) {
            return text::to_upper_ascii(text::trim(g)) == up;
        });
        if (!ok) return fail(fmt::format("{} isn't one the check suggests skipping now; look at it again", up));
        out.push_back(std::move(up));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace corvane::desk
