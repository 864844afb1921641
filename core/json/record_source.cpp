#include "core/json/record_source.hpp"
#include "core/text/text.hpp"
#include "core/json/record_io.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane::json_io {
namespace {

constexpr int kMaxDepth = 128;

// A float as the reader's messages show it: shortest round-trip digits, plain decimal, ".0" on
// whole values.
std::string float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string quoted_text(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
                else out.push_back(static_cast<char>(c));
        }
    }
    out += "\"";
    return out;
}

}  // namespace

std::string float_for_message(double f) { return float_text(f); }

void Source::fail_type(std::string_view expected) {
    std::string what;
    switch (peek()) {
        case Kind::Null: take_null(); what = "null"; break;
        case Kind::Bool: what = fmt::format("boolean `{}`", take_bool() ? "true" : "false"); break;
        case Kind::Number: {
            Number n = take_number();
            if (n.form == Number::Pos) what = fmt::format("integer `{}`", n.u);
            else if (n.form == Number::Neg) what = fmt::format("integer `{}`", n.i);
            else what = fmt::format("floating point `{}`", float_text(n.f));
            break;
        }
        case Kind::String: what = "string " + quoted_text(take_string()); break;
        case Kind::Array: begin_array(); what = "sequence"; break;
        case Kind::Object: begin_object(); what = "map"; break;
    }
    fail(fmt::format("invalid type: {}, expected {}", what, expected));
    __builtin_unreachable();
}

// ---- text path ----

void TextSource::skip_ws() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

int TextSource::next_char() {
    if (pos_ >= text_.size()) return -1;
    return static_cast<unsigned char>(text_[pos_++]);
}

void TextSource::fail(std::string message) {
    // Position of the last character read (1-based); the first character when none was read.
    std::size_t last = pos_ == 0 ? 0 : pos_ - 1;
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < last && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    if (pos_ == 0) col = 0;
    throw ReadFailure(fmt::format("{} at line {} column {}", message, line, col));
}

void TextSource::fail_at_key(std::string message) {
    pos_ = key_end_;
    fail(std::move(message));
}

void TextSource::fail_eof(std::string_view what) { fail(fmt::format("EOF while parsing {}", what)); }

Kind TextSource::peek() {
    skip_ws();
    if (pos_ >= text_.size()) fail_eof("a value");
    char c = text_[pos_];
    switch (c) {
        case 'n': return Kind::Null;
        case 't':
        case 'f': return Kind::Bool;
        case '"': return Kind::String;
        case '[': return Kind::Array;
        case '{': return Kind::Object;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return Kind::Number;
            ++pos_;
            fail("expected value");
    }
}

void TextSource::expect_word(std::string_view word) {
    for (char w : word) {
        int c = next_char();
        if (c < 0) fail_eof("a value");
        if (c != w) fail("expected ident");
    }
}

void TextSource::take_null() {
    skip_ws();
    expect_word("null");
}

bool TextSource::take_bool() {
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == 't') {
        expect_word("true");
        return true;
    }
    expect_word("false");
    return false;
}

Number TextSource::take_number() {
    skip_ws();
    std::size_t start = pos_;
    auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
    bool neg = false;
    if (pos_ < text_.size() && text_[pos_] == '-') {
        neg = true;
        ++pos_;
    }
    if (!digit()) {
        if (pos_ >= text_.size()) fail_eof("a value");
        ++pos_;
        fail("invalid number");
    }
    if (text_[pos_] == '0') {
        ++pos_;
        if (digit()) {
            ++pos_;
            fail("invalid number");
        }
    } else {
        while (digit()) ++pos_;
    }
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (!digit()) {
            if (pos_ >= text_.size()) fail_eof("a value");
            ++pos_;
            fail("invalid number");
        }
        while (digit()) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digit()) {
            if (pos_ >= text_.size()) fail_eof("a value");
            ++pos_;
            fail("invalid number");
        }
        while (digit()) ++pos_;
    }
    std::string_view tok = text_.substr(start, pos_ - start);
    Number n;
    if (!is_float) {
        if (neg) {
            std::int64_t v = 0;
            auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
            if (r.ec == std::errc()) {
                n.form = v == 0 ? Number::Pos : Number::Neg;
                n.i = v;
                n.u = 0;
                return n;
            }
        } else {
            std::uint64_t v = 0;
            auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
            if (r.ec == std::errc()) {
                n.form = Number::Pos;
                n.u = v;
                return n;
            }
        }
        // Beyond the 64-bit range: read as a float.
    }
    double d = 0;
    auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        std::string copy(tok);
        d = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(d)) fail("number out of range");
    }
    n.form = Number::Float;
    n.f = d;
    return n;
}

