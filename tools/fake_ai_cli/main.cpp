// A stand-in for the command-line AI tools in tests. Linked or copied as "claude" or "codex" into a
// test's folder, it follows scenario.json beside it and records each run into run-N/ there:
// args (NUL-separated), cwd, env (DISABLE_PROMPT_CACHING or "<absent>"), stdin, files/ (a copy of
// the work folder's files), pid, pgid and grandchild (the pid of a spawned sleeper).
//
// scenario.json: {"runs":[{...}, ...]} (the last entry repeats) or one run object:
//   stdout, stderr (texts), exit (number), sleep_ms, write_answer (text written to the path after
//   "-o"), spawn_grandchild (bool), read_stdin (bool, default true), reject_option ("--max-turns":
//   exit 1 with "error: unknown option '--max-turns'" when the option is given), version.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"

namespace fs = std::filesystem;
using corvane::Json;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string text_of(const Json& run, const char* key) {
    auto it = run.find(key);
    return it != run.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const fs::path self = fs::absolute(argv[0]);
    const fs::path dir = self.parent_path();
    std::vector<std::string> args(argv + 1, argv + argc);

    Json scenario = Json::object();
    if (auto parsed = corvane::parse_json(slurp(dir / "scenario.json"))) scenario = *parsed;
    if (std::find(args.begin(), args.end(), "--version") != args.end()) {
        std::cout << text_of(scenario, "version") << "\n";
        return 0;
    }
    int n = 0;
    {
        const std::string count = slurp(dir / "count");
        if (!count.empty()) n = std::stoi(count);
        put(dir / "count", std::to_string(n + 1));
    }
    Json run = scenario;
    if (auto runs = scenario.find("runs"); runs != scenario.end() && runs->is_array() && !runs->empty()) {
        run = (*runs)[std::min<std::size_t>(static_cast<std::size_t>(n), runs->size() - 1)];
    }

    const fs::path rec = dir / ("run-" + std::to_string(n + 1));
    fs::create_directories(rec / "files");
    std::string joined;
    for (const auto& a : args) {
        joined += a;
        joined.push_back('\0');
    }
    put(rec / "args", joined);
    put(rec / "cwd", fs::current_path().string());
    const char* cache = std::getenv("DISABLE_PROMPT_CACHING");
    put(rec / "env", cache != nullptr ? cache : "<absent>");
    put(rec / "pid", std::to_string(::getpid()));
    put(rec / "pgid", std::to_string(::getpgrp()));
    for (const auto& e : fs::directory_iterator(fs::current_path())) {
        if (e.is_regular_file()) fs::copy_file(e.path(), rec / "files" / e.path().filename());
    }

    const bool read_stdin = !run.contains("read_stdin") || run["read_stdin"] != false;
    if (read_stdin) {
        std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        put(rec / "stdin", input);
    } else {
        ::close(0);
    }

    if (run.contains("spawn_grandchild") && run["spawn_grandchild"] == true) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::this_thread::sleep_for(std::chrono::seconds(30));
            _exit(0);
        }
        put(rec / "grandchild", std::to_string(child));
    }
    const std::string reject = text_of(run, "reject_option");
    if (!reject.empty() && std::find(args.begin(), args.end(), reject) != args.end()) {
        std::cerr << "error: unknown option '" << reject << "'\n";
        return 1;
    }
    if (auto it = run.find("sleep_ms"); it != run.end() && it->is_number_integer()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(it->get<long long>()));
    }
    if (run.contains("write_answer")) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-o") put(args[i + 1], text_of(run, "write_answer"));
        }
    }
    std::cout << text_of(run, "stdout") << std::flush;
    std::cerr << text_of(run, "stderr") << std::flush;
    if (auto it = run.find("exit"); it != run.end() && it->is_number_integer()) return it->get<int>();
    return 0;
}
