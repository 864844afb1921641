#include "app/dispatch/args.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane::dispatch {
namespace {

// Text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
    return out;
}

template <class T>
Result<T> read_integer(const Json& v, std::string_view name) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail(invalid_value(v, name));
        return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (n < 0) return fail(invalid_value(v, name));
            if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return fail(invalid_value(v, name));
        } else {
            if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return fail(invalid_value(v, name));
        }
        return static_cast<T>(n);
    }
    return fail(invalid_type(v, name));
}

}  // namespace

std::string unexpected_text(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float: {
            double d = v.get<double>();
            if (std::isnan(d)) return "floating point `NaN`";
            if (std::isinf(d)) return d > 0 ? "floating point `inf`" : "floating point `-inf`";
            return fmt::format("floating point `{}`", json_number_text(d));
        }
        case Json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
        case Json::value_t::binary: return "byte array";
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
    }
    return "null";
}

std::string invalid_type(const Json& v, std::string_view expected_type) {
    return fmt::format("invalid type: {}, expected {}", unexpected_text(v), expected_type);
}

std::string invalid_value(const Json& v, std::string_view expected_type) {
    return fmt::format("invalid value: {}, expected {}", unexpected_text(v), expected_type);
}

Result<std::int64_t> read_i64(const Json& v) { return read_integer<std::int64_t>(v, expected::kI64); }
Result<std::int32_t> read_i32(const Json& v) { return read_integer<std::int32_t>(v, expected::kI32); }
Result<std::uint64_t> read_u64(const Json& v) { return read_integer<std::uint64_t>(v, expected::kU64); }
Result<std::uint32_t> read_u32(const Json& v) { return read_integer<std::uint32_t>(v, expected::kU32); }
Result<std::uint16_t> read_u16(const Json& v) { return read_integer<std::uint16_t>(v, expected::kU16); }

Result<double> read_f64(const Json& v) {
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        // A number beyond the float range must not reach a setting: it would be written as null.
        if (!std::isfinite(d)) return fail(invalid_value(v, expected::kF64));
        return d;
    }
    return fail(invalid_type(v, expected::kF64));
}

Result<bool> read_bool(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return fail(invalid_type(v, expected::kBool));
}

Result<std::string> read_string(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return fail(invalid_type(v, expected::kString));
}

Result<std::vector<std::string>> read_string_list(const Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, expected::kSequence));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        auto s = read_string(e);
        if (!s) return std::unexpected(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

Result<std::vector<std::uint32_t>> read_u32_list(const Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, expected::kSequence));
    std::vector<std::uint32_t> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        auto n = read_u32(e);
        if (!n) return std::unexpected(n.error());
        out.push_back(*n);
    }
    return out;
}

Error Args::invalid(std::string_view key, std::string_view reason) const {
    return Error{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason), {}};
}

Result<const Json*> Args::lookup(std::string_view key, bool required) const {
    if (raw_) {
        return std::unexpected(invalid(
            key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
    }
    const Json* found = nullptr;
    if (payload_.is_object()) {
        auto it = payload_.find(key);
        if (it != payload_.end()) found = &*it;
    }
    if (found == nullptr) {
        if (required) return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
        return nullptr;
    }
    if (!required && found->is_null()) return nullptr;
    return found;
}

template <class T, class Read>
Result<T> Args::required(std::string_view key, Read read) const {
    auto v = lookup(key, true);
    if (!v) return std::unexpected(v.error());
    auto r = read(**v);
    if (!r) return std::unexpected(invalid(key, r.error().message));
    return std::move(*r);
}

template <class T, class Read>
Result<std::optional<T>> Args::optional(std::string_view key, Read read) const {
    auto v = lookup(key, false);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr) return std::optional<T>{};
    auto r = read(**v);
    if (!r) return std::unexpected(invalid(key, r.error().message));
    return std::optional<T>{std::move(*r)};
}

Result<std::int64_t> Args::i64(std::string_view key) const { return required<std::int64_t>(key, read_i64); }
Result<std::optional<std::int64_t>> Args::opt_i64(std::string_view key) const {
    return optional<std::int64_t>(key, read_i64);
}
Result<std::uint32_t> Args::u32(std::string_view key) const { return required<std::uint32_t>(key, read_u32); }
Result<std::optional<std::uint32_t>> Args::opt_u32(std::string_view key) const {
    return optional<std::uint32_t>(key, read_u32);
}
Result<double> Args::f64(std::string_view key) const { return required<double>(key, read_f64); }
Result<std::optional<double>> Args::opt_f64(std::string_view key) const { return optional<double>(key, read_f64); }
Result<bool> Args::flag(std::string_view key) const { return required<bool>(key, read_bool); }
Result<std::optional<bool>> Args::opt_flag(std::string_view key) const { return optional<bool>(key, read_bool); }
Result<std::string> Args::text(std::string_view key) const { return required<std::string>(key, read_string); }
Result<std::optional<std::string>> Args::opt_text(std::string_view key) const {
    return optional<std::string>(key, read_string);
}
Result<std::vector<std::string>> Args::text_list(std::string_view key) const {
    return required<std::vector<std::string>>(key, read_string_list);
}

Result<const Json*> Args::record(std::string_view key, std::string_view record_type) const {
    auto v = lookup(key, true);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_object()) return std::unexpected(invalid(key, invalid_type(**v, record_type)));
    return *v;
}

}  // namespace corvane::dispatch
