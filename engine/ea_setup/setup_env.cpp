#include "engine/ea_setup/setup_env.hpp"

#include <ctime>
#include <cstdlib>
#include <thread>

#include "platform/admin/admin_script.hpp"

namespace corvane::ea_setup {

std::string local_date_key() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

SetupEnv system_setup_env() {
    SetupEnv env;
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') env.home = h;
    if (const char* w = std::getenv("WINEPREFIX"); w != nullptr && *w != '\0') env.wine_prefix = w;
    if (const char* d = std::getenv("CORVANE_EA_DIR"); d != nullptr && *d != '\0') env.carried_ea_dir = d;
#ifdef CORVANE_EA_DIR_DEFAULT
    if (!env.carried_ea_dir) env.carried_ea_dir = CORVANE_EA_DIR_DEFAULT;
#endif
    env.today = local_date_key;
    env.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    env.admin = admin::default_admin_runner();
    return env;
}

std::mutex& setup_run_lock() {
    static std::mutex m;
    return m;
}

}  // namespace corvane::ea_setup
