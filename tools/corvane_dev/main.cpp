// corvane-dev: the developer program (see dev.hpp).
#include <iostream>
#include <string>
#include <vector>

#include "tools/corvane_dev/dev.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    corvane::dev::Dev dev{std::cin, std::cout, std::cerr};
    int status = corvane::dev::dev_main(dev, args);
    std::cout.flush();
    return status;
}
