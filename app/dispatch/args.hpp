#pragma once
// Reading a command's arguments from the JSON object the UI sends (camelCase keys), with the one
// wording every refusal uses:
//   invalid args `{key}` for command `{command}`: {reason}
// where the reason is "command {} missing required key {}", "command {} expected a value for key {}
// but the IPC call used a bytes payload", "invalid type: {what came}, expected {type}" or
// "invalid value: {what came}, expected {type}".
//
// A missing key and a null value both mean "not given" for an optional argument; members of the
// payload that no argument names are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::dispatch {

// Names of the expected types in refusals.
namespace expected {
inline constexpr std::string_view kI64 = "i64";
inline constexpr std::string_view kI32 = "i32";
inline constexpr std::string_view kU64 = "u64";
inline constexpr std::string_view kU32 = "u32";
inline constexpr std::string_view kU16 = "u16";
inline constexpr std::string_view kF64 = "f64";
inline constexpr std::string_view kBool = "a boolean";
inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kMap = "a map";
}  // namespace expected

// What came, as refusals name it: null, boolean `true`, integer `5`, floating point `5.5`,
// string "x", sequence, map.
std::string unexpected_text(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected_type);
std::string invalid_value(const Json& value, std::string_view expected_type);

// Single-value readers for use inside record readers too; the error is the bare reason.
// Integers: only integral JSON numbers (5.0 and 5e0 are floating point) within the type's range.
Result<std::int64_t> read_i64(const Json& value);
Result<std::int32_t> read_i32(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<std::uint16_t> read_u16(const Json& value);
// Any finite number.
Result<double> read_f64(const Json& value);
Result<bool> read_bool(const Json& value);
Result<std::string> read_string(const Json& value);
Result<std::vector<std::string>> read_string_list(const Json& value);
Result<std::vector<std::uint32_t>> read_u32_list(const Json& value);

class Args {
public:
    // payload: the JSON body (an object, or anything else, which then holds no keys); raw: the call
    // carried a byte payload instead of JSON.
    Args(std::string_view command, const Json& payload, bool raw) : command_(command), payload_(payload), raw_(raw) {}

    std::string_view command() const { return command_; }

    Result<std::int64_t> i64(std::string_view key) const;
    Result<std::optional<std::int64_t>> opt_i64(std::string_view key) const;
    Result<std::uint32_t> u32(std::string_view key) const;
    Result<std::optional<std::uint32_t>> opt_u32(std::string_view key) const;
    Result<double> f64(std::string_view key) const;
    Result<std::optional<double>> opt_f64(std::string_view key) const;
    Result<bool> flag(std::string_view key) const;
    Result<std::optional<bool>> opt_flag(std::string_view key) const;
    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> opt_text(std::string_view key) const;
    Result<std::vector<std::string>> text_list(std::string_view key) const;

    // A record argument, for the record's own reader: the JSON object under the key. A value of
    // another type is refused naming record_type (for example "struct DeskSettings").
    Result<const Json*> record(std::string_view key, std::string_view record_type) const;

    // The refusal for key with a reason, as every reader above builds it.
    Error invalid(std::string_view key, std::string_view reason) const;

private:
    // The value under key: nullptr when it is not given (missing, or null when optional). Fails on a
    // raw payload and on a missing required key.
    Result<const Json*> lookup(std::string_view key, bool required) const;
    template <class T, class Read>
    Result<T> required(std::string_view key, Read read) const;
    template <class T, class Read>
    Result<std::optional<T>> optional(std::string_view key, Read read) const;

    std::string_view command_;
    const Json& payload_;
    bool raw_;
};

}  // namespace corvane::dispatch
