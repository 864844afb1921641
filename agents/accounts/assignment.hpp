#pragma once
// Assigning earlier history (account 1) to a real account: the plan of what would move and what
// stays with its reasons, applying it as one recorded assignment, moving a recorded assignment
// back as far as nothing changed since, and dismissing the prompt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/accounts/overview.hpp"
#include "core/json/json.hpp"
#include "core/json/json_writer.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::accounts {

enum class AssignmentMode { Confirmed, Remaining };
std::string_view assignment_mode_name(AssignmentMode mode);  // "confirmed" / "remaining"
// A command argument: the name as a string, or a one-key object {"confirmed": null}.
Result<AssignmentMode> read_assignment_mode_value(const Json& value);

// The live-ticket tables whose rows follow their trades; a closed list.
enum class LiveTable { ManagedTrades, TradeRuleTrades, PretradeChecks, TradeFills, Proposals };
std::string_view live_table_name(LiveTable table);

struct SkippedTrade {
    std::int64_t trade_id = 0;
    std::int64_t ticket = 0;
    std::string symbol;
    std::int64_t close_ms = 0;
    std::string reason;
};

struct DayStay {
    std::string day;
    std::string login;
    std::string reason;
};

struct AssignmentPlan {
    std::int64_t account_id = 0;
    std::string label;
    AssignmentMode mode = AssignmentMode::Confirmed;
    std::string ext_kind;
    std::int64_t trades = 0;
    double net = 0;
    std::optional<std::int64_t> first_close_ms;
    std::optional<std::int64_t> last_close_ms;
    std::vector<SkippedTrade> skipped;
    std::vector<std::string> days_move;
    std::vector<DayStay> days_stay;
    std::int64_t live_rows = 0;
    // What an apply moves.
    std::vector<std::int64_t> trade_ids;
    std::vector<std::int64_t> day_ids;
    std::vector<std::pair<LiveTable, std::int64_t>> live;
};

// Refusals first ("no such trading account", "choose the account these trades belong to", "that
// account is archived: restore it first", "that account's platform isn't known, so its tickets
// can't be matched"), then the plan. Runs on a connection the caller holds.
Result<AssignmentPlan> plan_assignment(sql::Db& db, std::int64_t account_id, AssignmentMode mode);
void write_assignment_plan(JsonSink& w, const AssignmentPlan& plan);

// Plans again inside one transaction and moves exactly what that plan says; answers the record.
Result<LegacyMapping> apply_assignment(records::SharedDb& shared, std::int64_t account_id, AssignmentMode mode,
                                       std::int64_t now_ms);

struct RevertResult {
    std::int64_t trades = 0;
    std::int64_t days = 0;
    std::int64_t live_rows = 0;
    std::vector<std::string> kept;
};
void write_revert_result(JsonSink& w, const RevertResult& r);
Result<RevertResult> revert_assignment(records::SharedDb& shared, std::int64_t mapping_id, std::int64_t now_ms);

// Stores "1" or "0"; a failed write is answered.
Status dismiss_legacy_mapping(records::SharedDb& shared, bool dismissed);

}  // namespace corvane::accounts
