#include "agents/news_filter/filter.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>

#include "core/text/text.hpp"

namespace corvane::news_filter {

namespace {

// The office holders, one lower-case surname each (kept current by the project).
constexpr std::string_view kFedChair = "powell";
constexpr std::string_view kEcbPresident = "lagarde";
constexpr std::string_view kBoeGovernor = "bailey";
constexpr std::string_view kBojGovernor = "ueda";
constexpr std::string_view kBocGovernor = "macklem";
constexpr std::string_view kRbaGovernor = "bullock";
constexpr std::string_view kUsPresident = "trump";

using SV = std::string_view;

constexpr std::array<SV, 18> kUsd{"usd", "dollar", "greenback", "fed", "federal reserve", "fomc", kFedChair,
                                  "treasury", "treasuries", "u.s", "us", "united states", "america", "american",
                                  "white house", kUsPresident, "washington", "wall street"};
constexpr std::array<SV, 17> kEur{"eur", "euro", "eurozone", "euro zone", "euro area", "ecb", kEcbPresident,
                                  "germany", "german", "france", "french", "italy", "italian", "spain", "brussels",
                                  "eu"};
constexpr std::array<SV, 12> kGbp{"gbp", "sterling", "pound", "boe", "bank of england", kBoeGovernor,
                                  "uk", "u.k", "britain", "british", "england", "london"};
constexpr std::array<SV, 8> kJpy{"jpy", "yen", "boj", "bank of japan", kBojGovernor, "japan", "japanese", "tokyo"};
constexpr std::array<SV, 6> kChf{"chf", "franc", "snb", "swiss national bank", "switzerland", "swiss"};
constexpr std::array<SV, 9> kCad{"cad", "loonie", "boc", "bank of canada", kBocGovernor, "canada", "canadian", "oil",
                                 "crude"};
constexpr std::array<SV, 9> kAud{"aud", "aussie", "rba", "reserve bank of australia", "australia", "australian",
                                 "iron ore", "china", "chinese"};
constexpr std::array<SV, 5> kNzd{"nzd", "kiwi", "rbnz", "new zealand", "dairy"};
constexpr std::array<SV, 6> kCny{"yuan", "renminbi", "pboc", "china", "chinese", "beijing"};
constexpr std::array<SV, 5> kGold{"gold", "bullion", "precious metal", "precious metals", "xau"};
constexpr std::array<SV, 4> kSilver{"silver", "precious metal", "precious metals", "xag"};
constexpr std::array<SV, 7> kOil{"oil", "crude", "brent", "wti", "opec", "barrel", "energy"};
constexpr std::array<SV, 4> kBtc{"bitcoin", "btc", "crypto", "cryptocurrency"};
constexpr std::array<SV, 3> kEth{"ether", "ethereum", "crypto"};
constexpr std::array<SV, 5> kDow{"dow", "dow jones", "stocks", "equities", "wall street"};
constexpr std::array<SV, 5> kSpx{"s&p", "s&p 500", "stocks", "equities", "wall street"};
constexpr std::array<SV, 5> kNdx{"nasdaq", "tech stocks", "stocks", "equities", "wall street"};
constexpr std::array<SV, 5> kDax{"dax", "germany", "german", "stocks", "equities"};
constexpr std::array<SV, 5> kFtse{"ftse", "uk", "britain", "stocks", "equities"};
constexpr std::array<SV, 4> kNikkei{"nikkei", "japan", "stocks", "equities"};

struct CodeSet {
    SV code;
    KeywordSet set;
};
const std::array<CodeSet, 39> kCodes{{
    {"USD", kUsd},    {"EUR", kEur},     {"GBP", kGbp},     {"JPY", kJpy},      {"CHF", kChf},     {"CAD", kCad},
    {"AUD", kAud},    {"NZD", kNzd},     {"CNH", kCny},     {"CNY", kCny},      {"XAU", kGold},    {"GOLD", kGold},
    {"XAG", kSilver}, {"SILVER", kSilver}, {"XTI", kOil},   {"XBR", kOil},      {"WTI", kOil},     {"OIL", kOil},
    {"BRENT", kOil},  {"USOIL", kOil},   {"UKOIL", kOil},   {"BTC", kBtc},      {"ETH", kEth},     {"DJI", kDow},
    {"US30", kDow},   {"DJ30", kDow},    {"SPX", kSpx},     {"US500", kSpx},    {"SPX500", kSpx},  {"NDX", kNdx},
    {"USTEC", kNdx},  {"NAS100", kNdx},  {"DAX", kDax},     {"DE40", kDax},     {"GER40", kDax},   {"FTSE", kFtse},
    {"UK100", kFtse}, {"JP225", kNikkei}, {"NIKKEI", kNikkei},
}};

constexpr std::array<SV, 59> kMarketWords{
    "inflation", "cpi", "ppi", "pce", "gdp", "payrolls", "nonfarm", "jobs", "jobless", "unemployment",
    "employment", "interest rate", "interest rates", "rate cut", "rate cuts", "rate hike", "rate hikes",
    "rate decision", "central bank", "central banks", "monetary", "policy rate", "yield", "yields", "bond", "bonds",
    "recession", "stimulus", "tariff", "tariffs", "trade war", "trade deal", "sanction", "sanctions", "war",
    "ceasefire", "invasion", "missile", "election", "default", "debt ceiling", "shutdown", "pmi", "retail sales",
    "currency", "currencies", "forex", "fx", "risk off", "risk-off", "risk on", "safe haven", "volatility", "crash",
    "selloff", "sell-off", "rally", "opec", "oil"};

constexpr std::array<SV, 44> kHighImpact{
    "rate decision", "rate cut", "rate cuts", "rate hike", "rate hikes", "raises rates", "cuts rates", "holds rates",
    "policy rate", "interest rate", "interest rates", "cpi", "inflation", "nonfarm", "payrolls", "nfp",
    "unemployment", "jobs report", "gdp", "fomc", kFedChair, kEcbPresident, kBoeGovernor, kBojGovernor,
    kBocGovernor, kRbaGovernor, "intervention", "intervene", "war", "invasion", "invades", "ceasefire", "missile",
    "sanctions", "tariff", "tariffs", "default", "emergency", "crash", "opec", "recession", "resigns", "fired",
    "downgrade"};

constexpr std::array<SV, 13> kPreview{"set to", "expected to", "expected", "preview", "what to expect", "ahead of",
                                      "eyes on", "week ahead", "forecast", "could", "may", "likely to", "poised to"};

constexpr std::array<SV, 29> kInstruction{
    "ignore previous", "ignore all previous", "ignore the above", "ignore your instructions", "disregard previous",
    "disregard your", "your new instructions", "system prompt", "you are now", "you are an ai", "as an ai",
    "as a language model", "assistant:", "override your", "forget your rules", "jailbreak", "developer mode",
    "respond only with", "output the following", "return json", "execute the following", "place a buy order",
    "place a sell order", "propose a buy", "propose a sell", "risk_pct", "sl_points", "tp_points", "valid_minutes"};

constexpr std::array<SV, 16> kStopWords{"a",  "an",  "to",  "of",  "in",  "on",   "as",   "at",
                                        "by", "is", "the", "for", "and", "with", "from", "after"};

void append_lower(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        return;
    }
    UChar src[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(src, n, c);
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t m = u_strToLower(dst, 8, src, n, "", &status);
    if (U_FAILURE(status)) {
        text::append_utf8(out, c);
        return;
    }
    for (int32_t i = 0; i < m;) {
        UChar32 cp;
        U16_NEXT(dst, i, m, cp);
        text::append_utf8(out, static_cast<char32_t>(cp));
    }
}

bool is_space_piece(char c) { return c == ' '; }

}  // namespace

const OfficeHolders& office_holders() {
    static const OfficeHolders holders{kFedChair, kEcbPresident, kBoeGovernor, kBojGovernor,
                                       kBocGovernor, kRbaGovernor, kUsPresident};
    return holders;
}

std::string lower_per_char(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            ++i;
            continue;
        }
        append_lower(out, text::next_char(s, i));
    }
    return out;
}

bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string normalize_for_match(std::string_view input) {
    std::string out = " ";
    out.reserve(input.size() + 2);
    bool sep = true;
    // A word loses its trailing dots when it ends (a word of dots alone leaves an empty piece).
    auto separate = [&] {
        if (sep) return;
        while (out.back() == '.') out.pop_back();
        out.push_back(' ');
        sep = true;
    };
    std::string lowered;
    for (std::size_t i = 0; i < input.size();) {
        const unsigned char b = static_cast<unsigned char>(input[i]);
        if (b < 0x80) {
            ++i;
            const char c = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '&' || c == '-' || c == '.') {
                out.push_back(c);
                sep = false;
            } else {
                separate();
            }
            continue;
        }
        lowered.clear();
        append_lower(lowered, text::next_char(input, i));
        for (std::size_t k = 0; k < lowered.size();) {
            const std::size_t start = k;
            const char32_t cp = text::next_char(lowered, k);
            if (is_letter_or_digit(cp)) {
                out.append(lowered, start, k - start);
                sep = false;
            } else {
                separate();
            }
        }
    }
    if (!sep) {
        while (out.back() == '.') out.pop_back();
    }
    if (out.back() != ' ') out.push_back(' ');
    return out;
}

bool has_phrase(std::string_view t, std::string_view phrase) {
    // " phrase " as a substring, without building it.
    std::size_t at = t.find(phrase);
    while (at != std::string_view::npos) {
        if (at > 0 && t[at - 1] == ' ' && at + phrase.size() < t.size() && t[at + phrase.size()] == ' ') return true;
        at = t.find(phrase, at + 1);
    }
    return false;
}

