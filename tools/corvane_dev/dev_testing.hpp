#pragma once
// For the tests of corvane-dev: runs the program in-process on the given words and standard input.
#include <sstream>
#include <string>
#include <vector>

#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {

struct Run {
    int status;
    std::string out, err;
};

inline Run run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    Dev dev{in, out, err};
    int status = dev_main(dev, args);
    return {status, out.str(), err.str()};
}

}  // namespace corvane::dev
