#include "core/json/json.hpp"
#include "core/text/text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

constexpr int kMaxDepth = 128;

// ---------------------------------------------------------------------------------------------
// Reader

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

class Parser {
public:
    Parser(std::string_view text, bool strict, std::string* top_member = nullptr)
        : s_(text), strict_(strict), top_member_(top_member) {}

    Result<Json> run() {
        Json v;
        if (!parse_value(v, 0)) return fail(std::move(error_));
        skip_ws();
        if (i_ < s_.size()) {
            peek_error("trailing characters");
            return fail(std::move(error_));
        }
        return v;
    }

private:
    // Line and column after the first `index` bytes (column counts bytes on the line).
    Position position_of(std::size_t index) const {
        Position p;
        for (std::size_t k = 0; k < index && k < s_.size(); ++k) {
            if (s_[k] == '\n') {
                ++p.line;
                p.column = 0;
            } else {
                ++p.column;
            }
        }
        return p;
    }
    void error_at(std::string_view problem, std::size_t index) {
        auto p = position_of(index);
        error_ = fmt::format("{} at line {} column {}", problem, p.line, p.column);
    }
    // At the byte about to be read (or the last byte at the end of the text).
    bool peek_error(std::string_view problem) {
        error_at(problem, std::min(i_ + 1, s_.size()));
        return false;
    }
    // After the bytes read so far.
    bool here_error(std::string_view problem) {
        error_at(problem, i_);
        return false;
    }

