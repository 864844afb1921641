#include "engine/ea_setup/wine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/ea_setup/discovery.hpp"
#include "platform/process/process.hpp"

namespace corvane::ea_setup {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string_view exe_name(Platform p) { return p == Platform::MT5 ? "terminal64.exe" : "terminal.exe"; }

std::string_view trim(std::string_view s) {
    auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && sp(s.front())) s.remove_prefix(1);
    while (!s.empty() && sp(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<fs::path> wine_in(const fs::path& bundle) {
    const fs::path bin = bundle / "Contents/SharedSupport/wine/bin";
    if (is_file(bin / "wine64")) return bin / "wine64";
    if (is_file(bin / "wine")) return bin / "wine";
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> wine_environment(const fs::path& prefix) {
    return {{"WINEPREFIX", prefix.string()}, {"WINEDEBUG", "-all"}};
}

}  // namespace

std::optional<WinePrefixPath> wine_prefix_of(const fs::path& path) {
    // Paths are UTF-8 here; read_text_file's decoder is not needed for a byte search.
    const std::string text = path.string();
    auto at = text.find("/drive_c/");
    if (at == std::string::npos) return std::nullopt;
    std::string rest = text.substr(at + 9);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return WinePrefixPath{text.substr(0, at), "C:\\" + rest};
}

std::optional<std::string> to_windows_path(const fs::path& prefix, const fs::path& path) {
    const fs::path base = (prefix / "drive_c").lexically_normal();
    const fs::path full = path.lexically_normal();
    auto b = base.begin(), f = full.begin();
    for (; b != base.end(); ++b, ++f) {
        if (b->empty()) continue;  // a trailing "/" of the base
        if (f == full.end() || *f != *b) return std::nullopt;
    }
    std::string out = "C:\\";
    bool first = true;
    for (; f != full.end(); ++f) {
        if (f->empty()) continue;
        if (*f == "..") return std::nullopt;
        if (!first) out += '\\';
        out += f->string();
        first = false;
    }
    return out;
}

std::optional<WineEnv> find_terminal_wine(const SetupEnv& env, const fs::path& data_dir) {
    auto prefix = wine_prefix_of(data_dir);
    if (!prefix) return std::nullopt;
    const Platform p = data_folder_platform(data_dir).value_or(Platform::MT4);
    std::vector<fs::path> bundles = {env.applications / (p == Platform::MT5 ? "MetaTrader 5.app" : "MetaTrader 4.app")};
    std::error_code ec;
    for (fs::directory_iterator it(env.applications, ec), end; !ec && it != end; it.increment(ec)) {
        std::string lower = it->path().string();
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("metatrader") != std::string::npos) bundles.push_back(it->path());
    }
    for (const auto& b : bundles)
        if (auto w = wine_in(b)) return WineEnv{*w, prefix->prefix};
    // Wine installed on this system.
    for (const char* name : {"wine64", "wine"})
        if (auto w = process::find_on_path(name)) return WineEnv{*w, prefix->prefix};
    return std::nullopt;
}

Status stop_terminal(const SetupEnv& env, const fs::path& data_dir) {
    const Platform p = data_folder_platform(data_dir).value_or(Platform::MT4);
    if (auto wine = find_terminal_wine(env, data_dir)) {
        const fs::path taskkill = wine->prefix / "drive_c/windows/system32/taskkill.exe";
        if (is_file(taskkill)) {
            if (auto win = to_windows_path(wine->prefix, taskkill)) {
                auto child = process::start(process::Command{
                    wine->wine.string(), {*win, "/IM", std::string(exe_name(p))}, wine_environment(wine->prefix)});
                if (child) process::wait_or_kill(*child, std::chrono::seconds(20));
            }
        }
        process::ask_app_to_quit(p == Platform::MT5 ? "MetaTrader 5" : "MetaTrader 4");
    }
    for (int i = 0; i < 60; ++i) {
        if (!platform_running(p)) return {};
        if (env.sleep) env.sleep(std::chrono::milliseconds(500));
    }
    return fail("MetaTrader did not close; close it yourself and press Connect again");
}

Status start_terminal(const SetupEnv& env, const fs::path& data_dir, bool mt5, const std::optional<fs::path>& config) {
    const auto prefix = wine_prefix_of(data_dir);
    std::optional<fs::path> install;
    if (auto origin = read_text_file(data_dir / "origin.txt")) {
        std::string_view text = trim(*origin);
        if (!text.empty()) {
            if (text.size() > 2 && text[1] == ':' && prefix) {
                std::string rest(text.substr(3));
                std::replace(rest.begin(), rest.end(), '\\', '/');
                install = fs::path(prefix->prefix) / "drive_c" / rest;
            } else {
                install = fs::path(std::string(text));
            }
        }
    }
    const std::string exe(exe_name(data_folder_platform(data_dir).value_or(Platform::MT4)));
    fs::path program;
    if (install && is_file(*install / exe))
        program = *install / exe;
    else if (is_file(data_dir / exe))
        program = data_dir / exe;
    else
        return fail(fmt::format("{} was not found next to this MetaTrader's data", mt5 ? "terminal64.exe" : "terminal.exe"));

    auto wine = find_terminal_wine(env, data_dir);
    if (!wine) return fail(fmt::format("MetaTrader's Wine was not found (is {} in /Applications?)",
                                       mt5 ? "MetaTrader 5" : "MetaTrader 4"));
    auto win_exe = to_windows_path(wine->prefix, program);
    if (!win_exe) return fail("terminal is outside the Wine prefix");
    std::vector<std::string> args = {*win_exe};
    if (config) {
        auto win_config = to_windows_path(wine->prefix, *config);
        if (!win_config) return fail("config is outside the Wine prefix");
        args.push_back(mt5 ? "/config:" + *win_config : *win_config);
    }
    auto child = process::start(process::Command{wine->wine.string(), std::move(args), wine_environment(wine->prefix)});
    if (!child) return std::unexpected(child.error());
    process::detach(*child);
    return {};
}

}  // namespace corvane::ea_setup
