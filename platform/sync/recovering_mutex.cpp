#include "platform/sync/recovering_mutex.hpp"

#include <limits>

#include "core/log/log.hpp"
#include "core/time/clock.hpp"

namespace corvane::sync {
namespace {

std::mutex g_mutex;
std::vector<RecoveredLock> g_locks;  // guarded by g_mutex

// "corvane_desktop_lib::settings::Settings" -> "Settings"; every name inside a template keeps only
// its last part too.
std::string short_type(std::string_view full) {
    std::string out;
    std::string word;
    for (std::size_t i = 0; i < full.size(); ++i) {
        char c = full[i];
        if (c == ':' && i + 1 < full.size() && full[i + 1] == ':') {
            word.clear();
            ++i;
        } else if (c == '<' || c == '>' || c == ',' || c == ' ') {
            out += word;
            word.clear();
            out.push_back(c);
        } else {
            word.push_back(c);
        }
    }
    out += word;
    return out;
}

}  // namespace

void lock_recovering(const void* lock, std::string_view type_name, const std::source_location& where) {
    std::string type = short_type(type_name);
    std::string place = std::string(where.file_name()) + ":" + std::to_string(where.line());
    {
        std::lock_guard g(g_mutex);
        for (auto& e : g_locks) {
            if (e.lock == lock) {
                if (e.count < std::numeric_limits<std::uint32_t>::max()) ++e.count;
                return;
            }
        }
        g_locks.push_back(RecoveredLock{lock, type, place, now_ms(), 1});
    }
    LOG_WARN("corvane_desktop_lib::state",
             "recovered a lock that a panic left poisoned: {} at {}; its data is used as the failed task left it", type,
             place);
}

std::vector<RecoveredLock> recovered_locks() {
    std::lock_guard g(g_mutex);
    return g_locks;
}

}  // namespace corvane::sync