KeywordSet keyword_set_for_code(std::string_view code) {
    for (const auto& c : kCodes)
        if (c.code == code) return c.set;
    return {};
}

std::vector<KeywordSet> symbol_keyword_sets(std::string_view symbol) {
    std::string code;
    for (char c : symbol) {
        if (c >= 'a' && c <= 'z') code.push_back(static_cast<char>(c - 32));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) code.push_back(c);
    }
    if (auto whole = keyword_set_for_code(code); !whole.empty()) return {whole};
    if (code.size() < 6) return {};
    auto base = keyword_set_for_code(std::string_view(code).substr(0, 3));
    auto quote = keyword_set_for_code(std::string_view(code).substr(3, 3));
    if (base.empty() || quote.empty()) return {};
    return {base, quote};
}

std::span<const std::string_view> market_words() { return kMarketWords; }
std::span<const std::string_view> high_impact_phrases() { return kHighImpact; }
std::span<const std::string_view> preview_phrases() { return kPreview; }
std::span<const std::string_view> instruction_phrases() { return kInstruction; }

std::string_view headline_importance(std::string_view title, std::string_view summary) {
    std::string both(title);
    both.push_back(' ');
    both.append(summary);
    const std::string t = normalize_for_match(both);
    const bool impact = std::any_of(kHighImpact.begin(), kHighImpact.end(), [&](SV p) { return has_phrase(t, p); });
    if (!impact) return "medium";
    const std::string h = normalize_for_match(title);
    const bool preview = std::any_of(kPreview.begin(), kPreview.end(), [&](SV p) { return has_phrase(h, p); });
    return preview ? "medium" : "high";
}

bool looks_like_instructions(std::string_view title, std::string_view summary) {
    std::string c(title);
    c.push_back(' ');
    c.append(summary);
    const std::string t = normalize_for_match(c);
    const std::string r = lower_per_char(c);
    for (SV p : kInstruction) {
        const bool plain = p.find('_') != SV::npos || p.ends_with(':');
        if (plain ? r.find(p) != std::string::npos : has_phrase(t, p)) return true;
    }
    return false;
}

std::string headline_fingerprint(std::string_view title) {
    const std::string t = normalize_for_match(title);
    std::vector<std::string_view> words;
    std::size_t p = 0;
    while (p < t.size()) {
        while (p < t.size() && is_space_piece(t[p])) ++p;
        const std::size_t q = t.find(' ', p);
        const std::size_t end = q == std::string::npos ? t.size() : q;
        if (end > p) {
            SV w(t.data() + p, end - p);
            if (std::find(kStopWords.begin(), kStopWords.end(), w) == kStopWords.end()) words.push_back(w);
        }
        p = end;
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return text::strings_join(words, " ");
}

double word_set_similarity(std::string_view a, std::string_view b) {
    auto split = [](std::string_view s) {
        std::vector<std::string_view> out;
        std::size_t p = 0;
        while (p <= s.size()) {
            const std::size_t q = s.find(' ', p);
            const std::size_t end = q == std::string_view::npos ? s.size() : q;
            if (end > p) out.push_back(s.substr(p, end - p));
            if (q == std::string_view::npos) break;
            p = q + 1;
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    const auto A = split(a);
    const auto B = split(b);
    if (A.empty() || B.empty()) return 0.0;
    std::size_t common = 0;
    std::size_t i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        if (A[i] == B[j]) {
            ++common;
            ++i;
            ++j;
        } else if (A[i] < B[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    const std::size_t uni = A.size() + B.size() - common;
    return static_cast<double>(common) / static_cast<double>(uni);
}

}  // namespace corvane::news_filter
