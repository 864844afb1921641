#pragma once
#include <span>
#include <string_view>

namespace corvane::shell {

// One file of the web UI built into the binary.
struct Asset {
    std::string_view path;  // "/index.html"
    std::string_view media_type;
    std::string_view bytes;
};

// Defined in the generated table linked into the application.
std::span<const Asset> ui_assets();

}  // namespace corvane::shell
