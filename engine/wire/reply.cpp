#include "engine/wire/reply.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/json/json_writer.hpp"
#include "core/text/text.hpp"
#include "engine/wire/protocol.hpp"
#include "engine/wire/reply_view.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {

std::string ReplyError::text() const {
    switch (what) {
        case Case::EmptyPayload: return "empty payload";
        case Case::BadHead: return fmt::format("payload must start with OK or ERR, got `{}`", head);
        case Case::NoKind: return "payload has no kind/code";
    }
    return "empty payload";
}

std::variant<Reply, ReplyError> parse_reply(std::string_view payload) {
    // One grammar: the owned form is built from the in-place reading.
    auto view = parse_reply_view(payload);
    if (auto* error = std::get_if<ReplyError>(&view)) return std::move(*error);
    return to_reply(std::get<ReplyView>(view));
}

std::optional<std::uint64_t> read_u64(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> read_i64(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t mag = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    if (neg) {
        if (mag > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - mag);
    }
    if (mag > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(mag);
}

std::optional<double> read_f64(std::string_view s) { return corvane::text::read_decimal(s); }

std::optional<std::string> field_text(const FieldMap& m, std::string_view key) {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
}
std::optional<std::uint64_t> field_u64(const FieldMap& m, std::string_view key) {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return read_u64(it->second);
}
std::optional<std::int64_t> field_i64(const FieldMap& m, std::string_view key) {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return read_i64(it->second);
}
std::optional<double> field_f64(const FieldMap& m, std::string_view key) {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return read_f64(it->second);
}

std::string json_string_text(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

namespace {
void append_map(std::string& out, const FieldMap& m) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
        if (!first) out += ',';
        first = false;
        out += json_string_text(k);
        out += ':';
        out += json_string_text(v);
    }
    out += '}';
}
}  // namespace

std::string reply_json_text(const Reply& r) {
    std::string out = "{\"status\":";
    out += r.ok() ? "\"ok\"" : "\"err\"";
    out += ",\"kind\":" + json_string_text(r.kind);
    out += ",\"detail\":" + (r.detail ? json_string_text(*r.detail) : std::string("null"));
    out += ",\"req_id\":" + (r.req_id ? json_string_text(*r.req_id) : std::string("null"));
    out += ",\"fields\":";
    append_map(out, r.fields);
    out += ",\"records\":[";
    for (std::size_t i = 0; i < r.records.size(); ++i) {
        if (i) out += ',';
        append_map(out, r.records[i]);
    }
    out += "],\"raw\":" + json_string_text(r.raw) + "}";
    return out;
}

}  // namespace corvane::engine