void TextSource::parse_string_into(std::string& out) {
    // The opening quote has been read.
    while (true) {
        int c = next_char();
        if (c < 0) fail_eof("a string");
        if (c == '"') return;
        if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        int e = next_char();
        if (e < 0) fail_eof("a string");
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
                auto hex4 = [&]() -> std::uint32_t {
                    std::uint32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        int h = next_char();
                        if (h < 0) fail_eof("a string");
                        v <<= 4;
                        if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
                        else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
                        else fail("invalid escape");
                    }
                    return v;
                };
                std::uint32_t cp = hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (next_char() != '\\' || next_char() != 'u') fail("unexpected end of hex escape");
                    std::uint32_t lo = hex4();
                    if (lo < 0xDC00 || lo > 0xDFFF) fail("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                text::append_utf8(out, static_cast<char32_t>(cp));
                break;
            }
            default: fail("invalid escape");
        }
    }
}

std::string TextSource::take_string() {
    skip_ws();
    next_char();  // the opening quote (peek has seen it)
    std::string out;
    parse_string_into(out);
    return out;
}

void TextSource::begin_object() {
    skip_ws();
    next_char();
    if (++depth_ > kMaxDepth) fail("recursion limit exceeded");
    first_.push_back(true);
}

bool TextSource::next_key(std::string& key) {
    skip_ws();
    int c = next_char();
    if (c < 0) fail_eof("an object");
    if (c == '}') {
        first_.pop_back();
        --depth_;
        return false;
    }
    if (!first_.back()) {
        if (c != ',') fail("expected `,` or `}`");
        skip_ws();
        c = next_char();
        if (c < 0) fail_eof("an object");
        if (c == '}') fail("trailing comma");
    }
    first_.back() = false;
    if (c != '"') fail("key must be a string");
    key.clear();
    parse_string_into(key);
    key_end_ = pos_;
    skip_ws();
    c = next_char();
    if (c < 0) fail_eof("an object");
    if (c != ':') fail("expected `:`");
    return true;
}

void TextSource::begin_array() {
    skip_ws();
    next_char();
    if (++depth_ > kMaxDepth) fail("recursion limit exceeded");
    first_.push_back(true);
}

bool TextSource::next_element() {
    skip_ws();
    if (pos_ >= text_.size()) fail_eof("a list");
    char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        first_.pop_back();
        --depth_;
        return false;
    }
    if (!first_.back()) {
        ++pos_;
        if (c != ',') fail("expected `,` or `]`");
        skip_ws();
        if (pos_ >= text_.size()) fail_eof("a list");
        if (text_[pos_] == ']') {
            ++pos_;
            fail("trailing comma");
        }
    }
    first_.back() = false;
    return true;
}

void TextSource::end_record_array() {
    skip_ws();
    int c = next_char();
    if (c < 0) fail_eof("a list");
    if (c == ']') {
        first_.pop_back();
        --depth_;
        return;
    }
    if (c == ',') {
        skip_ws();
        c = next_char();
        if (c == ']') fail("trailing comma");
    }
    fail("trailing characters");
}

