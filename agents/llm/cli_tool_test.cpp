#include "agents/llm/cli_tool.hpp"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace corvane::llm {
namespace {

namespace fs = std::filesystem;

class CliTool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-cli-XXXXXX";
        root = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path touch(const fs::path& rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "#!/bin/sh\n";
        return root / rel;
    }
    fs::path root;
};

TEST_F(CliTool, SearchOrderAndConfiguredPath) {
    touch("b/claude");
    touch("home/.local/bin/codex");
    fs::create_directories(root / "a/claude");  // a folder is not the tool
    ToolSearch s;
    s.path_env = (root / "a").string() + ":" + (root / "b").string();
    s.home = (root / "home").string();
    EXPECT_EQ(find_cli_tool(ToolKind::Claude, "", s), (ToolCommand{(root / "b/claude").string(), {}}));
    EXPECT_EQ(find_cli_tool(ToolKind::Codex, "", s), (ToolCommand{(root / "home/.local/bin/codex").string(), {}}));
    // A configured path is the only place looked at, even when nothing is there.
    EXPECT_EQ(find_cli_tool(ToolKind::Claude, "  " + (root / "nothing").string() + " ", s), std::nullopt);
    EXPECT_EQ(find_cli_tool(ToolKind::Claude, (root / "home/.local/bin/codex").string(), s),
              (ToolCommand{(root / "home/.local/bin/codex").string(), {}}));
    // PATH unset: the fixed folders in their order; HOME unset: no home folders.
    touch("opt/claude");
    touch("usr/claude");
    ToolSearch fixed{std::nullopt, std::nullopt, {(root / "opt").string(), (root / "usr").string()}, std::nullopt};
    EXPECT_EQ(find_cli_tool(ToolKind::Claude, "", fixed), (ToolCommand{(root / "opt/claude").string(), {}}));
    EXPECT_EQ(find_cli_tool(ToolKind::Codex, "", fixed), std::nullopt);
    // Two Node versions: the one the folder listing gives first.
    touch("home/.nvm/versions/node/v20.1.0/bin/claude");
    ToolSearch nvm{std::nullopt, (root / "home").string(), {}, std::nullopt};
    auto from_nvm = find_cli_tool(ToolKind::Claude, "", nvm);
    ASSERT_TRUE(from_nvm.has_value());
    EXPECT_TRUE(from_nvm->program.ends_with("/bin/claude"));
}

TEST_F(CliTool, NpmShims) {
    auto shim = touch("npm/codex.CMD");
    EXPECT_EQ(resolve_cli_tool(shim.string(), ToolKind::Codex), std::nullopt);
    auto script = touch("npm/node_modules/@openai/codex/bin/codex.js");
    EXPECT_EQ(resolve_cli_tool(shim.string(), ToolKind::Codex), (ToolCommand{"node", {script.string()}}));
    auto node = touch("npm/node.exe");
    EXPECT_EQ(resolve_cli_tool(shim.string(), ToolKind::Codex), (ToolCommand{node.string(), {script.string()}}));
    auto claude_shim = touch("npm/claude.bat");
    auto exe = touch("npm/node_modules/@anthropic-ai/claude-code/bin/claude.exe");
    EXPECT_EQ(resolve_cli_tool(claude_shim.string(), ToolKind::Claude), (ToolCommand{exe.string(), {}}));
    EXPECT_EQ(tool_display_path(ToolCommand{"node", {script.string()}}), script.string());
}

}  // namespace
}  // namespace corvane::llm
