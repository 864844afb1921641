#pragma once
// Steps that need the administrator's approval (the hosts entry, the port relay). On macOS they run
// as an AppleScript "do shell script ... with administrator privileges", which shows the system's
// password prompt. Other systems have no such step: their runner answers that it is not available.
#include <memory>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::admin {

// Error code of the answer "not available on this system".
inline constexpr std::string_view kAdminUnavailable = "ADMIN_UNAVAILABLE";

class AdminScriptRunner {
public:
    virtual ~AdminScriptRunner() = default;
    // Runs "osascript" with the arguments "-e" and script and waits for it (password prompt
    // included). Answers its exit status, or the system's error text when it cannot be started
    // (code kAdminUnavailable when this system has no administrator scripts at all).
    virtual Result<int> run_applescript(std::string_view script) = 0;
};

// The runner of this system: osascript on macOS, "not available" elsewhere.
std::shared_ptr<AdminScriptRunner> default_admin_runner();

}  // namespace corvane::admin
