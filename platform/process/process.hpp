#pragma once
// Child processes started with an argument list (never through a shell): a program found on PATH
// or given by path, extra environment variables, output discarded or kept.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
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

// Asks the application of that name to quit through the system's scripting (macOS); nothing on
// systems without one. The outcome is not reported.
void ask_app_to_quit(std::string_view app_name);

}  // namespace corvane::process
