#pragma once
// The command-line provider paths: the Claude and Codex tools run once per request in a private
// work folder, with a fixed argument list, the prompt on standard input and the request's time
// limit; their output becomes the answer.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/llm/request.hpp"

namespace corvane::llm {

// ---- the work folder ----

// A new folder "corvane-{pid}-{epoch ms}-{counter}" inside root, made exclusively with mode 0700
// (the next counter when the name is taken); the system's error text otherwise. The root itself
// must exist.
Result<std::filesystem::path> make_run_folder(const std::filesystem::path& root);
// "att-{position}.{ext}": pdf, jpg, webp, png, gif by exact media type; bin for any other.
std::string attachment_file_name(std::string_view media_type, std::size_t position);
// Writes a new file (never an existing one, never through a link), mode 0600.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

// ---- pieces of the runs ----

struct ToolOutput {
    std::string out;
    std::string err;
    bool success = false;
};

// A command to start: program, arguments, work folder, extra environment.
struct ToolRun {
    std::string program;
    std::vector<std::string> args;
    std::filesystem::path cwd;
    std::vector<std::pair<std::string, std::string>> env;
};

// Starts the run with pipes, writes input, reads both outputs within the request's limit.
// RequestFailed "could not start: {}" (display name); TimedOut at the limit (the group killed).
LlmResult<ToolOutput> run_tool(const ToolRun& run, std::string_view input, std::chrono::nanoseconds timeout,
                               std::string_view display_name, const LlmEnv& env);

// The text trimmed, then its last n characters.
std::string tail_chars(std::string_view text, std::size_t n);

// "\n\n(Web budget: about {} searches. ...)" when web is on with a budget; "" otherwise.
std::string web_budget_note(const LlmRequest& request);

struct ClaudeInput {
    std::string plain;
    std::optional<std::string> block_line;
    bool no_cache = false;
};
ClaudeInput claude_input(std::string_view prompt, std::string_view suffix, bool tools_present);

struct ClaudeCommandOptions {
    bool stream = false;
    bool no_cache = false;
    bool allow_max_turns = true;
};
ToolRun claude_cli_command(const ToolCommand& tool, const std::filesystem::path& folder,
                           const std::filesystem::path& system_file, std::string_view tools, std::string_view model,
                           std::string_view effort, const LlmRequest& request, ClaudeCommandOptions options);

// The last line of the output that is a JSON object with "type" "result" (trimmed).
std::optional<std::string_view> find_result_line(std::string_view out);
LlmResult<LlmAnswer> parse_claude_result(std::string_view text, bool success, std::string_view err);

// The run's output shows the tool does not know "--max-turns".
bool cli_refused_max_turns(std::string_view out, std::string_view err);

// The Codex token count: the last line of the output (else of the error output) that is a whole
// number once its commas are removed.
std::optional<std::uint64_t> codex_token_count(std::string_view out, std::string_view err);

// ---- the paths ----

LlmResult<LlmAnswer> run_claude_cli(const ToolCommand& tool, std::string_view model, std::string_view effort,
                                    const LlmRequest& request, const LlmEnv& env);
LlmResult<LlmAnswer> run_codex_cli(const ToolCommand& tool, std::string_view model, const LlmRequest& request,
                                   const LlmEnv& env);

}  // namespace corvane::llm
