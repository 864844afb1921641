#include "core/json/json_writer.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane {

std::string settings_number_text(double value) {
    if (!std::isfinite(value)) return "null";
    double mag = std::fabs(value);
    char buf[64];
    // Thresholds of the settings form: plain decimal for 1e-6 <= |x| < 1e21 (and zero),
    // exponent form outside.
    bool plain = mag == 0.0 || (mag >= 1e-6 && mag < 1e21);
    auto res = std::to_chars(buf, buf + sizeof buf, value,
                             plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string s(buf, res.ptr);
    if (plain) {
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    // "1.5e-07" -> "1.5e-7", "1e+21" -> "1e21".
    auto e = s.find('e');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + exp;
}

void append_json_string(std::string& out, std::string_view s) {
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
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

JsonTextWriter::JsonTextWriter(bool pretty, NumberForm numbers) : pretty_(pretty), numbers_(numbers) {
    out_.reserve(4096);
}

void JsonTextWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (counts_.empty()) return;
    if (counts_.back()++ > 0) out_.push_back(',');
    if (pretty_) {
        out_.push_back('\n');
        out_.append(counts_.size() * 2, ' ');
    }
}

void JsonTextWriter::open(char c) {
    before_value();
    out_.push_back(c);
    counts_.push_back(0);
}

void JsonTextWriter::close(char c) {
    int n = counts_.back();
    counts_.pop_back();
    if (pretty_ && n > 0) {
        out_.push_back('\n');
        out_.append(counts_.size() * 2, ' ');
    }
    out_.push_back(c);
}

void JsonTextWriter::begin_object() { open('{'); }
void JsonTextWriter::end_object() { close('}'); }
void JsonTextWriter::begin_array() { open('['); }
void JsonTextWriter::end_array() { close(']'); }

void JsonTextWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void JsonTextWriter::null() {
    before_value();
    out_ += "null";
}
void JsonTextWriter::boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
}
void JsonTextWriter::integer(std::int64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}
void JsonTextWriter::uinteger(std::uint64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}
void JsonTextWriter::real(double v) {
    before_value();
    if (numbers_ == NumberForm::Settings) out_ += settings_number_text(v);
    else append_json_float(out_, v, kStoredFloat);
}
void JsonTextWriter::string(std::string_view v) {
    before_value();
    append_json_string(out_, v);
}

void JsonValueBuilder::put(Json v) {
    if (stack_.empty()) {
        done_.push_back(std::move(v));
        return;
    }
    Json& top = stack_.back();
    if (top.is_object()) {
        top[keys_.back()] = std::move(v);
        keys_.pop_back();
    } else {
        top.push_back(std::move(v));
    }
}

void JsonValueBuilder::begin_object() { stack_.push_back(Json::object()); }
void JsonValueBuilder::key(std::string_view name) { keys_.emplace_back(name); }
void JsonValueBuilder::end_object() {
    Json v = std::move(stack_.back());
    stack_.pop_back();
    put(std::move(v));
}
void JsonValueBuilder::begin_array() { stack_.push_back(Json::array()); }
void JsonValueBuilder::end_array() { end_object(); }
void JsonValueBuilder::null() { put(Json(nullptr)); }
void JsonValueBuilder::boolean(bool v) { put(Json(v)); }
void JsonValueBuilder::integer(std::int64_t v) { put(Json(v)); }
void JsonValueBuilder::uinteger(std::uint64_t v) { put(Json(v)); }
void JsonValueBuilder::real(double v) { put(std::isfinite(v) ? Json(v) : Json(nullptr)); }
void JsonValueBuilder::string(std::string_view v) { put(Json(std::string(v))); }

Json JsonValueBuilder::take() {
    if (done_.empty()) return Json();
    Json v = std::move(done_.back());
    done_.clear();
    return v;
}

}  // namespace corvane
