#pragma once
// Prop-firm challenges: the rule record with its presets and JSON form, the running state kept in
// the records database, the firm's clock (zone offsets and the challenge day), and the row
// operations on the `challenges` table of history.db.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"
#include "core/risk/blackout.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::risk {

enum class DailyBasis { Balance, Equity, Higher };
enum class Drawdown { Static, Trailing };
enum class ChallengeZone { NewYork, ServerTime, London, CentralEurope, EasternEurope, Utc };

std::string_view daily_basis_name(DailyBasis b);
std::string_view drawdown_name(Drawdown d);
std::string_view zone_name(ChallengeZone z);

struct ChallengeRules {
    std::string preset = "two_step";
    std::vector<double> targets_pct{10.0, 5.0};
    double daily_loss_pct = 5.0;
    DailyBasis daily_basis = DailyBasis::Higher;
    bool daily_of_day_start = false;
    double max_loss_pct = 10.0;
    Drawdown drawdown = Drawdown::Static;
    bool trail_locks_at_start = true;
    ChallengeZone zone = ChallengeZone::NewYork;
    std::uint32_t reset_hour = 17;
    std::uint32_t reset_minute = 0;
    std::uint32_t min_trading_days = 4;
    std::uint32_t max_days = 0;
    double consistency_pct = 0.0;
    bool no_news = false;
    std::uint32_t news_minutes = 2;
    bool no_weekend = false;
    std::uint32_t weekend_cutoff_hour = 16;
    double max_lots = 0.0;
    std::uint32_t max_positions = 0;
    double buffer_pct = 0.5;
    double auto_flatten_pct = 0.0;

    bool operator==(const ChallengeRules&) const = default;
};

struct ChallengePreset {
    std::string id;
    std::string name;
    std::string summary;
    ChallengeRules rules;
};

// The four presets in the order two_step, one_step, instant, custom.
const std::vector<ChallengePreset>& challenge_presets_list();
// The rules of the "two_step" preset: the value of every key a rules object leaves out.
ChallengeRules default_challenge_rules();

// First failing rule's sentence, or nothing when the rules are valid.
std::optional<std::string> validate_challenge_rules(const ChallengeRules& r);

// JSON text with the keys in record order; a target that is not finite is written null.
std::string challenge_rules_json(const ChallengeRules& r);
// Missing keys take the two_step values; a repeated key fails "duplicate field `x`".
Result<ChallengeRules> parse_challenge_rules(std::string_view text);
std::string challenge_presets_json();

struct ChallengeDay {
    std::string day;  // "%Y-%m-%d" of the firm's clock
    double start_balance = 0.0;
    double start_equity = 0.0;
    double balance = 0.0;
    bool traded = false;
    bool start_flat = false;
    bool estimated = false;

    bool operator==(const ChallengeDay&) const = default;
};

struct ChallengeState {
    std::string status = "active";  // "active", "passed", "failed" or "ended"
    std::string reason;
    std::optional<std::int64_t> ended_ms;
    std::optional<double> equity_high;
    std::vector<ChallengeDay> days;  // oldest first
    std::optional<double> balance;
    std::optional<double> equity;
    std::optional<double> open_pl;
    std::optional<std::uint32_t> positions;
    std::int64_t last_ms = 0;
    std::string flattened_day;
    std::string weekend_warned;

    bool operator==(const ChallengeState&) const = default;
};

std::string challenge_state_json(const ChallengeState& s);
Result<ChallengeState> parse_challenge_state(std::string_view text);

// The challenge tracked on one account: one row of the challenges table.
struct Challenge {
    ChallengeState state;
    std::string name;
    std::string account;
    ChallengeRules rules;
    std::int64_t id = 0;
    double start_balance = 0.0;
    std::int64_t start_ms = 0;
    std::uint32_t phase = 1;
    std::int64_t run_id = 0;
    bool active = true;
};

inline Challenge clone_challenge(const Challenge& c) { return c; }

// ---- the firm's clock ----

// Offset of the zone from UTC in minutes at the moment (pure arithmetic, no zone database).
int zone_offset_minutes(ChallengeZone zone, std::int64_t moment_ms);
// Date "%Y-%m-%d" of the challenge day that contains the moment; a day whose reset lies at 12:00
// or later is named after the date on which it ends.
std::string challenge_day_of(std::int64_t moment_ms, ChallengeZone zone, std::uint32_t reset_minutes);
// The last day record when it is the challenge day of the moment, else nothing.
std::optional<ChallengeDay> challenge_day_record(const Challenge& c, std::int64_t moment_ms);

// ---- rows of history.db ----

inline constexpr std::string_view kChallengeColumns =
    "id, run_id, phase, name, account, start_balance, start_ms, rules, state, status, reason, "
    "ended_ms, active";

// Ends the running phase, clears every active flag, inserts the new phase (run id given, else a
// new run whose id is the row's own) — all in one transaction. The caller holds the connection's
// lock. Returns the new row id.
Result<std::int64_t> challenge_start_row(sql::Db& db, const Challenge& c,
                                         std::optional<std::int64_t> run_id, std::int64_t now_ms);
Status challenge_update_row(sql::Db& db, const Challenge& c);
Result<std::optional<std::int64_t>> challenge_run_id(sql::Db& db, std::int64_t row_id);
// Saves the challenge as it is, then ends the running phase and clears the active flag, in one
// transaction, so an ended phase is never written back as active.
Status challenge_end_rows(sql::Db& db, const Challenge& c, std::int64_t now_ms);
// The newest row with active = 1, or nothing.
Result<std::optional<Challenge>> load_active_challenge_row(sql::Db& db);

struct ChallengeHistoryEntry {
    std::int64_t id = 0;
    std::int64_t run_id = 0;
    std::uint32_t phase = 1;
    std::string name;
    std::string account;
    double start_balance = 0.0;
    std::int64_t start_ms = 0;
    std::string status;
    std::string reason;
    std::optional<std::int64_t> ended_ms;
    bool active = false;
    std::optional<double> balance;
    std::uint32_t trading_days = 0;
};

// The newest rows first.
Result<std::vector<ChallengeHistoryEntry>> challenge_history(sql::Db& db, std::int64_t limit = 50);
std::string challenge_history_json(const std::vector<ChallengeHistoryEntry>& entries);

// ---- news blackouts of a challenge ----

struct NewsEvent {
    std::int64_t time_ms = 0;
    std::string currency;
    std::string title;
    std::string impact;
};

// Half-width: news_minutes minutes, at least one minute.
std::int64_t news_half_width_ms(std::uint32_t news_minutes);
// Blackouts of the "high" impact events, source "challenge", id 0.
std::vector<Blackout> challenge_news_blackouts(const std::vector<NewsEvent>& events,
                                                        std::int64_t half_width_ms);

}  // namespace corvane::risk
