#include "agents/market/sentiment.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/market/strength.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"
#include "platform/net/transfer.hpp"

namespace corvane::market {
namespace {

constexpr std::array<std::string_view, 8> kDefaults{"EURUSD", "GBPUSD", "USDJPY", "USDCHF",
                                                    "USDCAD", "AUDUSD", "NZDUSD", "XAUUSD"};
constexpr std::string_view kUnreadableAnswer = "the answer could not be read";

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

std::string_view letter_run(std::string_view s) {
    std::size_t end = 0;
    while (end < s.size() && is_letter(s[end])) ++end;
    return s.substr(0, end);
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (text.find(w) != std::string_view::npos) return true;
    return false;
}

std::optional<double> member_number(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    return json_number(*it);
}

std::optional<std::uint64_t> whole_count(std::optional<double> v) {
    if (!v) return std::nullopt;
    double r = std::round(*v);
    if (!(r >= 0) || r >= 18446744073709551616.0) return std::nullopt;
    return static_cast<std::uint64_t>(r);
}

std::optional<double> positive(std::optional<double> v) {
    if (v && *v > 0) return v;
    return std::nullopt;
}

std::string reading_sentence(std::string_view symbol, const OutlookEntry& e) {
    if (std::fabs(e.long_pct - e.short_pct) < 10)
        return fmt::format("Retail traders are split on {}: {:.0f}% long, {:.0f}% short.", symbol, e.long_pct,
                           e.short_pct);
    const bool long_side = e.long_pct > e.short_pct;
    const double share = long_side ? e.long_pct : e.short_pct;
    return fmt::format("{:.0f}% of retail traders are {} {}.{}", share, long_side ? "long" : "short", symbol,
                       share >= 70 ? " A one-sided crowd; contrarian readers watch for the opposite move." : "");
}

struct Stores {
    std::mutex cached_mu;
    std::optional<CachedOutlook> cached;
    std::mutex failure_mu;
    std::optional<SentimentFailure> failure;
    std::mutex session_mu;
    std::optional<std::pair<std::string, std::string>> session;
};
Stores& stores() {
    static Stores s;
    return s;
}

}  // namespace

std::string SentimentError::text() const {
    switch (kind) {
        case SentimentErrorKind::NotConnected: return "Myfxbook is not connected";
        case SentimentErrorKind::LoginRefused: return fmt::format("Myfxbook refused the login: {}", message);
        case SentimentErrorKind::RateLimited:
            return fmt::format("Myfxbook's request limit was reached; try again later ({})", message);
        case SentimentErrorKind::Unreachable: return fmt::format("could not reach Myfxbook: {}", message);
        case SentimentErrorKind::Other: return fmt::format("Myfxbook: {}", message);
    }
    return fmt::format("Myfxbook: {}", message);
}

std::optional<std::string> myfxbook_symbol(std::string_view symbol) {
    if (auto pair = parse_currency_pair(symbol)) return pair->first + pair->second;
    const std::string up = text::to_upper_ascii(text::trim(symbol));
    std::string_view s = up;
    std::size_t first = 0;
    while (first < s.size() && !is_letter(s[first])) ++first;
    std::string_view run = letter_run(s.substr(first));
    if (run.size() <= 3) {
        auto cut = s.find_last_of("._-");
        run = letter_run(cut == std::string_view::npos ? s : s.substr(cut + 1));
    }
    if (run.size() == 4) return run == "GOLD" ? std::optional<std::string>("XAUUSD") : std::nullopt;
    if (run.starts_with("GOLD") && run.size() >= 5 && run.size() <= 7) return "XAUUSD";
    if (run.starts_with("SILVER") && run.size() >= 6 && run.size() <= 9) return "XAGUSD";
    if (run.size() >= 6 && run.size() <= 9) return std::string(run.substr(0, 6));
    return std::nullopt;
}

std::optional<double> json_number(const Json& v) {
    std::optional<double> out;
    if (v.is_number()) {
        out = v.get<double>();
    } else if (v.is_string()) {
        std::string t;
        for (char c : text::trim(v.get_ref<const std::string&>()))
            if (c != ',') t.push_back(c);
        out = text::read_decimal(t);
    }
    if (out && !std::isfinite(*out)) return std::nullopt;
    return out;
}

std::optional<OutlookEntry> parse_outlook_entry(const Json& e) {
    if (!e.is_object()) return std::nullopt;
    auto name = e.find("name");
    if (name == e.end() || !name->is_string()) return std::nullopt;
    OutlookEntry out;
    out.name = text::to_upper_ascii(text::trim(name->get_ref<const std::string&>()));
    if (out.name.empty()) return std::nullopt;
    auto lp = member_number(e, "longPercentage"), sp = member_number(e, "shortPercentage");
    if (!lp || !sp || *lp < 0 || *lp > 100 || *sp < 0 || *sp > 100) return std::nullopt;
    out.long_pct = *lp;
    out.short_pct = *sp;
    out.long_positions = whole_count(member_number(e, "longPositions"));
    out.short_positions = whole_count(member_number(e, "shortPositions"));
    out.long_volume = member_number(e, "longVolume");
    out.short_volume = member_number(e, "shortVolume");
    out.avg_long_price = positive(member_number(e, "avgLongPrice"));
    out.avg_short_price = positive(member_number(e, "avgShortPrice"));
    return out;
}

std::optional<SentimentError> api_error(const Json& answer, bool during_login) {
    if (!answer.is_object()) return std::nullopt;
    auto err = answer.find("error");
    if (err == answer.end()) return std::nullopt;
    if (!((err->is_boolean() && err->get<bool>()) || (err->is_string() && err->get<std::string>() == "true")))
        return std::nullopt;
    std::string message;
    if (auto m = answer.find("message"); m != answer.end() && m->is_string())
        message = std::string(text::trim(m->get_ref<const std::string&>()));
    if (message.empty()) message = "no reason given";
    const std::string lower = text::to_lower_ascii(message);
    SentimentErrorKind kind = SentimentErrorKind::Other;
    if (contains_any(lower, {"limit", "too many", "max request", "exceeded"})) kind = SentimentErrorKind::RateLimited;
    else if (during_login) kind = SentimentErrorKind::LoginRefused;
    else if (contains_any(lower, {"password", "email", "credentials"})) kind = SentimentErrorKind::LoginRefused;
    return SentimentError{kind, message};
}

SentimentError error_from_fetch(const net::FetchError& error) {
    return SentimentError{SentimentErrorKind::Unreachable, net::fetch_error_text(error)};
}

bool is_session_error(std::string_view message) {
    return text::to_lower_ascii(message).find("session") != std::string::npos;
}

OutlookAnswer read_outlook_answer(std::string_view body) {
    OutlookAnswer out;
    auto doc = parse_json(body);
    if (!doc || !doc->is_object()) {
        out.error = SentimentError{SentimentErrorKind::Other, std::string(kUnreadableAnswer)};
        return out;
    }
    if (auto err = api_error(*doc, false)) {
        out.error = std::move(err);
        return out;
    }
    auto symbols = doc->find("symbols");
    if (symbols == doc->end() || !symbols->is_array()) {
        out.error = SentimentError{SentimentErrorKind::Other, std::string(kUnreadableAnswer)};
        return out;
    }
    out.rows.emplace();
    for (const auto& e : *symbols)
        if (auto entry = parse_outlook_entry(e)) out.rows->push_back(std::move(*entry));
    return out;
}

std::vector<SentimentReading> sentiment_readings(std::span<const OutlookEntry> rows,
                                                 std::span<const std::string> requested, bool include_defaults) {
    std::vector<std::pair<std::string, bool>> wanted;
    for (const auto& r : requested) {
        auto t = text::trim(r);
        if (!t.empty()) wanted.emplace_back(std::string(t), true);
    }
    if (include_defaults)
        for (auto d : kDefaults) wanted.emplace_back(std::string(d), false);
    std::vector<SentimentReading> out;
    std::set<std::string> seen;
    for (const auto& [symbol, watch] : wanted) {
        auto provider = myfxbook_symbol(symbol);
        std::string name = provider ? *provider : text::to_upper_ascii(symbol);
        if (!seen.insert(name).second) continue;
        SentimentReading r{symbol, provider, watch, {}, {}};
        if (provider) {
            auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& e) { return e.name == *provider; });
            if (it != rows.end()) {
                r.positioning = *it;
                r.reading = reading_sentence(symbol, *it);
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

void write_outlook_entry(JsonWriter& w, const OutlookEntry& e) {
    w.begin_object()
        .field("name", e.name)
        .field("long_pct", e.long_pct)
        .field("short_pct", e.short_pct)
        .key("long_positions");
    if (e.long_positions) w.value(static_cast<unsigned long long>(*e.long_positions));
    else w.null();
    w.key("short_positions");
    if (e.short_positions) w.value(static_cast<unsigned long long>(*e.short_positions));
    else w.null();
    w.field("long_volume", e.long_volume)
        .field("short_volume", e.short_volume)
        .field("avg_long_price", e.avg_long_price)
        .field("avg_short_price", e.avg_short_price)
        .end_object();
}

void write_sentiment_reading(JsonWriter& w, const SentimentReading& r) {
    w.begin_object()
        .field("symbol", r.symbol)
        .field("provider_name", r.provider_name)
        .field("watchlist", r.watchlist)
        .key("positioning");
    if (r.positioning) write_outlook_entry(w, *r.positioning);
    else w.null();
    w.field("reading", r.reading).end_object();
}

void store_outlook(std::vector<OutlookEntry> rows, std::int64_t fetched_ms) {
    auto& s = stores();
    {
        std::lock_guard lk(s.cached_mu);
        s.cached = CachedOutlook{std::move(rows), std::string(kSentimentSource), std::string(kSentimentLabel),
                                 fetched_ms};
    }
    std::lock_guard lk(s.failure_mu);
    s.failure.reset();
}

void store_sentiment_failure(SentimentError error, std::int64_t at_ms) {
    auto& s = stores();
    std::lock_guard lk(s.failure_mu);
    s.failure = SentimentFailure{std::move(error), std::string(kSentimentSource), at_ms};
}

std::optional<CachedOutlook> cached_outlook() {
    auto& s = stores();
    std::lock_guard lk(s.cached_mu);
    return s.cached;
}

std::optional<SentimentFailure> last_sentiment_failure() {
    auto& s = stores();
    std::lock_guard lk(s.failure_mu);
    return s.failure;
}

void clear_sentiment_caches() {
    auto& s = stores();
    {
        std::lock_guard lk(s.cached_mu);
        s.cached.reset();
    }
    std::lock_guard lk(s.failure_mu);
    s.failure.reset();
}

void set_session(std::string email, std::string session) {
    auto& s = stores();
    std::lock_guard lk(s.session_mu);
    s.session.emplace(std::move(email), std::move(session));
}

std::optional<std::string> session_for(std::string_view email) {
    auto& s = stores();
    std::lock_guard lk(s.session_mu);
    if (s.session && s.session->first == email) return s.session->second;
    return std::nullopt;
}

void forget_session() {
    auto& s = stores();
    std::lock_guard lk(s.session_mu);
    s.session.reset();
}

std::optional<std::string> cached_sentiment_line(std::span<const std::string> symbols, std::int64_t max_age_ms,
                                                 std::int64_t now_ms) {
    auto cached = cached_outlook();
    if (!cached) return std::nullopt;
    const std::int64_t age = now_ms - cached->fetched_ms;
    if (age > max_age_ms) return std::nullopt;
    std::vector<std::string> items;
    std::set<std::string> used;
    for (const auto& s : symbols) {
        auto name = myfxbook_symbol(s);
        if (!name) continue;
        auto it = std::find_if(cached->rows.begin(), cached->rows.end(), [&](const auto& e) { return e.name == *name; });
        if (it == cached->rows.end() || !used.insert(*name).second) continue;
        items.push_back(fmt::format("{} {:.0f}% long / {:.0f}% short", text::trim(s), it->long_pct, it->short_pct));
    }
    if (items.empty()) return std::nullopt;
    return fmt::format(
        "Retail positioning ({}, read {} min ago; describes the crowd, contrarian context, not a signal): {}",
        cached->label, std::max<std::int64_t>(age, 0) / 60'000, text::strings_join(items, ", "));
}

std::optional<std::string> cached_sentiment_line(std::span<const std::string> symbols, std::int64_t max_age_ms) {
    return cached_sentiment_line(symbols, max_age_ms, records::now_ms());
}

ServiceLogin service_login_pair(std::string_view user, std::string_view password) {
    return ServiceLogin{std::string(text::trim(user)), std::string(password)};
}

}  // namespace corvane::market
