#pragma once
// Finding the command-line AI tools ("claude", "codex"): at the configured path, or on PATH and in
// the usual install folders; npm shims resolve to what they would start.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::llm {

enum class ToolKind { Claude, Codex };

struct ToolCommand {
    std::string program;            // a file path, or a bare program name resolved through PATH
    std::vector<std::string> args;  // arguments before the tool's own (a shim's script), or none

    bool operator==(const ToolCommand&) const = default;
};

// Where the lookup searches, taken from the environment by default (tests give their own).
struct ToolSearch {
    std::optional<std::string> path_env;  // PATH; none when unset
    std::optional<std::string> home;      // HOME; none when unset
    // The fixed install folders searched after PATH.
    std::vector<std::string> fixed_dirs = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
    // The folder an empty PATH entry stands for; none: the process's current folder.
    std::optional<std::string> current_dir;
    static ToolSearch from_environment();
};

// With a configured path (trimmed, not empty) only that path is resolved; otherwise the folders of
// PATH (an empty entry: the bare file name in the current folder), then the fixed folders
// (/opt/homebrew/bin, /usr/local/bin, /usr/bin), then under HOME .local/bin, .claude/local,
// .npm-global/bin, .volta/bin and each .nvm/versions/node/*/bin.
std::optional<ToolCommand> find_cli_tool(ToolKind kind, std::string_view configured_path,
                                         const ToolSearch& search = ToolSearch::from_environment());

// A found file as a command: an npm shim (".cmd"/".bat") becomes the program it starts; any other
// regular file is the program itself.
std::optional<ToolCommand> resolve_cli_tool(const std::string& path, ToolKind kind);

// The path shown for a found tool.
std::string tool_display_path(const ToolCommand& tool);

// The file a command starts: a path as it stands; the tool's own bare name (found through an
// empty PATH entry) in the search's current folder; any other bare name ("node") through PATH.
// None when a bare name is not found.
std::optional<std::string> program_to_start(const ToolCommand& tool, ToolKind kind, const ToolSearch& search);

// "claude" or "codex".
std::string_view tool_file_name(ToolKind kind);

}  // namespace corvane::llm
