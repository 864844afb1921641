// fake_llm_server: the loopback model service for tests and demonstrations.
//   fake_llm_server [--script FILE] [--port-file FILE] [--log FILE]
// Serves the scripted replies (see fake_llm_server.hpp) on 127.0.0.1 and a free port, writes the
// port to the port file, appends one JSON line per request to the log, and runs until SIGINT or
// SIGTERM.
#include <signal.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/fake_llm_server/fake_llm_server.hpp"

namespace {

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string script, port_file, log_file;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--script") script = argv[i + 1];
        else if (a == "--port-file") port_file = argv[i + 1];
        else if (a == "--log") log_file = argv[i + 1];
        else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    corvane::fakes::FakeLlmServer server;
    if (!script.empty()) {
        auto parsed = corvane::parse_json(slurp(script));
        if (!parsed) {
            std::cerr << "script: " << parsed.error().message << "\n";
            return 2;
        }
        if (auto loaded = server.load_script(*parsed); !loaded) {
            std::cerr << "script: " << loaded.error().message << "\n";
            return 2;
        }
    }
    std::mutex log_mutex;
    if (!log_file.empty()) {
        server.on_request([&](const corvane::fakes::SeenRequest& r) {
            corvane::Json line{{"method", r.method}, {"path", r.path}, {"headers", r.headers}, {"body", r.body}};
            std::lock_guard lock(log_mutex);
            std::ofstream(log_file, std::ios::app) << corvane::to_json(line) << "\n";
        });
    }
    if (!port_file.empty()) {
        const std::string tmp = port_file + ".tmp";
        std::ofstream(tmp) << server.port();
        std::rename(tmp.c_str(), port_file.c_str());
    }
    std::cout << server.port() << std::endl;
    int sig = 0;
    sigwait(&set, &sig);
    server.stop();
    return 0;
}
