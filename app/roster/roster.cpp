#include "app/roster/roster.hpp"

#include <bitset>
#include <mutex>
#include <string>

#include "core/log/log.hpp"

namespace corvane::app {

std::optional<std::size_t> roster_index(std::string_view name) {
    for (std::size_t i = 0; i < kRosterNames.size(); ++i)
        if (kRosterNames[i] == name) return i;
    return std::nullopt;
}

bool start_roster_task(Supervisor& supervisor, std::string_view name, TaskBody body) {
    static std::mutex mutex;
    static std::bitset<kRosterNames.size()> started;
    auto i = roster_index(name);
    if (!i) {
        LOG_ERROR("corvane_desktop_lib::supervise", "task {} is not on the roster", name);
        return false;
    }
    {
        std::lock_guard lock(mutex);
        if (started.test(*i)) return false;
        started.set(*i);
    }
    supervisor.spawn_supervised(std::string(name), kRestartBase, std::move(body));
    return true;
}

}  // namespace corvane::app
