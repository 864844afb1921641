#include "platform/notify/desktop_notify.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::notify {

bool desktop_session_available() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void show_desktop_notification(std::string_view title, std::string_view body, bool urgent) {
    if (!desktop_session_available()) return;
    std::string t(title), b(body), u = urgent ? "--urgency=critical" : "--urgency=normal";
    std::string tool = "notify-send";
    std::vector<char*> argv{tool.data(), u.data(), t.data(), b.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "notify-send", nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace corvane::notify
