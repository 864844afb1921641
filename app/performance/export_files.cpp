#include "app/performance/export_files.hpp"

#include <array>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"
#include "platform/paths/paths.hpp"

namespace corvane::performance_app {

ExportDay export_day(std::int64_t now_ms) {
    return ExportDay{format_local(now_ms, "%Y-%m-%d"), format_local(now_ms, "%-d %b %Y")};
}

Result<ExportOptions> read_export_options(const Json& value) {
    ExportOptions out;
    auto member = [&out](std::string_view key, const Json& v) -> Status {
        if (key == "title") {
            CORVANE_TRY(s, json_as_string(v));
            out.title = std::move(*s);
        } else if (key == "show_money" || key == "show_account") {
            CORVANE_TRY(b, json_as_bool(v));
            (key == "show_money" ? out.show_money : out.show_account) = *b;
        }
        return {};
    };
    static constexpr std::array<std::string_view, 3> kKeys = {"title", "show_money", "show_account"};
    if (value.is_object()) {
        for (const auto& [k, v] : value.items())
            if (auto s = member(k, v); !s) return std::unexpected(s.error());
    } else if (value.is_array()) {
        if (value.size() > kKeys.size())
            return fail(fmt::format("invalid length {}, expected struct ReportOptions with 3 elements", value.size()));
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto s = member(kKeys[i], value[i]); !s) return std::unexpected(s.error());
    } else {
        return fail(json_invalid_type(value, "struct ReportOptions"));
    }
    return out;
}

Result<ExportOptions> options_arg(const dispatch::Args& args) {
    CORVANE_TRY(value, args.value("options"));
    auto options = read_export_options(**value);
    if (!options) return std::unexpected(args.invalid("options", options.error().message));
    return options;
}

std::string export_title(std::string_view title) { return text::truncate_chars(text::trim(title), 120); }

Result<std::filesystem::path> export_folder(const std::filesystem::path& data_dir) {
    return paths::export_folder(data_dir);
}

Status write_export_file(const std::filesystem::path& path, std::string_view contents) {
    auto written = paths::replace_file(path, contents);
    if (!written) return fail(fmt::format("could not write {}: {}", path.string(), written.error().message));
    return {};
}

}  // namespace corvane::performance_app
