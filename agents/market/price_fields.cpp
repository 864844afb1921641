#include "agents/market/price_fields.hpp"

#include <algorithm>

#include "core/text/text.hpp"

namespace corvane::market {

void split_csv_views(std::string_view line, char separator, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = line.find(separator, start);
        std::string_view piece = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        piece = text::trim(piece);
        while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
        out.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

std::vector<std::string> split_csv_fields(std::string_view line, char separator) {
    std::vector<std::string_view> views;
    split_csv_views(line, separator, views);
    return {views.begin(), views.end()};
}

std::optional<std::size_t> find_csv_column(std::span<const std::string> header, std::span<const std::string_view> names,
                                           std::span<const std::string_view> excluded) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        std::string norm;
        for (char c : text::to_lower_ascii(header[i]))
            if (c != '<' && c != '>' && c != ' ' && c != '_') norm.push_back(c);
        bool named = std::any_of(names.begin(), names.end(), [&](std::string_view n) { return norm.starts_with(n); });
        if (!named) continue;
        bool bad = std::any_of(excluded.begin(), excluded.end(),
                               [&](std::string_view x) { return norm.find(x) != std::string::npos; });
        if (!bad) return i;
    }
    return std::nullopt;
}

}  // namespace corvane::market
