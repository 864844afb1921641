#pragma once
// Earlier history (account 1): the evidence other sources leave about its trades, and how a
// recorded trade and a reported one are compared.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::accounts {

// What is compared of a trade: net = profit + swap + commission.
struct LegacyFacts {
    std::string symbol;
    std::string side;
    std::int64_t open_ms = 0;
    std::int64_t close_ms = 0;
    double net = 0;
};

struct LegacyEvidence {
    bool fields_match = false;
    std::string detail;  // "" when nothing differs; "conflict: ..." when only the net differs
};

// Symbol (ASCII case ignored), side, open and close time, then, only when those agree, the net
// within 0.010000001.
LegacyEvidence compare_legacy_trade(const LegacyFacts& recorded, const LegacyFacts& reported);

// Inserts or updates the evidence of one earlier-history trade for one reporting account; a
// by_sync mark, once set, stays.
Status record_legacy_evidence(sql::Db& db, std::int64_t trade_id, std::int64_t account_id, const LegacyEvidence& evidence,
                              std::int64_t seen_ms, bool by_sync);

}  // namespace corvane::accounts
