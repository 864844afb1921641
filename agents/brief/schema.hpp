#pragma once
// Strict JSON schemas for model answers: every object lists all of its properties as required and
// forbids any other, so an answer either has exactly the asked fields or fails to parse. Objects
// are ordered maps, so keys (and "required" lists built here) come out in byte order. Ranges live
// only in descriptions; the application clamps values after parsing.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::brief {

// {"type":"string","description":d}
Json schema_string_prop(std::string_view description);
// {"type":"string","enum":[values in the given order]}
Json schema_enum_prop(const std::array<std::string_view, 3>& values);
// {"type":"integer","description":d}
Json schema_integer_prop(std::string_view description);
// {"type":"number","description":d}
Json schema_number_prop(std::string_view description);
// {"type":"object","additionalProperties":false,"required":[names, sorted],"properties":p}.
// Anything but an object is a programming error and stops the program.
Json schema_object(Json properties);
// A JSON array of the texts, in order.
Json json_text_array(const std::vector<std::string>& texts);

// The morning brief's answer schema (the same value on every call).
const Json& brief_schema();
// The hybrid brief's outlook schema; `key_events` only when asked for.
Json hybrid_brief_schema(bool with_key_events);
// The news classification answer schema ("required" lists keep their given order).
const Json& news_analysis_schema();

}  // namespace corvane::brief
