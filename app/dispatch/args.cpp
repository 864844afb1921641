#include "app/dispatch/args.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane::dispatch {
Result<double> read_f64(const Json& v) {
    auto d = json_as_f64(v);
    // A number beyond the float range must not reach a setting: it would be written as null.
    if (d && !std::isfinite(*d)) {
        return fail(fmt::format("invalid value: floating point `{}`, expected f64",
                                std::isnan(*d) ? "NaN" : (*d > 0 ? "inf" : "-inf")));
    }
    return d;
}

Result<std::vector<std::string>> read_string_list(const Json& v) {
    if (!v.is_array()) return fail(json_invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        auto s = json_as_string(e);
        if (!s) return std::unexpected(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

Result<std::vector<std::uint32_t>> read_u32_list(const Json& v) {
    if (!v.is_array()) return fail(json_invalid_type(v, "a sequence"));
    std::vector<std::uint32_t> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        auto n = json_as_u32(e);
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

Result<std::int64_t> Args::i64(std::string_view key) const { return required<std::int64_t>(key, json_as_i64); }
Result<std::optional<std::int64_t>> Args::opt_i64(std::string_view key) const {
    return optional<std::int64_t>(key, json_as_i64);
}
Result<std::uint32_t> Args::u32(std::string_view key) const { return required<std::uint32_t>(key, json_as_u32); }
Result<std::optional<std::uint32_t>> Args::opt_u32(std::string_view key) const {
    return optional<std::uint32_t>(key, json_as_u32);
}
Result<double> Args::f64(std::string_view key) const { return required<double>(key, read_f64); }
Result<std::optional<double>> Args::opt_f64(std::string_view key) const { return optional<double>(key, read_f64); }
Result<bool> Args::flag(std::string_view key) const { return required<bool>(key, json_as_bool); }
Result<std::optional<bool>> Args::opt_flag(std::string_view key) const { return optional<bool>(key, json_as_bool); }
Result<std::string> Args::text(std::string_view key) const { return required<std::string>(key, json_as_string); }
Result<std::optional<std::string>> Args::opt_text(std::string_view key) const {
    return optional<std::string>(key, json_as_string);
}
Result<std::vector<std::string>> Args::text_list(std::string_view key) const {
    return required<std::vector<std::string>>(key, read_string_list);
}

Result<const Json*> Args::record(std::string_view key, std::string_view record_type) const {
    auto v = lookup(key, true);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_object()) return std::unexpected(invalid(key, json_invalid_type(**v, record_type)));
    return *v;
}

}  // namespace corvane::dispatch
