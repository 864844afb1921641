#include "app/entry/options.hpp"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "app/entry/config.hpp"

namespace corvane::app {
namespace {

Result<std::uint16_t> port_value(std::string_view name, std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 65535) {
        return fail(fmt::format("{} needs a port number from 0 to 65535, not \"{}\"", name, text));
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

Result<LaunchOptions> parse_launch_options(const std::vector<std::string>& args) {
    LaunchOptions o;
    o.args = args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string_view name) -> Result<std::string> {
            std::string prefix = std::string(name) + "=";
            if (a.starts_with(prefix)) return a.substr(prefix.size());
            if (i + 1 >= args.size()) return fail(fmt::format("{} needs a value", name));
            return args[++i];
        };
        auto is = [&](std::string_view name) { return a == name || a.starts_with(std::string(name) + "="); };
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--minimized") {
            o.minimized = true;
        } else if (is("--data-dir")) {
            auto v = value("--data-dir");
            if (!v) return std::unexpected(v.error());
            if (v->empty()) return fail("--data-dir needs a folder");
            o.data_dir = std::filesystem::path(*v);
        } else if (is("--gateway-port")) {
            auto v = value("--gateway-port");
            if (!v) return std::unexpected(v.error());
            auto p = port_value("--gateway-port", *v);
            if (!p) return std::unexpected(p.error());
            o.gateway_port = *p;
        } else if (is("--bridge-port")) {
            auto v = value("--bridge-port");
            if (!v) return std::unexpected(v.error());
            auto p = port_value("--bridge-port", *v);
            if (!p) return std::unexpected(p.error());
            o.bridge_port = *p;
        } else {
            return fail(fmt::format("unknown option \"{}\"", a));
        }
    }
    return o;
}

bool launched_minimized(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--minimized") return true;
    }
    return false;
}

Result<std::filesystem::path> resolve_data_dir(const LaunchOptions& options) {
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? std::string(v) : std::string();
    };
    std::filesystem::path dir;
    if (options.data_dir) {
        dir = *options.data_dir;
    } else if (auto d = env("CORVANE_DATA_DIR"); !d.empty()) {
        dir = d;
    } else if (auto x = env("XDG_DATA_HOME"); !x.empty() && std::filesystem::path(x).is_absolute()) {
        dir = std::filesystem::path(x) / kBundleId;
    } else if (auto h = env("HOME"); !h.empty()) {
        dir = std::filesystem::path(h) / ".local" / "share" / kBundleId;
    } else {
        return fail("the data folder cannot be found: HOME is not set");
    }
    std::error_code ec;
    auto abs = std::filesystem::absolute(dir, ec);
    if (ec) return fail(fmt::format("the data folder {} cannot be resolved: {}", dir.string(), ec.message()));
    abs = abs.lexically_normal();
    if (!abs.has_filename() && abs.has_parent_path() && abs != abs.root_path()) abs = abs.parent_path();
    return abs;
}

}  // namespace corvane::app
