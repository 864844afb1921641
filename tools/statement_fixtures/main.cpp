// statement-fixtures goldens DIR: writes the golden statement files (see goldens.hpp).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/statement_fixtures/goldens.hpp"

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "goldens") {
        std::cerr << "usage: statement-fixtures goldens DIR\n";
        return 2;
    }
    std::filesystem::path dir(argv[2]);
    std::filesystem::create_directories(dir);
    for (const auto& g : corvane::statement_fixtures::golden_files()) {
        std::ofstream out(dir / g.name, std::ios::binary);
        out << g.bytes;
        std::cout << g.name << ": " << g.what << '\n';
    }
    return 0;
}