void TextSource::skip_value() {
    switch (peek()) {
        case Kind::Null: take_null(); break;
        case Kind::Bool: take_bool(); break;
        case Kind::Number: take_number(); break;
        case Kind::String: take_string(); break;
        case Kind::Array:
            begin_array();
            while (next_element()) skip_value();
            break;
        case Kind::Object: {
            begin_object();
            std::string k;
            while (next_key(k)) skip_value();
            break;
        }
    }
}

Json TextSource::take_json() {
    switch (peek()) {
        case Kind::Null: take_null(); return Json(nullptr);
        case Kind::Bool: return Json(take_bool());
        case Kind::Number: {
            Number n = take_number();
            if (n.form == Number::Pos) return Json(n.u);
            if (n.form == Number::Neg) return Json(n.i);
            return Json(n.f);
        }
        case Kind::String: return Json(take_string());
        case Kind::Array: {
            Json a = Json::array();
            begin_array();
            while (next_element()) a.push_back(take_json());
            return a;
        }
        case Kind::Object: {
            Json o = Json::object();
            begin_object();
            std::string k;
            while (next_key(k)) o[k] = take_json();
            return o;
        }
    }
    return Json();
}

void TextSource::finish() {
    skip_ws();
    if (pos_ < text_.size()) {
        ++pos_;
        fail("trailing characters");
    }
}

// ---- value path ----

Kind ValueSource::peek() {
    switch (cur_->type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: return Kind::Null;
        case Json::value_t::boolean: return Kind::Bool;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return Kind::Number;
        case Json::value_t::string: return Kind::String;
        case Json::value_t::array:
        case Json::value_t::binary: return Kind::Array;
        case Json::value_t::object: return Kind::Object;
    }
    return Kind::Null;
}

void ValueSource::take_null() {}
bool ValueSource::take_bool() { return cur_->get<bool>(); }

Number ValueSource::take_number() {
    Number n;
    if (cur_->is_number_unsigned()) {
        n.form = Number::Pos;
        n.u = cur_->get<std::uint64_t>();
    } else if (cur_->is_number_integer()) {
        std::int64_t v = cur_->get<std::int64_t>();
        if (v >= 0) {
            n.form = Number::Pos;
            n.u = static_cast<std::uint64_t>(v);
        } else {
            n.form = Number::Neg;
            n.i = v;
        }
    } else {
        n.form = Number::Float;
        n.f = cur_->get<double>();
    }
    return n;
}

std::string ValueSource::take_string() { return cur_->get<std::string>(); }

void ValueSource::begin_object() {
    Frame f{cur_, 0, {}};
    f.members.reserve(cur_->size());
    for (auto it = cur_->begin(); it != cur_->end(); ++it) f.members.emplace_back(&it.key(), &it.value());
    frames_.push_back(std::move(f));
}

bool ValueSource::next_key(std::string& key) {
    Frame& f = frames_.back();
    if (f.index >= f.members.size()) {
        frames_.pop_back();
        return false;
    }
    key = *f.members[f.index].first;
    cur_ = f.members[f.index].second;
    ++f.index;
    return true;
}

void ValueSource::begin_array() { frames_.push_back(Frame{cur_, 0, {}}); }

bool ValueSource::next_element() {
    Frame& f = frames_.back();
    if (f.index >= f.node->size()) {
        frames_.pop_back();
        return false;
    }
    cur_ = &(*f.node)[f.index];
    ++f.index;
    return true;
}

void ValueSource::end_record_array() {
    Frame& f = frames_.back();
    if (f.index < f.node->size()) fail(fmt::format("invalid length {}, expected fewer elements in array", f.node->size()));
    frames_.pop_back();
}

void ValueSource::skip_value() {}
Json ValueSource::take_json() { return *cur_; }

void ValueSource::fail(std::string message) { throw ReadFailure(std::move(message)); }

}  // namespace corvane::json_io
