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

// Value readers beyond the ones of core/json (json_as_i64, json_as_u32, json_as_bool, ...), with the
// same wording; the error is the bare reason.
// Any finite number ("invalid value: floating point `inf`, expected f64" otherwise).
Result<double> read_f64(const Json& value);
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

    // A required argument of any JSON type (a record that may come as an object or an array), for
    // the reader that knows its shape.
    Result<const Json*> value(std::string_view key) const { return lookup(key, true); }

    // The refusal for key with a reason, as every reader above builds it.
    Error invalid(std::string_view key, std::string_view reason) const;

    // The value under key for a reader of its own (any JSON type): nullptr when an optional key is
    // not given (missing or null); a missing required key and a byte payload are refused.
    Result<const Json*> value(std::string_view key, bool required) const { return lookup(key, required); }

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
