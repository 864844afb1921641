#include "agents/market/setting_paths.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/backtest_model/strategy_config.hpp"
#include "agents/records/strat_refs.hpp"
#include "core/text/text.hpp"

namespace corvane::market {
namespace {

std::optional<Json> member(const Json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    return *it;
}

// Decimal digits with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> read_index(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (v > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

}  // namespace

std::string_view resolution_how_word(ResolutionHow how) {
    switch (how) {
    case ResolutionHow::Regenerated: return "regenerated";
    case ResolutionHow::Edited: return "edited";
    case ResolutionHow::Defaults: return "defaults";
    }
    return "defaults";
}

std::optional<Json> setting_path_value(const Json& config, std::string_view path) {
    if (path == "dates" || path == "session") {
        const bool dates = path == "dates";
        auto a = member(config, dates ? "from" : "session_from");
        auto b = member(config, dates ? "to" : "session_to");
        return Json::array({a.value_or(Json()), b.value_or(Json())});
    }
    const Json* cur = &config;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = path.find('.', start);
        std::string_view seg = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        std::string_view key = seg;
        std::optional<std::uint64_t> index;
        if (auto open = seg.find('['); open != std::string_view::npos) {
            if (seg.back() != ']') return std::nullopt;
            key = seg.substr(0, open);
            index = read_index(seg.substr(open + 1, seg.size() - open - 2));
            if (!index) return std::nullopt;
        }
        if (!cur->is_object()) return std::nullopt;
        auto it = cur->find(std::string(key));
        if (it == cur->end()) return std::nullopt;
        cur = &*it;
        if (index) {
            if (!cur->is_array() || *index >= cur->size()) return std::nullopt;
            cur = &(*cur)[static_cast<std::size_t>(*index)];
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return *cur;
}

std::string settings_fingerprint_text(const Json& config, const std::vector<std::string>& paths) {
    Json pairs = Json::array();
    for (const auto& p : paths) pairs.push_back(Json::array({p, setting_path_value(config, p).value_or(Json())}));
    return to_json(pairs, JsonTextOptions{-1, kBareExponentFloat});
}

std::string settings_fingerprint(const Json& config, const std::vector<std::string>& paths) {
    return records::hex_lower_32(records::sha256(settings_fingerprint_text(config, paths))).substr(0, 32);
}

Resolution resolution_new(std::string question_id, std::string question, std::string_view answer,
                          ResolutionHow how, std::vector<std::string> paths, const Json& config) {
    Resolution r;
    r.question_id = std::move(question_id);
    r.question = std::move(question);
    r.answer = std::string(text::trim(answer));
    r.how = how;
    r.fingerprint = settings_fingerprint(config, paths);
    r.paths = std::move(paths);
    return r;
}

std::optional<Json> setting_path_value(const backtest_model::StrategyConfig& config, std::string_view path) {
    return setting_path_value(backtest_model::strategy_config_to_value(config), path);
}

std::string settings_fingerprint(const backtest_model::StrategyConfig& config, const std::vector<std::string>& paths) {
    return settings_fingerprint(backtest_model::strategy_config_to_value(config), paths);
}

Resolution resolution_new(std::string question_id, std::string question, std::string_view answer,
                          ResolutionHow how, std::vector<std::string> paths,
                          const backtest_model::StrategyConfig& config) {
    return resolution_new(std::move(question_id), std::move(question), answer, how, std::move(paths),
                          backtest_model::strategy_config_to_value(config));
}

}  // namespace corvane::market
