#pragma once
// Setting paths into a strategy configuration and the fingerprint of the values at a list of them:
// a recorded answer names the settings it governs, and its fingerprint tells later whether they
// changed. They work on the configuration's JSON object form (field names as keys); the overloads
// taking a configuration record read its value form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::backtest_model {
struct StrategyConfig;
}

namespace corvane::market {

enum class ResolutionHow { Regenerated, Edited, Defaults };
std::string_view resolution_how_word(ResolutionHow how);  // "regenerated", "edited", "defaults"

struct Resolution {
    std::string question_id;
    std::string question;
    std::string answer;  // trimmed
    ResolutionHow how = ResolutionHow::Defaults;
    std::vector<std::string> paths;
    std::string fingerprint;  // 32 lower-case hex characters
};

// "dates" ([from, to]), "session" ([session_from, session_to]), or key[.key[index]]...; nothing
// when the path doesn't resolve.
std::optional<Json> setting_path_value(const Json& config, std::string_view path);
// The first 16 bytes of SHA-256 over the compact [[path, value-or-null], ...] text, as hex.
std::string settings_fingerprint(const Json& config, const std::vector<std::string>& paths);
// The text the fingerprint is taken of.
std::string settings_fingerprint_text(const Json& config, const std::vector<std::string>& paths);
Resolution resolution_new(std::string question_id, std::string question, std::string_view answer,
                          ResolutionHow how, std::vector<std::string> paths, const Json& config);

std::optional<Json> setting_path_value(const backtest_model::StrategyConfig& config, std::string_view path);
std::string settings_fingerprint(const backtest_model::StrategyConfig& config, const std::vector<std::string>& paths);
Resolution resolution_new(std::string question_id, std::string question, std::string_view answer,
                          ResolutionHow how, std::vector<std::string> paths,
                          const backtest_model::StrategyConfig& config);

}  // namespace corvane::market
