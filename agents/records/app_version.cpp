#include "agents/records/app_version.hpp"

#include <mutex>

namespace corvane::records {
namespace {

std::mutex g_mutex;
std::string g_version;
bool g_set = false;

}  // namespace

void set_app_version(std::string_view version) {
    std::lock_guard lock(g_mutex);
    if (g_set) return;
    g_version.assign(version);
    g_set = true;
}

std::string app_version() {
    std::lock_guard lock(g_mutex);
    return g_version;
}

}  // namespace corvane::records
