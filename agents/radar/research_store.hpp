#pragma once
// The research store's provider-data removal: when the stock-data key is removed or refused, every
// row bought from the provider goes in one transaction while the trader's own work stays; with the
// key-status record, the research-changed counter the phone inbox watches, and the note on the
// setups whose monitoring was switched off.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::radar {

inline constexpr std::string_view kMonitoringStoppedKey = "radar.research.stopped";
inline constexpr std::string_view kResearchGenKey = "inbox.research_gen";
inline constexpr std::string_view kMonitoringStoppedReason =
    "Monitoring was switched off when your Tiingo data was removed (the key was removed or Tiingo refused it). Your "
    "setups, decisions, notes and thesis links are kept; switch monitoring on again once Settings → Research data has "
    "a working key.";

struct MonitoringStopped {
    std::int64_t at_ms = 0;
    std::string reason;
    std::vector<std::int64_t> setup_ids;  // oldest first, no repeats
    bool operator==(const MonitoringStopped&) const = default;
};
Result<MonitoringStopped> read_monitoring_stopped(std::string_view json);
std::string write_monitoring_stopped(const MonitoringStopped& m);

// "ok", "invalid" or "unknown", with the time it was checked.
Status set_research_key_status(records::SharedDb& db, std::string_view status, std::int64_t checked_ms);
// Increments the research-changed counter (text that does not read as a number counts as 0) and
// returns the new value; runs under the caller's lock.
Result<std::int64_t> bump_research_gen(sql::Db& db);
// Removes the provider's data in one transaction: nothing is half done on failure. Destructive by
// design; its callers confirm with the trader first.
Status remove_research_provider_data(records::SharedDb& db, std::int64_t now_ms);

}  // namespace corvane::radar
