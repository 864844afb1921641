#include "tools/corvane_dev/dev.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

namespace corvane::dev {
namespace {

struct Area {
    std::string_view name;
    std::string_view summary;
    int (*run)(Dev&, Args);
};

constexpr Area kAreas[] = {
#define CORVANE_DEV_AREA(name, summary) {#name, summary, &area_##name},
#include "tools/corvane_dev/areas.def"
#undef CORVANE_DEV_AREA
};

void print_areas(std::ostream& os) {
    os << "usage: corvane-dev <area> <command> [arguments]\n\nareas:\n";
    for (const auto& a : kAreas) os << fmt::format("  {:<12}{}\n", a.name, a.summary);
    os << "\n`corvane-dev <area> help` lists an area's commands.\n";
}

void print_commands(std::ostream& os, std::string_view area, std::span<const Command> commands) {
    os << fmt::format("usage: corvane-dev {} <command> [arguments]\n\ncommands:\n", area);
    for (const auto& c : commands) os << fmt::format("  corvane-dev {} {}\n", area, c.usage);
}

}  // namespace

int run_commands(Dev& dev, std::string_view area, std::span<const Command> commands, Args args) {
    if (!args.empty() && (args[0] == "help" || args[0] == "--help" || args[0] == "-h")) {
        print_commands(dev.out, area, commands);
        return kOk;
    }
    if (!args.empty()) {
        for (const auto& c : commands)
            if (c.name == args[0]) return c.run(dev, args.subspan(1));
        dev.err << fmt::format("corvane-dev {}: unknown command `{}`\n", area, args[0]);
    }
    print_commands(dev.err, area, commands);
    return kUsage;
}

int usage(Dev& dev, std::string_view area, const Command& command) {
    dev.err << fmt::format("usage: corvane-dev {} {}\n", area, command.usage);
    return kUsage;
}

Result<std::string> read_input(Dev& dev, const std::string& path) {
    if (path == "-") return std::string(std::istreambuf_iterator<char>(dev.in), {});
    std::ifstream f(path, std::ios::binary);
    if (!f) return fail(fmt::format("could not read {}", path));
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad()) return fail(fmt::format("could not read {}", path));
    return s.str();
}

int refuse(Dev& dev, std::string_view sentence) {
    dev.err << sentence << '\n';
    return kRefused;
}

int dev_main(Dev& dev, Args args) {
    if (args.empty()) {
        print_areas(dev.err);
        return kUsage;
    }
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        print_areas(dev.out);
        return kOk;
    }
    for (const auto& a : kAreas)
        if (a.name == args[0]) return a.run(dev, args.subspan(1));
    dev.err << fmt::format("corvane-dev: unknown area `{}`\n", args[0]);
    print_areas(dev.err);
    return kUsage;
}

}  // namespace corvane::dev
