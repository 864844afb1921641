#pragma once
// The one JSON value type of the program and its text forms.
//
// Reading and writing text goes through this module only: the packaged writer does not produce our
// stored forms (number layout, key order, nesting limit, reader messages).
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result/result.hpp"

namespace corvane {

// Objects keep their keys in byte order (std::map), which is the order every stored form uses.
using Json = nlohmann::json;

// Generic reader: a repeated key keeps its later value. Errors read
// "{problem} at line {line} column {column}"; nesting deeper than 128 fails "recursion limit exceeded".
Result<Json> parse_json(std::string_view text);

// Record reader: like parse_json but a repeated key in any object fails "duplicate field `{key}`".
Result<Json> parse_json_strict(std::string_view text);

// Compact text: no spaces, keys in byte order, floats shortest round-trip with ".0" on whole
// values, 1e16 and beyond as "1e+16", below 1e-5 as "1e-6"; NaN and infinities as null.
std::string to_json(const Json& value);

// Pretty text: two-space indent, ": " after keys, no trailing newline.
std::string to_json_pretty(const Json& value);

// One float in the stored form used by to_json.
std::string json_number_text(double value);

}  // namespace corvane
