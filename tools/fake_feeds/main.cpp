// fake_feeds: the loopback news feeds for tests and demonstrations.
//   fake_feeds [--port-file FILE] [--slow-ms N]
// Serves the fixture feeds (see fake_feeds.hpp) on 127.0.0.1 and a free port, writes the port to
// the port file, prints each request target on standard output, and runs until SIGINT or SIGTERM.
#include <signal.h>

#include <fstream>
#include <iostream>

#include "core/time/clock.hpp"
#include "tools/fake_feeds/fake_feeds.hpp"

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string port_file;
    long slow_ms = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--port-file") port_file = argv[i + 1];
        else if (a == "--slow-ms") slow_ms = std::atol(argv[i + 1]);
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

    corvane::fakes::FakeFeeds feeds(corvane::now_ms());
    if (slow_ms >= 0) feeds.set_slow_delay(std::chrono::milliseconds(slow_ms));
    if (!port_file.empty()) {
        const std::string tmp = port_file + ".tmp";
        std::ofstream(tmp) << feeds.port() << "\n";
        std::rename(tmp.c_str(), port_file.c_str());
    }
    int sig = 0;
    sigwait(&set, &sig);
    feeds.stop();
    for (const auto& t : feeds.targets()) std::cout << t << "\n";
    return 0;
}
