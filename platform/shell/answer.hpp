#pragma once
// Answers whose object keys keep a declared order. Json objects write their keys in byte order, so
// a handler that must answer keys in another order writes the JSON text itself (JsonWriter) and
// wraps it with json_text_answer; whoever sends the answer writes it with answer_text.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"

namespace corvane::shell {

inline constexpr std::uint8_t kJsonTextSubtype = 0x4a;

// text must be one complete JSON value.
inline Json json_text_answer(const std::string& text) {
    return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kJsonTextSubtype);
}

inline bool is_json_text_answer(const Json& value) {
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kJsonTextSubtype;
}

// The answer as JSON text: the handler's own text, or the compact form of the value.
inline std::string answer_text(const Json& value) {
    if (is_json_text_answer(value)) {
        const auto& b = value.get_binary();
        return std::string(b.begin(), b.end());
    }
    return to_json(value);
}

}  // namespace corvane::shell
