#pragma once
// The fixed list of IPC command names: which subsystem holds each handler and whether the handler
// blocks the IPC thread or runs as a task on the asynchronous runtime.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::dispatch {

enum class CommandKind : std::uint8_t {
    Blocking,      // runs on the IPC thread, in arrival order
    Async,         // runs as a task on the asynchronous runtime; answers when it ends
    InDispatcher,  // blocking, with its body kept beside the dispatcher
};

struct CommandInfo {
    std::string_view name;
    std::uint8_t subsystem;
    CommandKind kind;
};

inline constexpr std::size_t kCommandCount = 569;
inline constexpr std::size_t kShortestCommandName = 8;
inline constexpr std::size_t kLongestCommandName = 37;

// All names, ordered by length and then by bytes.
std::span<const CommandInfo> command_table();

// Position of the name in command_table() (exact, case-sensitive, whole string), or -1.
int find_command(std::string_view name) noexcept;

}  // namespace corvane::dispatch