    void skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i_;
            } else {
                break;
            }
        }
    }
    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }

    bool parse_value(Json& out, int depth) {
        skip_ws();
        if (at_end()) return peek_error("EOF while parsing a value");
        switch (peek()) {
            case 'n': return parse_ident("null", out, Json(nullptr));
            case 't': return parse_ident("true", out, Json(true));
            case 'f': return parse_ident("false", out, Json(false));
            case '"': {
                std::string str;
                if (!parse_string(str)) return false;
                out = Json(std::move(str));
                return true;
            }
            case '[': return parse_array(out, depth + 1);
            case '{': return parse_object(out, depth + 1);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
                return peek_error("expected value");
        }
    }

    bool parse_ident(std::string_view word, Json& out, Json value) {
        ++i_;
        for (std::size_t k = 1; k < word.size(); ++k) {
            if (at_end()) return here_error("EOF while parsing a value");
            if (s_[i_++] != word[k]) return here_error("expected ident");
        }
        out = std::move(value);
        return true;
    }

    bool parse_array(Json& out, int depth) {
        if (depth > kMaxDepth) return peek_error("recursion limit exceeded");
        ++i_;  // '['
        out = Json::array();
        auto& arr = out.get_ref<Json::array_t&>();
        bool first = true;
        for (;;) {
            skip_ws();
            if (at_end()) return peek_error("EOF while parsing a list");
            char c = peek();
            if (c == ']') {
                ++i_;
                return true;
            }
            if (!first) {
                if (c != ',') return peek_error("expected `,` or `]`");
                ++i_;
                skip_ws();
                if (at_end()) return peek_error("EOF while parsing a value");
                if (peek() == ']') return peek_error("trailing comma");
            }
            first = false;
            Json element;
            if (!parse_value(element, depth)) return false;
            arr.push_back(std::move(element));
        }
    }

    bool parse_object(Json& out, int depth) {
        if (depth > kMaxDepth) return peek_error("recursion limit exceeded");
        ++i_;  // '{'
        out = Json::object();
        auto& obj = out.get_ref<Json::object_t&>();
        bool first = true;
        for (;;) {
            skip_ws();
            if (at_end()) return peek_error("EOF while parsing an object");
            char c = peek();
            if (c == '}') {
                ++i_;
                return true;
            }
            if (!first) {
                if (c != ',') return peek_error("expected `,` or `}`");
                ++i_;
                skip_ws();
                if (at_end()) return peek_error("EOF while parsing a value");
                c = peek();
                if (c == '}') return peek_error("trailing comma");
            }
            first = false;
            if (c != '"') return peek_error("key must be a string");
            std::string key;
            if (!parse_string(key)) return false;
            if (top_member_ && depth == 1) *top_member_ = key;
            auto existing = obj.find(key);
            if (strict_ && existing != obj.end()) {
                return here_error(fmt::format("duplicate field `{}`", key));
            }
            skip_ws();
            if (at_end()) return peek_error("EOF while parsing an object");
            if (peek() != ':') return peek_error("expected `:`");
            ++i_;
            Json member;
            if (!parse_value(member, depth)) return false;
            if (existing != obj.end()) {
                existing->second = std::move(member);  // the later value wins
            } else {
                obj.emplace_hint(obj.end(), std::move(key), std::move(member));
            }
        }
    }

    bool read_hex4(std::uint32_t& v) {
        v = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return here_error("EOF while parsing a string");
            char c = s_[i_++];
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                return here_error("invalid escape");
            }
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return true;
    }

    // Length of a valid UTF-8 sequence starting at i_, or 0.
    std::size_t utf8_length() const { return text::utf8_sequence_length(s_, i_); }

    bool parse_string(std::string& out) {
        ++i_;  // opening quote
        for (;;) {
            // Copy a run of plain bytes at once.
            std::size_t start = i_;
            while (i_ < s_.size()) {
                unsigned char c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++i_;
            }
            out.append(s_.data() + start, i_ - start);
            if (at_end()) return here_error("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) {
                ++i_;
                return here_error("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c >= 0x80) {
                std::size_t n = utf8_length();
                if (n == 0) {
                    ++i_;
                    return here_error("invalid unicode code point");
                }
                out.append(s_.data() + i_, n);
                i_ += n;
                continue;
            }
            // Backslash.
            ++i_;
            if (at_end()) return here_error("EOF while parsing a string");
            char e = s_[i_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp;
                    if (!read_hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return here_error("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                            if (i_ >= s_.size()) return here_error("EOF while parsing a string");
                            return here_error("unexpected end of hex escape");
                        }
                        i_ += 2;
                        std::uint32_t lo;
                        if (!read_hex4(lo)) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF) return here_error("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    text::append_utf8(out, static_cast<char32_t>(cp));
                    break;
                }
                default: return here_error("invalid escape");
            }
        }
    }

    bool parse_number(Json& out) {
        std::size_t start = i_;
        bool neg = false;
        if (peek() == '-') {
            neg = true;
            ++i_;
        }
        if (at_end()) return peek_error("EOF while parsing a value");
        auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        if (!digit()) return peek_error("invalid number");
        bool int_part_zero = peek() == '0';
        if (peek() == '0') {
            ++i_;
            if (digit()) return peek_error("invalid number");
        } else {
            while (digit()) ++i_;
        }
        std::size_t int_end = i_;
        bool is_float = false;
        bool exp_negative = false;
        bool has_exp = false;
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++i_;
            if (at_end()) return peek_error("EOF while parsing a value");
            if (!digit()) return peek_error("invalid number");
            while (digit()) ++i_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            has_exp = true;
            ++i_;
            if (!at_end() && (peek() == '+' || peek() == '-')) {
                exp_negative = peek() == '-';
                ++i_;
            }
            if (at_end()) return peek_error("EOF while parsing a value");
            if (!digit()) return peek_error("invalid number");
            while (digit()) ++i_;
        }
        const char* first = s_.data() + start + (neg ? 1 : 0);
        if (!is_float) {
            std::uint64_t mag = 0;
            auto [p, ec] = std::from_chars(first, s_.data() + int_end, mag);
            (void)p;
            if (ec == std::errc()) {
                if (!neg) {
                    out = Json(mag);
                    return true;
                }
                if (mag != 0 && mag <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                    out = Json(static_cast<std::int64_t>(0 - mag));
                    return true;
                }
                // -0 and below -2^63: a float.
            }
        }
        double d = 0;
        auto [p, ec] = std::from_chars(s_.data() + start, s_.data() + i_, d);
        (void)p;
        if (ec == std::errc::result_out_of_range) {
            bool underflow = has_exp ? exp_negative : int_part_zero;
            if (!underflow) return here_error("number out of range");
            d = neg ? -0.0 : 0.0;
        } else if (ec != std::errc() || !std::isfinite(d)) {
            return here_error("number out of range");
        }
        out = Json(d);
        return true;
    }

    std::string_view s_;
    bool strict_;
    std::string* top_member_;  // the key of the outermost object's member being read, when asked for
    std::size_t i_ = 0;
    std::string error_;
};

// ---------------------------------------------------------------------------------------------
// Writer

void write_string(std::string& out, std::string_view s) {
    out.push_back('"');
    json_escape_str(s, out);
    out.push_back('"');
}

