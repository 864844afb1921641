// corvane-sim-ea --url <bridge base URL> --key <bridge key> [--login N] [--server NAME]
//                [--platform MT4|MT5] [--chart SYMBOL] [--poll-ms N] [--scenario FILE]
// The scenario file (JSON, read again whenever it changes) holds the switches of tools/sim_ea/scenario.hpp.
//
// Connects to a running bridge as the simulated Expert Advisor and serves its commands until
// stopped (Ctrl-C), printing each executed command's wire line on its own line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/sim_ea/http_link.hpp"
#include "tools/sim_ea/sim_ea_terminal.hpp"

namespace {

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

int usage(const char* why) {
    std::fprintf(stderr,
                 "corvane-sim-ea: %s\nusage: corvane-sim-ea --url <bridge base URL> --key <bridge key> [--login N] "
                 "[--server NAME] [--platform MT4|MT5] [--chart SYMBOL] [--poll-ms N] [--scenario FILE]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane::sim_ea;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string url, key, poll_ms = "1000", scenario_path;
    LinkConfig config;
    bool have_key = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--url") ok = value(url);
        else if (a == "--key") ok = have_key = value(key);
        else if (a == "--login") ok = value(config.login);
        else if (a == "--server") ok = value(config.server);
        else if (a == "--platform") ok = value(config.platform);
        else if (a == "--chart") ok = value(config.chart);
        else if (a == "--poll-ms") ok = value(poll_ms);
        else if (a == "--scenario") ok = value(scenario_path);
        else if (a == "--help" || a == "-h") return usage("serves the bridge's commands as a simulated Expert Advisor");
        else return usage(("unknown option " + a).c_str());
        if (!ok) return usage(("missing value for " + a).c_str());
    }
    if (url.empty()) return usage("--url is required");
    if (!have_key) return usage("--key is required");
    auto base = parse_base_url(url);
    if (!base) return usage("--url must look like http://127.0.0.1:PORT");
    char* end = nullptr;
    long interval = std::strtol(poll_ms.c_str(), &end, 10);
    if (end == poll_ms.c_str() || *end != '\0' || interval < 10 || interval > 60000)
        return usage("--poll-ms must be a whole number from 10 to 60000");
    config.base = *base;
    config.api_key = key;

    SimTerminal terminal;
    Account account = terminal.account();
    account.login = config.login;
    account.server = config.server;
    account.platform = config.platform == "MT4" ? "MT4" : "MT5";
    terminal.set_account(account);

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    EaLink link(config);
    ServeHooks hooks;
    hooks.poll_interval = std::chrono::milliseconds(interval);
    std::optional<ScenarioFile> scenario;
    if (!scenario_path.empty()) scenario.emplace(scenario_path);
    hooks.execute = [&](const std::string& line) {
        if (scenario) {
            std::string problem;
            terminal.set_scenario(scenario->current(&problem));
            if (!problem.empty()) std::fprintf(stderr, "corvane-sim-ea: scenario not read: %s\n", problem.c_str());
        }
        Response r = terminal.handle(line);
        return Execution{std::move(r.replies), r.delay_ms, r.disconnect};
    };
    hooks.on_command = [](const std::string& wire) { std::printf("%s\n", wire.c_str()); };
    hooks.on_connected = [&] { std::fprintf(stderr, "corvane-sim-ea: connected\n"); };
    std::string last_note;
    hooks.on_note = [&](const std::string& note) {
        if (note != last_note) std::fprintf(stderr, "corvane-sim-ea: %s\n", note.c_str());
        last_note = note;
    };
    std::fprintf(stderr, "corvane-sim-ea: serving %s as account %s\n", url.c_str(), config.login.c_str());
    serve_link(link, hooks, g_stop);
    return 0;
}
