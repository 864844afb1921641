#include "agents/llm/cli_tool.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace corvane::llm {
namespace {

namespace fs = std::filesystem;

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);  // links followed
}

std::string_view trim(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    auto a = s.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    auto b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}

bool is_shim_name(const fs::path& p) {
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "bat" || ext == "cmd";
}

}  // namespace

ToolSearch ToolSearch::from_environment() {
    ToolSearch s;
    if (const char* p = std::getenv("PATH")) s.path_env = p;
    if (const char* h = std::getenv("HOME")) s.home = h;
    return s;
}

std::optional<ToolCommand> resolve_cli_tool(const std::string& path, ToolKind kind) {
    fs::path p(path);
    if (is_shim_name(p)) {
        fs::path dir = p.parent_path();
        if (dir.empty()) return std::nullopt;
        if (kind == ToolKind::Codex) {
            fs::path script = dir / "node_modules/@openai/codex/bin/codex.js";
            if (!regular_file(script)) return std::nullopt;
            fs::path node = dir / "node.exe";
            return ToolCommand{regular_file(node) ? node.string() : "node", {script.string()}};
        }
        fs::path exe = dir / "node_modules/@anthropic-ai/claude-code/bin/claude.exe";
        if (!regular_file(exe)) return std::nullopt;
        return ToolCommand{exe.string(), {}};
    }
    if (!regular_file(p)) return std::nullopt;
    return ToolCommand{path, {}};
}

std::optional<ToolCommand> find_cli_tool(ToolKind kind, std::string_view configured_path, const ToolSearch& search) {
    auto configured = trim(configured_path);
    if (!configured.empty()) return resolve_cli_tool(std::string(configured), kind);
    const std::string file = kind == ToolKind::Claude ? "claude" : "codex";
    std::vector<std::string> folders;
    if (search.path_env) {
        std::string_view rest = *search.path_env;
        for (;;) {
            auto colon = rest.find(':');
            folders.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& f : search.fixed_dirs) folders.push_back(f);
    if (search.home) {
        fs::path home(*search.home);
        for (const char* f : {".local/bin", ".claude/local", ".npm-global/bin", ".volta/bin"}) folders.push_back((home / f).string());
        std::error_code ec;
        for (fs::directory_iterator it(home / ".nvm/versions/node", ec), end; !ec && it != end; it.increment(ec)) {
            folders.push_back((it->path() / "bin").string());
        }
    }
    for (const auto& folder : folders) {
        // An empty entry stands for the current folder: the bare file name.
        if (folder.empty()) {
            const fs::path here = search.current_dir ? fs::path(*search.current_dir) / file : fs::path(file);
            if (!regular_file(here)) continue;
            return ToolCommand{file, {}};
        }
        std::string candidate = (fs::path(folder) / file).string();
        if (!regular_file(candidate)) continue;
        if (auto tool = resolve_cli_tool(candidate, kind)) return tool;
    }
    return std::nullopt;
}

std::string tool_display_path(const ToolCommand& tool) { return tool.args.empty() ? tool.program : tool.args.front(); }

std::string_view tool_file_name(ToolKind kind) { return kind == ToolKind::Claude ? "claude" : "codex"; }

std::optional<std::string> program_to_start(const ToolCommand& tool, ToolKind kind, const ToolSearch& search) {
    if (tool.program.find('/') != std::string::npos) return tool.program;
    if (tool.program == tool_file_name(kind)) {
        std::error_code ec;
        const fs::path base = search.current_dir ? fs::path(*search.current_dir) : fs::current_path(ec);
        if (ec) return std::nullopt;
        return (base / tool.program).string();
    }
    const std::string_view path = search.path_env ? std::string_view(*search.path_env) : std::string_view();
    std::string_view rest = path;
    while (!path.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            const fs::path candidate = fs::path(dir) / tool.program;
            if (regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace corvane::llm
