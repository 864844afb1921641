#pragma once
// Retail sentiment from the Myfxbook community outlook: how the community's traders are positioned
// per symbol. Contrarian context, never a signal, and every text says so. Holds the parsing of the
// outlook and of the service's error answers, the error kinds with their texts, the mapping of
// broker symbols to the service's names, the readings with their sentences, and the three
// in-memory stores (last outlook, last failure, API session; never written to disk).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::net {
struct FetchError;
}

namespace corvane::market {

struct OutlookEntry {
    std::string name;
    double long_pct = 0;
    double short_pct = 0;
    std::optional<std::uint64_t> long_positions;
    std::optional<std::uint64_t> short_positions;
    std::optional<double> long_volume;
    std::optional<double> short_volume;
    std::optional<double> avg_long_price;
    std::optional<double> avg_short_price;
    bool operator==(const OutlookEntry&) const = default;
};
void write_outlook_entry(JsonWriter& w, const OutlookEntry& e);

enum class SentimentErrorKind { NotConnected, LoginRefused, RateLimited, Unreachable, Other };
struct SentimentError {
    SentimentErrorKind kind = SentimentErrorKind::Other;
    std::string message;  // empty for NotConnected
    std::string text() const;
    bool operator==(const SentimentError&) const = default;
};

// The pair the sentiment client signs in with. The password is a secret: never logged or shown.
struct ServiceLogin {
    std::string login;
    std::string password;
};
// The user name trimmed of white space at both ends; the password exactly as given.
ServiceLogin service_login_pair(std::string_view user, std::string_view password);

// The Myfxbook name of a broker symbol (EURUSD for eurusd.pro, XAUUSD for GOLD); none when there is none.
std::optional<std::string> myfxbook_symbol(std::string_view symbol);
// A JSON number, or a text whose "," are dropped; finite only.
std::optional<double> json_number(const Json& v);
// One element of the outlook's "symbols"; none when it breaks the rules.
std::optional<OutlookEntry> parse_outlook_entry(const Json& element);
// The error an answer carries, if any.
std::optional<SentimentError> api_error(const Json& answer, bool during_login);
SentimentError error_from_fetch(const net::FetchError& error);
bool is_session_error(std::string_view message);

struct OutlookAnswer {
    std::optional<std::vector<OutlookEntry>> rows;
    std::optional<SentimentError> error;
};
// A whole outlook answer body: its rows, or its error (an answer that is not JSON is an Other
// error with a fixed sentence; the body itself is never quoted).
OutlookAnswer read_outlook_answer(std::string_view body);

struct SentimentReading {
    std::string symbol;
    std::optional<std::string> provider_name;
    bool watchlist = false;
    std::optional<OutlookEntry> positioning;
    std::optional<std::string> reading;
    bool operator==(const SentimentReading&) const = default;
};
void write_sentiment_reading(JsonWriter& w, const SentimentReading& r);
std::vector<SentimentReading> sentiment_readings(std::span<const OutlookEntry> rows,
                                                 std::span<const std::string> requested, bool include_defaults);

// The stores.
inline constexpr std::string_view kSentimentSource = "myfxbook";
inline constexpr std::string_view kSentimentLabel = "Myfxbook Community Outlook";
struct CachedOutlook {
    std::vector<OutlookEntry> rows;
    std::string source{kSentimentSource};
    std::string label{kSentimentLabel};
    std::int64_t fetched_ms = 0;
};
struct SentimentFailure {
    SentimentError error;
    std::string source{kSentimentSource};
    std::int64_t at_ms = 0;
};
// A successful read replaces the outlook and empties the failure; a failed read replaces the failure.
void store_outlook(std::vector<OutlookEntry> rows, std::int64_t fetched_ms);
void store_sentiment_failure(SentimentError error, std::int64_t at_ms);
std::optional<CachedOutlook> cached_outlook();
std::optional<SentimentFailure> last_sentiment_failure();
void clear_sentiment_caches();

void set_session(std::string email, std::string session);
std::optional<std::string> session_for(std::string_view email);
void forget_session();

// "Retail positioning (Myfxbook Community Outlook, read 3 min ago; ...): EURUSD 62% long / 38% short, ..."
std::optional<std::string> cached_sentiment_line(std::span<const std::string> symbols, std::int64_t max_age_ms,
                                                 std::int64_t now_ms);
std::optional<std::string> cached_sentiment_line(std::span<const std::string> symbols, std::int64_t max_age_ms);

}  // namespace corvane::market
