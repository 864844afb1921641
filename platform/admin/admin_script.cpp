#include "platform/admin/admin_script.hpp"

#include <string>

#include "platform/process/process.hpp"

namespace corvane::admin {
namespace {

class OsascriptRunner final : public AdminScriptRunner {
public:
    Result<int> run_applescript(std::string_view script) override {
        return process::run(process::Command{"osascript", {"-e", std::string(script)}, {}});
    }
};

class UnavailableRunner final : public AdminScriptRunner {
public:
    Result<int> run_applescript(std::string_view) override {
        return fail_code(std::string(kAdminUnavailable), "administrator steps are not available on this system");
    }
};

}  // namespace

std::shared_ptr<AdminScriptRunner> default_admin_runner() {
#ifdef __APPLE__
    return std::make_shared<OsascriptRunner>();
#else
    (void)sizeof(OsascriptRunner);
    return std::make_shared<UnavailableRunner>();
#endif
}

}  // namespace corvane::admin
