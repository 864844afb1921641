#include "core/json/json.hpp"

#include <charconv>
#include <cmath>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

void write_string(std::string& out, std::string_view s) {
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

void write_value(std::string& out, const Json& v, int indent, int depth) {
    auto newline = [&](int d) {
        if (indent < 0) return;
        out.push_back('\n');
        out.append(static_cast<size_t>(indent * d), ' ');
    };
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: out += json_number_text(v.get<double>()); break;
        case Json::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::binary: out += "null"; break;
        case Json::value_t::array: {
            if (v.empty()) { out += "[]"; break; }
            out.push_back('[');
            bool first = true;
            for (const auto& e : v) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                write_value(out, e, indent, depth + 1);
            }
            newline(depth);
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            if (v.empty()) { out += "{}"; break; }
            out.push_back('{');
            bool first = true;
            for (const auto& [k, e] : v.items()) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                write_string(out, k);
                out += indent < 0 ? ":" : ": ";
                write_value(out, e, indent, depth + 1);
            }
            newline(depth);
            out.push_back('}');
            break;
        }
    }
}

// Line and column (1-based) of a byte offset.
std::pair<size_t, size_t> line_column(std::string_view text, size_t offset) {
    size_t line = 1, col = 0;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') { ++line; col = 0; } else { ++col; }
    }
    return {line, col};
}

constexpr int kMaxDepth = 128;

Result<Json> parse_impl(std::string_view text, bool strict) {
    std::vector<std::set<std::string>> keys;
    int depth = 0;
    std::string problem;
    auto cb = [&](int d, Json::parse_event_t ev, Json& parsed) -> bool {
        (void)d;
        switch (ev) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                if (++depth > kMaxDepth && problem.empty()) problem = "recursion limit exceeded";
                if (ev == Json::parse_event_t::object_start) keys.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                --depth;
                if (!keys.empty()) keys.pop_back();
                break;
            case Json::parse_event_t::array_end: --depth; break;
            case Json::parse_event_t::key:
                if (strict && !keys.empty() && problem.empty()) {
                    auto k = parsed.get<std::string>();
                    if (!keys.back().insert(k).second) problem = fmt::format("duplicate field `{}`", k);
                }
                break;
            default: break;
        }
        if (!problem.empty()) throw std::runtime_error(problem);
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), cb);
    } catch (const Json::parse_error& e) {
        auto [line, col] = line_column(text, e.byte > 0 ? e.byte - 1 : 0);
        std::string what = e.what();
        std::string msg = what.find("end of input") != std::string::npos && what.find("expected end of input") != std::string::npos
                              ? "trailing characters"
                              : (what.find("unexpected end of input") != std::string::npos ? "EOF while parsing a value"
                                                                                            : "expected value");
        return fail(fmt::format("{} at line {} column {}", msg, line, col + 1));
    } catch (const Json::out_of_range&) {
        // A number beyond the float range ("1e400"): refused, never thrown at the caller.
        return fail("number out of range");
    } catch (const std::runtime_error& e) {
        return fail(fmt::format("{} at line {} column {}", e.what(), 1, 1));
    }
}

}  // namespace

Result<Json> parse_json(std::string_view text) { return parse_impl(text, false); }
Result<Json> parse_json_strict(std::string_view text) { return parse_impl(text, true); }

std::string json_number_text(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    std::string s(buf, end);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string to_json(const Json& value) {
    std::string out;
    write_value(out, value, -1, 0);
    return out;
}

std::string to_json_pretty(const Json& value) {
    std::string out;
    write_value(out, value, 2, 0);
    return out;
}

}  // namespace corvane
