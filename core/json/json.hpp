#pragma once
// The one JSON value type of the program and its text forms.
//
// Reading and writing text goes through this module only: the packaged writer does not produce our
// stored forms (number layout, key order, nesting limit, reader messages).
//
// Forms:
// - stored / answer form (`to_json`): compact, objects in byte order of their keys, floats in the
//   stored layout (`kStoredFloat`);
// - pretty form (`to_json_pretty`): two-space indent, ": " after keys, no trailing newline;
// - records whose fields have a declared order are written with `JsonWriter`, which appends keys in
//   the order they are written (compact or pretty, with any float layout).
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result/result.hpp"

namespace corvane {

// Objects keep their keys in byte order (std::map), which is the order every stored form uses.
using Json = nlohmann::json;

// A map by name whose JSON object may name each member once: the record readers (record_io.hpp)
// refuse a repeated name with "duplicate field `x`", where a plain std::map keeps the later value.
// Iterates and is written in ascending byte order of the names.
template <class T>
struct UniqueKeyMap : std::map<std::string, T> {
    using std::map<std::string, T>::map;
};

// ---------------------------------------------------------------------------------------------
// Reading

// Generic reader: a repeated key keeps its later value. Errors read
// "{problem} at line {line} column {column}"; nesting deeper than 128 fails "recursion limit exceeded";
// anything but white space after the value fails "trailing characters". A number without fraction
// or exponent that fits 64 bits (0..2^64-1 or -2^63..-1) is an integer, any other a float.
Result<Json> parse_json(std::string_view text);

// Record reader: like parse_json but a repeated key in any object fails "duplicate field `{key}`"
// (placed at the key's closing quote).
Result<Json> parse_json_strict(std::string_view text);
// The same; `member` receives the key of the outermost object's member where reading stopped (empty
// when the failure is outside any member), so a caller can name the argument that failed.
Result<Json> parse_json_strict(std::string_view text, std::string& member);

// A text that must be a JSON array of strings / of signed 64-bit integers.
Result<std::vector<std::string>> json_parse_string_list(std::string_view text);
Result<std::vector<std::int64_t>> json_parse_i64_list(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Typed reads of a value already parsed, with the reader's sentences:
// "invalid type: boolean `true`, expected i64", "invalid value: integer `-1`, expected u32".

// What a value is, as the sentences name it: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string json_unexpected(const Json& value);
// "invalid type: {json_unexpected(got)}, expected {expected}".
std::string json_invalid_type(const Json& got, std::string_view expected);
// "invalid value: {json_unexpected(got)}, expected {expected}".
std::string json_invalid_value(const Json& got, std::string_view expected);

Result<std::int64_t> json_as_i64(const Json& v);     // expected "i64"
Result<std::int32_t> json_as_i32(const Json& v);     // expected "i32"
Result<std::uint64_t> json_as_u64(const Json& v);    // expected "u64"
Result<std::uint32_t> json_as_u32(const Json& v);    // expected "u32"
Result<std::uint16_t> json_as_u16(const Json& v);    // expected "u16"
Result<std::uint8_t> json_as_u8(const Json& v);      // expected "u8"
Result<double> json_as_f64(const Json& v);           // expected "f64"; integers are accepted
Result<bool> json_as_bool(const Json& v);            // expected "a boolean"
Result<std::string> json_as_string(const Json& v);   // expected "a string"

// ---------------------------------------------------------------------------------------------
// Numbers

// Layout of a float's shortest round-trip digits, by the decimal exponent E of its first digit.
struct FloatForm {
    int positional_min_exp = -5;  // E below this: exponent form
    int positional_max_exp = 15;  // E above this: exponent form
    bool exponent_plus = true;    // "1e+16" rather than "1e16"
    bool whole_point_zero = true; // "5000.0" rather than "5000" (also "0.0")
};

// Stored columns and command answers: 1e15 -> "1000000000000000.0", 1e16 -> "1e+16",
// 1e-5 -> "0.00001", 1e-6 -> "1e-6", 0 -> "0.0", -0 -> "-0.0".
inline constexpr FloatForm kStoredFloat{};
// Exponent without "+": 1e16 -> "1e16", 1.5e-7 -> "1.5e-7" (positional range as stored).
inline constexpr FloatForm kBareExponentFloat{-5, 15, false, true};
// settings.json: shortest digits, ".0" after whole values, an exponent (without "+") for very large
// and very small magnitudes: 1e21 -> "1e21", 1e-7 -> "1e-7", 0.5 -> "0.5", 1.0 -> "1.0".
inline constexpr FloatForm kSettingsFloat = kBareExponentFloat;
// Never an exponent, whole values with ".0": 1e16 -> "10000000000000000.0", 1e-7 -> "0.0000001".
inline constexpr FloatForm kPositionalFloat{INT_MIN, INT_MAX, true, true};
// Never an exponent, whole values without a point: 1.0 -> "1", 1e21 -> "1000000000000000000000".
inline constexpr FloatForm kPlainFloat{INT_MIN, INT_MAX, true, false};

// One float in the given layout; NaN and infinities as "null".
std::string json_float_text(double value, const FloatForm& form = kStoredFloat);
void append_json_float(std::string& out, double value, const FloatForm& form = kStoredFloat);

// One float in the stored form used by to_json.
std::string json_number_text(double value);

// ---------------------------------------------------------------------------------------------
// Writing

struct JsonTextOptions {
    int indent = -1;  // -1: compact; n >= 0: pretty with n spaces per level
    FloatForm floats = kStoredFloat;
};

// Compact text: no spaces, keys in byte order, floats in the stored form, NaN/infinities as null.
std::string to_json(const Json& value);

// Pretty text: two-space indent, ": " after keys, no trailing newline.
std::string to_json_pretty(const Json& value);

// Any layout.
std::string to_json(const Json& value, const JsonTextOptions& options);
void append_json(std::string& out, const Json& value, const JsonTextOptions& options = {});

// A text's JSON escape form appended to out, without the quotes: \" \\ \b \t \n \f \r, other
// characters below U+0020 as \u00xx (lower-case hex); everything else (U+007F, non-ASCII, "/")
// unchanged.
void json_escape_str(std::string_view text, std::string& out);
// The text as a quoted JSON string.
std::string json_quote(std::string_view text);
// A list of texts appended as a compact JSON array.
void json_write_strings(const std::vector<std::string>& list, std::string& out);

// Streaming writer for records whose fields have a declared order: members come out in the order
// they are written. Compact by default; pretty with `indent` >= 0 (same layout as to_json_pretty).
//
//   JsonWriter w;
//   w.begin_object().key("id").value(7).key("name").value("x").end_object();
//   w.str() == R"({"id":7,"name":"x"})"
class JsonWriter {
public:
    explicit JsonWriter(int indent = -1, FloatForm floats = kStoredFloat);
    explicit JsonWriter(const JsonTextOptions& options) : JsonWriter(options.indent, options.floats) {}

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& null();
    JsonWriter& value(std::nullptr_t) { return null(); }
    JsonWriter& value(bool v);
    JsonWriter& value(int v) { return value(static_cast<long long>(v)); }
    JsonWriter& value(long v) { return value(static_cast<long long>(v)); }
    JsonWriter& value(long long v);
    JsonWriter& value(unsigned v) { return value(static_cast<unsigned long long>(v)); }
    JsonWriter& value(unsigned long v) { return value(static_cast<unsigned long long>(v)); }
    JsonWriter& value(unsigned long long v);
    JsonWriter& value(double v);  // non-finite -> null
    JsonWriter& value(std::string_view v);
    JsonWriter& value(const char* v) { return value(std::string_view(v)); }
    JsonWriter& value(const std::string& v) { return value(std::string_view(v)); }
    JsonWriter& value(const Json& v);  // a whole value, objects in byte order
    template <class T>
    JsonWriter& value(const std::optional<T>& v) {
        return v ? value(*v) : null();
    }
    JsonWriter& strings(const std::vector<std::string>& list);
    // Text that is already JSON, placed as one value as it stands.
    JsonWriter& raw(std::string_view json_text);

    // key(name).value(v)
    template <class T>
    JsonWriter& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void open(char c);
    void close(char c);

    std::string out_;
    int indent_;
    FloatForm floats_;
    // One entry per open container: whether it has a member yet.
    std::vector<bool> stack_;
    bool after_key_ = false;
};

}  // namespace corvane
