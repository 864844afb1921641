#include "agents/accounts/legacy.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "core/text/text.hpp"

namespace corvane::accounts {
namespace {

constexpr std::string_view kUpsertEvidence =
    "INSERT INTO legacy_evidence (trade_id, account_id, fields_match, detail, seen_ms, by_sync) VALUES (?1, ?2, ?3, ?4, "
    "?5, ?6) ON CONFLICT(trade_id, account_id) DO UPDATE SET fields_match = ?3, detail = ?4, seen_ms = ?5, "
    "by_sync = MAX(by_sync, ?6)";

}  // namespace

LegacyEvidence compare_legacy_trade(const LegacyFacts& recorded, const LegacyFacts& reported) {
    std::vector<std::string> diffs;
    if (text::to_lower_ascii(recorded.symbol) != text::to_lower_ascii(reported.symbol))
        diffs.push_back(fmt::format("symbol {} vs {}", recorded.symbol, reported.symbol));
    if (recorded.side != reported.side) diffs.push_back(fmt::format("side {} vs {}", recorded.side, reported.side));
    if (recorded.open_ms != reported.open_ms) diffs.push_back("open time");
    if (recorded.close_ms != reported.close_ms) diffs.push_back("close time");
    if (!diffs.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < diffs.size(); ++i) joined += (i ? ", " : "") + diffs[i];
        return {false, "different trade: " + joined};
    }
    if (std::fabs(recorded.net - reported.net) > 0.010000001)
        return {false, fmt::format("conflict: net {} recorded, {} reported", text::number_fixed(recorded.net, 2),
                                   text::number_fixed(reported.net, 2))};
    return {true, ""};
}

Status record_legacy_evidence(sql::Db& db, std::int64_t trade_id, std::int64_t account_id, const LegacyEvidence& e,
                              std::int64_t seen_ms, bool by_sync) {
    return db.run(kUpsertEvidence, trade_id, account_id, e.fields_match, e.detail, seen_ms, by_sync);
}

}  // namespace corvane::accounts
