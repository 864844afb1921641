#include "agents/trading_day/plan_check.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/records/strat_refs.hpp"
#include "core/text/text.hpp"

namespace corvane::trading_day {
namespace {

bool symbol_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '#' || c == '+' || c == '-' ||
           c == '.' || c == '_';
}

bool hex32(std::string_view s) {
    return s.size() == 32 &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::size_t chars(std::string_view s) { return text::char_count(s); }

template <class T, class Key>
bool contains(const std::vector<T>& v, const Key& k) {
    return std::find(v.begin(), v.end(), k) != v.end();
}

}  // namespace

std::string clean_user_text(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = text::next_char(text, i);
        if (c == U'\n' || (c >= 0x20 && !(c >= 0x7F && c <= 0x9F))) kept.append(text.substr(start, i - start));
    }
    return std::string(text::trim(kept));
}

double round_cents(double value) {
    const double r = std::round(value * 100.0) / 100.0;
    return r == 0.0 ? 0.0 : r;
}

Result<PlanInput> check_plan_content(PlanInput in) {
    PlanInput out;
    for (const auto& raw : in.symbols) {
        std::string s = text::to_upper_unicode(text::trim(raw));
        if (s.empty()) continue;
        if (chars(s) > 32 || !std::all_of(s.begin(), s.end(), symbol_char))
            return fail(fmt::format("\"{}\" doesn't look like a symbol", s));
        if (!contains(out.symbols, s)) out.symbols.push_back(std::move(s));
    }
    if (out.symbols.size() > 20) return fail("up to 20 symbols");

    if (in.sessions.size() > 6) return fail("up to 6 sessions");
    for (auto& s : in.sessions) {
        if (s.from_hour > 23 || s.to_hour > 24 || s.to_hour == s.from_hour)
            return fail("a session is from an hour (0-23) to another (1-24), broker time");
        s.label = clean_user_text(s.label);
        if (chars(s.label) > 40) return fail("a session's name is up to 40 characters");
        out.sessions.push_back(std::move(s));
    }

    for (auto id : in.playbook_version_ids)
        if (!contains(out.playbook_version_ids, id)) out.playbook_version_ids.push_back(id);
    if (out.playbook_version_ids.size() > 10) return fail("up to 10 playbooks");

    out.intentions = clean_user_text(in.intentions);
    if (chars(out.intentions) > 4000) return fail("the plan is up to 4000 characters");

    if (in.max_trades && *in.max_trades > 1000) return fail("the most trades is up to 1000");
    out.max_trades = in.max_trades;

    if (in.max_loss) {
        const double v = *in.max_loss;
        if (!std::isfinite(v) || !(v > 0) || v > 1'000'000'000.0) return fail("the most you'd lose is a positive amount");
        out.max_loss = round_cents(v);
    }

    if (in.prompts.size() > 10) return fail("up to 10 preparation answers");
    for (auto& p : in.prompts) {
        p.prompt = clean_user_text(p.prompt);
        p.answer = clean_user_text(p.answer);
        if (p.prompt.empty() || p.answer.empty()) continue;
        if (chars(p.prompt) > 200 || chars(p.answer) > 2000) return fail("a preparation answer is up to 2000 characters");
        out.prompts.push_back(std::move(p));
    }

    for (auto& r : in.radar) {
        if (std::any_of(out.radar.begin(), out.radar.end(),
                        [&](const RadarPlanRef& kept) { return kept.candidate_id == r.candidate_id; }))
            continue;
        r.setup_name = clean_user_text(r.setup_name);
        r.symbol = clean_user_text(r.symbol);
        r.timeframe = clean_user_text(r.timeframe);
        r.bar_time = clean_user_text(r.bar_time);
        if ((r.ref && !hex32(*r.ref)) || (r.revision_id && *r.revision_id < 1) || r.candidate_id < 1 ||
            chars(r.setup_name) > 80 || chars(r.symbol) > 32 || chars(r.timeframe) > 8 || chars(r.bar_time) > 32)
            return fail("a Setup Radar reference in the plan isn't readable");
        out.radar.push_back(std::move(r));
    }
    if (out.radar.size() > 30) return fail("up to 30 Setup Radar candidates in a plan");
    return out;
}

std::string candidate_ref(std::string_view event_key, std::string_view fingerprint) {
    std::string text;
    text.reserve(event_key.size() + 1 + fingerprint.size());
    text.append(event_key).push_back('|');
    text.append(fingerprint);
    return records::sha256_hex(text).substr(0, 32);
}

}  // namespace corvane::trading_day
