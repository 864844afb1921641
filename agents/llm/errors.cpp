#include "agents/llm/errors.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text/text.hpp"

namespace corvane::llm {
namespace {

constexpr std::array<std::string_view, 4> kKindTexts = {"invalid_key", "rate_limited", "outage", "other"};

// Lower case for phrase matching: ASCII letters, plus the two non-ASCII letters whose lower case
// holds an ASCII letter (KELVIN SIGN -> "k", CAPITAL I WITH DOT ABOVE -> "i" and a combining dot).
std::string lower_for_match(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t cp = text::next_char(s, i);
        if (cp == U'\u212A') {
            out.push_back('k');
        } else if (cp == U'\u0130') {
            out += "i\xCC\x87";
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    return out;
}

std::string fraction_digits(std::uint64_t value, int width) {
    std::string digits = fmt::format("{:0{}}", value, width);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

std::string unit_text(std::uint64_t whole, std::uint64_t rest, int width, std::string_view unit) {
    std::string out = std::to_string(whole);
    if (rest != 0) out += "." + fraction_digits(rest, width);
    out += unit;
    return out;
}

}  // namespace

std::string_view failure_kind_text(FailureKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

std::optional<FailureKind> failure_kind_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kKindTexts.size(); ++i) {
        if (kKindTexts[i] == text) return static_cast<FailureKind>(i);
    }
    return std::nullopt;
}

std::string duration_text(std::chrono::nanoseconds d) {
    const std::uint64_t ns = d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
    if (ns >= 1'000'000'000) return unit_text(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
    if (ns >= 1'000'000) return unit_text(ns / 1'000'000, ns % 1'000'000, 6, "ms");
    if (ns >= 1'000) return unit_text(ns / 1'000, ns % 1'000, 3, "\xC2\xB5s");
    return std::to_string(ns) + "ns";
}

std::string llm_error_text(const LlmError& e) {
    switch (e.kind) {
        case LlmError::Kind::Message: return e.text;
        case LlmError::Kind::RequestFailed: return fmt::format("{} request failed: {}", e.provider, e.text);
        case LlmError::Kind::Declined: return fmt::format("the model declined the request ({})", e.text);
        case LlmError::Kind::CutOff: return "the answer was cut off (max tokens)";
        case LlmError::Kind::SearchLimit: return "the web research reached its search limit before it finished";
        case LlmError::Kind::BadFormat: return fmt::format("the answer did not match the expected format: {}", e.text);
        case LlmError::Kind::TimedOut: return "timed out after " + duration_text(e.limit);
    }
    return e.text;
}

FailureKind classify_llm_failure(std::string_view text) {
    const std::string lower = lower_for_match(text);
    if (lower.size() > 4 && lower.starts_with("http ") && lower[5] >= '0' && lower[5] <= '9') {
        std::size_t end = 5;
        while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9') ++end;
        std::uint16_t status = 0;
        auto [p, ec] = std::from_chars(lower.data() + 5, lower.data() + end, status);
        if (ec == std::errc() && p == lower.data() + end) {
            if (status == 401 || status == 403) return FailureKind::InvalidKey;
            if (status == 429) return FailureKind::RateLimited;
            if (status >= 500 && status <= 599) return FailureKind::Outage;
            return FailureKind::Other;
        }
    }
    static constexpr std::string_view kKey[] = {"invalid api key", "invalid x-api-key", "authentication",
                                                "unauthorized",    "not logged in",     "please run /login",
                                                "no api key",      "permission_error",  "key rejected"};
    static constexpr std::string_view kRate[] = {"rate limit", "rate_limit", "too many requests", "usage limit", "quota"};
    static constexpr std::string_view kOutage[] = {"overloaded",         "timed out",         "timeout",
                                                   "error sending request", "connection refused", "connection reset",
                                                   "dns error",          "could not connect", "is ollama running",
                                                   "service unavailable", "bad gateway"};
    auto any = [&](auto& phrases) {
        for (std::string_view p : phrases) {
            if (lower.find(p) != std::string::npos) return true;
        }
        return false;
    };
    if (any(kKey)) return FailureKind::InvalidKey;
    if (any(kRate)) return FailureKind::RateLimited;
    if (any(kOutage)) return FailureKind::Outage;
    return FailureKind::Other;
}

LlmResult<Json> extract_json_object(std::string_view answer) {
    const std::string_view t = text::trim(answer);
    if (auto whole = parse_json(t)) return std::move(*whole);
    const auto open = t.find('{');
    const auto close = t.rfind('}');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        auto slice = parse_json(t.substr(open, close - open + 1));
        if (slice) return std::move(*slice);
        return std::unexpected(LlmError::bad_format(slice.error().message));
    }
    return std::unexpected(LlmError::bad_format("no JSON object in the answer"));
}

std::string unsupported_attachment_note(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    return fmt::format(
        "\n\n(The trader attached {} but this AI provider cannot open that kind of file. Say so briefly and work from "
        "the text.)",
        text::strings_join(names, ", "));
}

}  // namespace corvane::llm
