#pragma once
// Price alerts: the alert vocabulary (sixteen kinds), the `price_alerts` and `price_alert_fires`
// tables, the checks that turn a trader's input into a storable alert, and every read and write of
// the two tables.
//
// Operations that take the shared connection lock it for their own statements; the ones that take
// an `sql::Db&` run on a connection the caller already holds.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sql_text.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::price_alerts {

// One `price_alerts` row.
struct AlertRow {
    std::string id;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::string symbol;
    std::string kind;
    std::optional<double> level;
    std::string timeframe;
    std::string ma_type;
    std::optional<std::int64_t> period;
    std::string note;
    bool every_time = false;
    std::int64_t cooldown_min = 60;
    std::optional<std::int64_t> expires_at;
    std::string status = "active";
    std::string source = "app";
    std::optional<double> last_price;
    std::optional<std::int64_t> last_bar;
    std::optional<std::int64_t> last_fired_at;
    std::int64_t fired_count = 0;
};

// One `price_alert_fires` row.
struct AlertFire {
    std::int64_t id = 0;
    std::string alert_id;
    std::int64_t at = 0;
    std::string symbol;
    std::string title;
    std::string body;
    std::optional<double> price;
};

// What a caller asks to store; missing keys take their empty values.
struct NewAlert {
    std::optional<std::string> id;  // a non-blank id changes that alert
    std::string symbol;
    std::string kind;
    std::optional<double> level;
    std::string timeframe;
    std::string ma_type;
    std::optional<std::int64_t> period;
    std::string note;
    bool every_time = false;
    std::int64_t cooldown_min = 0;
    std::optional<std::int64_t> expires_at;
};
// Reads the `alert` argument: every key optional, unknown keys ignored.
Result<NewAlert> new_alert_from_value(const Json& value);

struct CheckedAlert {
    std::optional<std::string> id;
    std::string symbol, kind, timeframe, ma_type, note;
    std::optional<double> level;
    std::optional<std::int64_t> period;
    bool every_time = false;
    std::int64_t cooldown_min = 60;
    std::optional<std::int64_t> expires_at;
};

inline constexpr std::size_t kMaxLiveAlerts = 100;
inline constexpr std::int64_t kKeptFires = 500;

// The trimmed, upper-cased symbol: 1-24 characters of digits, ASCII letters and # & - . _.
std::optional<std::string> check_alert_symbol(std::string_view text);
bool is_bar_kind(std::string_view kind);
bool is_alert_kind(std::string_view kind);
Result<CheckedAlert> check_new_alert(const NewAlert& alert, std::int64_t now);

// Checks, inserts or updates, reads the row back. `price`: the current bid for a price kind.
Result<AlertRow> store_alert(records::SharedDb& db, const NewAlert& alert, std::optional<double> price,
                             std::string_view source, std::int64_t now);

Result<std::optional<AlertRow>> alert_by_id(sql::Db& db, std::string_view id);
// Active first, then paused, triggered and the rest; newest first within each. Empty on an error.
std::vector<AlertRow> list_alerts(records::SharedDb& db);
std::vector<AlertRow> list_active_alerts(records::SharedDb& db, std::int64_t now);
Result<std::int64_t> count_live_alerts(sql::Db& db);
Status set_alert_paused(records::SharedDb& db, std::string_view id, bool paused, std::int64_t now);
bool delete_alert(records::SharedDb& db, std::string_view id);
std::int64_t expire_alerts(records::SharedDb& db, std::int64_t now);
// In one transaction: the status update (only of an active alert), the fire row and the trim to
// the newest 500 fires; true only once committed.
bool record_alert_fire(records::SharedDb& db, const AlertRow& alert, std::string_view title, std::string_view body,
                       std::int64_t at, double price);
std::vector<AlertFire> list_alert_fires(records::SharedDb& db, std::int64_t limit);
void clear_alert_fires(records::SharedDb& db);

// Runs one statement of constant SQL with exactly one parameter, bound to the value; the number of
// rows changed. SQL with another parameter count fails before anything runs.
Result<std::int64_t> sql_execute_text(sql::Db& db, const sql::SqlText& sql, std::string_view value);

// The alert as the commands answer it: the row's 19 keys and `condition`.
std::string alert_view_json(const AlertRow& row);
std::string alert_fire_json(const AlertFire& fire);

// Tests only: restarts the counter behind new alert ids.
void reset_alert_id_counter_for_tests();

}  // namespace corvane::price_alerts
