#pragma once
// Tests only: writes settings.json as the settings file writer does (folder created, temporary file
// then rename), for command tests.
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/result/result.hpp"
#include "core/settings/settings.hpp"

namespace corvane::commands {

inline Status test_save_settings(const settings::Settings& s, const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(fmt::format("{} (os error {})", ec.message(), ec.value()));
    auto tmp = dir / "settings.json.tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << settings::settings_file_text(s);
        if (!out) return fail("could not write settings.json.tmp (os error 5)");
    }
    std::filesystem::rename(tmp, dir / "settings.json", ec);
    if (ec) return fail(fmt::format("{} (os error {})", ec.message(), ec.value()));
    return {};
}

}  // namespace corvane::commands