void append_int(std::string& out, long long v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

void append_uint(std::string& out, unsigned long long v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

void write_value(std::string& out, const Json& v, const JsonTextOptions& o, int depth) {
    auto newline = [&](int d) {
        if (o.indent < 0) return;
        out.push_back('\n');
        out.append(static_cast<std::size_t>(o.indent * d), ' ');
    };
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
        case Json::value_t::binary: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: append_int(out, v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: append_uint(out, v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: append_json_float(out, v.get<double>(), o.floats); break;
        case Json::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            const auto& arr = v.get_ref<const Json::array_t&>();
            if (arr.empty()) {
                out += "[]";
                break;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& e : arr) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                write_value(out, e, o, depth + 1);
            }
            newline(depth);
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            const auto& obj = v.get_ref<const Json::object_t&>();
            if (obj.empty()) {
                out += "{}";
                break;
            }
            out.push_back('{');
            bool first = true;
            for (const auto& [k, e] : obj) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                write_string(out, k);
                out += o.indent < 0 ? ":" : ": ";
                write_value(out, e, o, depth + 1);
            }
            newline(depth);
            out.push_back('}');
            break;
        }
    }
}

// Debug form of a text in sentences: "x" with quotes, backslashes and control characters escaped.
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
Result<T> read_integer(const Json& v, std::string_view expected) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
        return fail(json_invalid_value(v, expected));
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                i <= static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return static_cast<T>(i);
        } else {
            if (i >= 0 && static_cast<std::uint64_t>(i) <= std::numeric_limits<T>::max()) return static_cast<T>(i);
        }
        return fail(json_invalid_value(v, expected));
    }
    return fail(json_invalid_type(v, expected));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Result<Json> parse_json(std::string_view text) { return Parser(text, false).run(); }
Result<Json> parse_json_strict(std::string_view text) { return Parser(text, true).run(); }
Result<Json> parse_json_strict(std::string_view text, std::string& member) {
    member.clear();
    return Parser(text, true, &member).run();
}

Result<std::vector<std::string>> json_parse_string_list(std::string_view text) {
    auto v = parse_json(text);
    if (!v) return std::unexpected(v.error());
    if (!v->is_array()) return fail(json_invalid_type(*v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v->size());
    for (auto& e : v->get_ref<Json::array_t&>()) {
        if (!e.is_string()) return fail(json_invalid_type(e, "a string"));
        out.push_back(std::move(e.get_ref<std::string&>()));
    }
    return out;
}

Result<std::vector<std::int64_t>> json_parse_i64_list(std::string_view text) {
    auto v = parse_json(text);
    if (!v) return std::unexpected(v.error());
    if (!v->is_array()) return fail(json_invalid_type(*v, "a sequence"));
    std::vector<std::int64_t> out;
    out.reserve(v->size());
    for (const auto& e : v->get_ref<const Json::array_t&>()) {
        auto i = json_as_i64(e);
        if (!i) return std::unexpected(i.error());
        out.push_back(*i);
    }
    return out;
}

std::string json_unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", json_float_text(v.get<double>(), kBareExponentFloat));
        case Json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
    }
    return "null";
}

std::string json_invalid_type(const Json& got, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", json_unexpected(got), expected);
}

std::string json_invalid_value(const Json& got, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", json_unexpected(got), expected);
}

Result<std::int64_t> json_as_i64(const Json& v) { return read_integer<std::int64_t>(v, "i64"); }
Result<std::int32_t> json_as_i32(const Json& v) { return read_integer<std::int32_t>(v, "i32"); }
Result<std::uint64_t> json_as_u64(const Json& v) { return read_integer<std::uint64_t>(v, "u64"); }
Result<std::uint32_t> json_as_u32(const Json& v) { return read_integer<std::uint32_t>(v, "u32"); }
Result<std::uint16_t> json_as_u16(const Json& v) { return read_integer<std::uint16_t>(v, "u16"); }
Result<std::uint8_t> json_as_u8(const Json& v) { return read_integer<std::uint8_t>(v, "u8"); }

Result<double> json_as_f64(const Json& v) {
    if (v.is_number_float()) return v.get<double>();
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
    return fail(json_invalid_type(v, "f64"));
}

Result<bool> json_as_bool(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return fail(json_invalid_type(v, "a boolean"));
}

Result<std::string> json_as_string(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return fail(json_invalid_type(v, "a string"));
}

// ---------------------------------------------------------------------------------------------

