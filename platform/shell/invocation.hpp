#pragma once
// What the shell hands to the application for each IPC call from a window, and how the answer
// goes back.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::shell {

// Error.code of an answer for a command name no handler serves (the gateway answers 404).
inline constexpr const char* kCommandNotFound = "COMMAND_NOT_FOUND";

struct Invocation {
    std::string label;               // window label, always from the shell's token map ("main", "companion")
    std::string command;             // command name
    Json args;                       // JSON body: an object of camelCase arguments, or null when none
    std::optional<std::string> raw;  // a raw byte payload (application/octet-stream body)
};

// Called exactly once with the command's JSON value or its error sentence.
using Reply = std::function<void(Result<Json>)>;

// The application's IPC entry: guard, dispatch, handler. May answer on another thread.
using CommandHandler = std::function<void(Invocation, Reply)>;

}  // namespace corvane::shell
