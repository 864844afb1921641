#pragma once
// The frame of corvane-dev, the one developer program: `corvane-dev <area> <command> [args]`.
// Each area is one file (area_<name>.cpp) and one line in areas.def; inside an area, a table of
// commands is dispatched by `run_commands`. Everything reads and writes through `Dev`, so the
// program runs in-process in tests.
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::dev {

// Exit statuses: done; refused (the input did not read, the check failed); wrong usage.
inline constexpr int kOk = 0;
inline constexpr int kRefused = 1;
inline constexpr int kUsage = 2;

struct Dev {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// The words after the area's (or command's) own name.
using Args = std::span<const std::string>;

struct Command {
    std::string_view name;
    std::string_view usage;  // the arguments, as help shows them: "read [FILE...]"
    int (*run)(Dev&, Args);
};

// Runs the command named by args[0] from the table; help, an unknown or a missing name print the
// area's commands (status 0 for "help", kUsage otherwise).
int run_commands(Dev& dev, std::string_view area, std::span<const Command> commands, Args args);

// Prints the usage of one command of an area to the error stream; returns kUsage.
int usage(Dev& dev, std::string_view area, const Command& command);

// The whole text of a file, or of standard input for "-".
Result<std::string> read_input(Dev& dev, const std::string& path);

// Prints a refusal (one line on the error stream); returns kRefused.
int refuse(Dev& dev, std::string_view sentence);

// The program: `args` are the words after "corvane-dev".
int dev_main(Dev& dev, Args args);

#define CORVANE_DEV_AREA(name, summary) int area_##name(Dev& dev, Args args);
#include "tools/corvane_dev/areas.def"
#undef CORVANE_DEV_AREA

}  // namespace corvane::dev