void append_json_float(std::string& out, double value, const FloatForm& form) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0) {
        if (std::signbit(value)) out.push_back('-');
        out += form.whole_point_zero ? "0.0" : "0";
        return;
    }
    // Shortest round-trip digits as d[.ddd]e[+-]XX.
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    const char* p = buf;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[24];
    int n = 0;
    const char* e = p;
    while (e < end && *e != 'e') {
        if (*e != '.') digits[n++] = *e;
        ++e;
    }
    int exp = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exp);

    if (exp >= form.positional_min_exp && exp <= form.positional_max_exp) {
        if (n <= exp + 1) {
            out.append(digits, static_cast<std::size_t>(n));
            out.append(static_cast<std::size_t>(exp + 1 - n), '0');
            if (form.whole_point_zero) out += ".0";
        } else if (exp >= 0) {
            out.append(digits, static_cast<std::size_t>(exp + 1));
            out.push_back('.');
            out.append(digits + exp + 1, static_cast<std::size_t>(n - exp - 1));
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out.append(digits, static_cast<std::size_t>(n));
        }
        return;
    }
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out.push_back('e');
    if (exp < 0) {
        out.push_back('-');
    } else if (form.exponent_plus) {
        out.push_back('+');
    }
    append_int(out, exp < 0 ? -exp : exp);
}

std::string json_float_text(double value, const FloatForm& form) {
    std::string out;
    append_json_float(out, value, form);
    return out;
}

std::string json_number_text(double value) { return json_float_text(value, kStoredFloat); }

void json_escape_str(std::string_view s, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, k - run);
        run = k + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(s.data() + run, s.size() - run);
}

std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    write_string(out, text);
    return out;
}

void json_write_strings(const std::vector<std::string>& list, std::string& out) {
    out.push_back('[');
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (k) out.push_back(',');
        write_string(out, list[k]);
    }
    out.push_back(']');
}

std::string to_json(const Json& value) { return to_json(value, JsonTextOptions{}); }

std::string to_json_pretty(const Json& value) { return to_json(value, JsonTextOptions{2, kStoredFloat}); }

std::string to_json(const Json& value, const JsonTextOptions& options) {
    std::string out;
    write_value(out, value, options, 0);
    return out;
}

void append_json(std::string& out, const Json& value, const JsonTextOptions& options) {
    write_value(out, value, options, 0);
}

// ---------------------------------------------------------------------------------------------
// JsonWriter

JsonWriter::JsonWriter(int indent, FloatForm floats) : indent_(indent), floats_(floats) {}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    if (stack_.back()) out_.push_back(',');
    stack_.back() = true;
    if (indent_ >= 0) {
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(indent_) * stack_.size(), ' ');
    }
}

void JsonWriter::open(char c) {
    before_value();
    out_.push_back(c);
    stack_.push_back(false);
}

void JsonWriter::close(char c) {
    bool had_members = !stack_.empty() && stack_.back();
    if (!stack_.empty()) stack_.pop_back();
    if (had_members && indent_ >= 0) {
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(indent_) * stack_.size(), ' ');
    }
    out_.push_back(c);
}

JsonWriter& JsonWriter::begin_object() {
    open('{');
    return *this;
}
JsonWriter& JsonWriter::end_object() {
    close('}');
    return *this;
}
JsonWriter& JsonWriter::begin_array() {
    open('[');
    return *this;
}
JsonWriter& JsonWriter::end_array() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    before_value();
    write_string(out_, name);
    out_ += indent_ >= 0 ? ": " : ":";
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::value(bool v) {
    before_value();
    out_ += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(long long v) {
    before_value();
    append_int(out_, v);
    return *this;
}

JsonWriter& JsonWriter::value(unsigned long long v) {
    before_value();
    append_uint(out_, v);
    return *this;
}

JsonWriter& JsonWriter::value(double v) {
    before_value();
    append_json_float(out_, v, floats_);
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view v) {
    before_value();
    write_string(out_, v);
    return *this;
}

JsonWriter& JsonWriter::value(const Json& v) {
    before_value();
    write_value(out_, v, JsonTextOptions{indent_, floats_}, static_cast<int>(stack_.size()));
    return *this;
}

JsonWriter& JsonWriter::strings(const std::vector<std::string>& list) {
    begin_array();
    for (const auto& s : list) value(std::string_view(s));
    return end_array();
}

JsonWriter& JsonWriter::raw(std::string_view json_text) {
    before_value();
    out_.append(json_text);
    return *this;
}

}  // namespace corvane
