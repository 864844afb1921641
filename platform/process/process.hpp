#pragma once
// Child processes started with an argument list (never through a shell): a program found on PATH
// or given by path, extra environment variables, output discarded or kept.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::process {

struct Command {
    // A name without "/" is looked up on PATH; anything else is used as the path.
    std::string program;
    // The arguments after the program's own name.
    std::vector<std::string> args;
    // Set in the child's environment (replacing an inherited value of the same name).
    std::vector<std::pair<std::string, std::string>> env;
};

// Starts the command with standard input, output and error on /dev/null. Returns the child's id,
// or the system's error text when it cannot be started.
Result<pid_t> start(const Command& command);

// Starts the command and waits for it. Returns the exit status (128 + signal when a signal ended
// it), or the system's error text when it cannot be started.
Result<int> run(const Command& command);

// Waits for a started child at most timeout; at the deadline kills it and reaps it. True when the
// child ended by itself in time.
bool wait_or_kill(pid_t child, std::chrono::milliseconds timeout);

// Leaves a started child to itself: a thread reaps it when it ends, so no zombie stays behind.
void detach(pid_t child);

// The first regular, executable file named name in the folders of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// A run with pipes: the child starts from an argument vector (never a shell) in its own process
// group, in the given folder, with the environment plus `env`; `input` is written to its standard
// input (then closed) while its standard output and error are read. At the deadline, or when stop
// is requested, the whole group is killed, the child reaped and reading stops, so no process of the
// group outlives the run. A child that closes its input early only ends the writing.
struct PipedCommand {
    std::string program;  // a path; used as it stands (no PATH search)
    std::vector<std::string> args;
    std::filesystem::path cwd;  // empty: the caller's
    std::vector<std::pair<std::string, std::string>> env;
};
enum class PipedEnd { Exited, TimedOut, Stopped };
struct PipedRun {
    PipedEnd end = PipedEnd::Exited;
    int exit_status = -1;  // 128 + signal when a signal ended it
    std::string out;
    std::string err;
    pid_t pid = 0;
};
// Fails with the system's error text when the child cannot be started or the wait fails.
Result<PipedRun> run_piped(const PipedCommand& command, std::string_view input,
                           std::chrono::steady_clock::time_point deadline, const std::stop_token& stop = {});

// Asks the application of that name to quit through the system's scripting (macOS); nothing on
// systems without one. The outcome is not reported.
void ask_app_to_quit(std::string_view app_name);

}  // namespace corvane::process
