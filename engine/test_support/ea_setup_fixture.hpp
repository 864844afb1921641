#pragma once
// A MetaTrader set-up rooted in a temporary folder: a home with Wine prefixes, a bin folder first on
// PATH with a fake `pgrep` (a kind runs while a flag file of its executable's name exists) and a
// fake `wine64` (records its arguments and environment; taskkill removes the flag), the carried
// programs as small stand-in files, a hosts file, a fixed date, recorded waits and a fake
// administrator runner.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ea_setup/setup_env.hpp"
#include "engine/test_support/temp_dir.hpp"
#include "platform/admin/admin_script.hpp"

namespace corvane::ea_setup::testing {

namespace fs = std::filesystem;

inline void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
}

inline void put_script(const fs::path& p, std::string_view text) {
    put(p, text);
    fs::permissions(p, fs::perms::owner_all);
}

// Records the scripts it is given; answers a fixed outcome and may run a side effect first.
class FakeAdminRunner final : public admin::AdminScriptRunner {
public:
    Result<int> run_applescript(std::string_view script) override {
        scripts.emplace_back(script);
        if (effect) effect(script);
        return outcome;
    }
    std::vector<std::string> scripts;
    Result<int> outcome = 0;
    std::function<void(std::string_view)> effect;
};

class SetupFixture {
public:
    SetupFixture() {
        root = tmp.path();
        home = root / "home";
        bin = root / "bin";
        flags = root / "flags";
        fs::create_directories(home);
        fs::create_directories(flags);
        put_script(bin / "pgrep", "#!/bin/sh\nif [ -e '" + flags.string() + "'/\"$2\" ]; then exit 0; fi\nexit 1\n");
        put_script(bin / "wine64",
                   "#!/bin/sh\n{ printf '%s\\n' \"WINEPREFIX=$WINEPREFIX WINEDEBUG=$WINEDEBUG\"; for a in \"$@\"; do "
                   "printf 'arg:%s\\n' \"$a\"; done; echo end; } >> '" +
                       flags.string() + "/wine.log'\nif [ \"$2\" = /IM ]; then rm -f '" + flags.string() +
                       "'/\"$3\"; fi\n");
        const char* old = std::getenv("PATH");
        old_path = old ? old : "";
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

        put(root / "ea/Gantrel.ex4", "EX-stand-in-4");
        put(root / "ea/Gantrel.ex5", "EX5stand-in-5");
        put(root / "hosts", "127.0.0.1 localhost\n");

        env.home = home;
        env.applications = root / "Applications";
        env.hosts_file = root / "hosts";
        env.carried_ea_dir = root / "ea";
        env.today = [] { return std::string("20261217"); };
        env.sleep = [this](std::chrono::milliseconds ms) { sleeps.push_back(ms); };
        runner = std::make_shared<FakeAdminRunner>();
        env.admin = runner;
    }
    ~SetupFixture() { setenv("PATH", old_path.c_str(), 1); }
    SetupFixture(const SetupFixture&) = delete;
    SetupFixture& operator=(const SetupFixture&) = delete;

    // A data folder under a user of the MT5 (or MT4) application bundle's prefix.
    fs::path user_terminal(std::string_view id, bool mt5) {
        fs::path d = prefix(mt5) / "drive_c/users/trader/AppData/Roaming/MetaQuotes/Terminal" / std::string(id);
        fs::create_directories(d / (mt5 ? "MQL5/Experts" : "MQL4/Experts"));
        return d;
    }
    fs::path prefix(bool mt5) const {
        return home / "Library/Application Support" /
               (mt5 ? "net.metaquotes.wine.metatrader5" : "net.metaquotes.wine.metatrader4");
    }

    void set_running(std::string_view exe, bool on) {
        if (on)
            put(flags / std::string(exe), "");
        else
            fs::remove(flags / std::string(exe));
    }
    bool running(std::string_view exe) const { return fs::exists(flags / std::string(exe)); }

    // The fake wine's record, once it holds `runs` complete runs (bounded wait for the started
    // child, which nobody waits for).
    std::string wine_log(int runs = 1) const {
        for (int i = 0; i < 2000; ++i) {
            std::string log = slurp(flags / "wine.log");
            std::size_t n = 0;
            for (auto at = log.find("end\n"); at != std::string::npos; at = log.find("end\n", at + 1)) ++n;
            if (n >= static_cast<std::size_t>(runs)) return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return slurp(flags / "wine.log");
    }

    engine::TempDir tmp;
    fs::path root, home, bin, flags;
    std::string old_path;
    SetupEnv env;
    std::vector<std::chrono::milliseconds> sleeps;
    std::shared_ptr<FakeAdminRunner> runner;
};

}  // namespace corvane::ea_setup::testing
