#include "tools/sim_ea/sim_ea_lines.hpp"

#include <cmath>
#include <cstdio>

#include "engine/wire/protocol.hpp"

namespace corvane::sim_ea {

namespace w = corvane::wire;

std::optional<std::pair<std::string, std::string>> split_dispatch(std::string_view line) {
    if (line.empty() || line.front() != w::kDispatchMark) return std::nullopt;
    auto bar = line.find(w::kSep);
    if (bar == std::string_view::npos || bar == 1) return std::nullopt;
    return std::make_pair(std::string(line.substr(1, bar - 1)), std::string(line.substr(bar + 1)));
}

std::vector<std::string> split_fields(std::string_view wire) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : wire) {
        if (c == w::kSep) {
            out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(std::move(cur));
    return out;
}

std::string num(double v) {
    if (!std::isfinite(v)) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.8f", v);
    std::string s(buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0" || s.empty()) s = "0";
    return s;
}

ReplyWriter ReplyWriter::ok(std::string_view kind) {
    ReplyWriter r;
    r.text_ = std::string(w::kOk) + "|" + std::string(kind);
    return r;
}

ReplyWriter ReplyWriter::err(std::string_view code, std::optional<std::string_view> message) {
    ReplyWriter r;
    r.text_ = std::string(w::kErr) + "|" + std::string(code);
    if (message) r.text_ += "|" + std::string(*message);
    return r;
}

ReplyWriter ReplyWriter::order_ok(std::int64_t ticket) {
    ReplyWriter r;
    r.text_ = std::string(w::kOk) + "|" + std::string(w::kTicket) + "|" + std::to_string(ticket);
    return r;
}

ReplyWriter& ReplyWriter::field(std::string_view key, std::string_view value) {
    text_ += "|";
    text_ += key;
    text_ += "|";
    text_ += value;
    return *this;
}

ReplyWriter& ReplyWriter::field(std::string_view key, double value) { return field(key, num(value)); }

ReplyWriter& ReplyWriter::field_int(std::string_view key, std::int64_t value) {
    return field(key, std::to_string(value));
}

ReplyWriter& ReplyWriter::rec() {
    text_ += "|";
    text_ += w::kRec;
    return *this;
}

std::string ReplyWriter::done(std::string_view req_id) const {
    // REQ_ID is never stored in a map, so it may close the line even after rows.
    return text_ + "|" + std::string(w::kReqId) + "|" + std::string(req_id);
}

std::string ReplyWriter::done_unsolicited() const { return text_; }

}  // namespace corvane::sim_ea
