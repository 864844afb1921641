#pragma once
// The headline relevance filter: pure text tests that let the news analysis settle items without
// AI. The matching text of a headline, whole-word phrase tests on it, the keyword sets of the
// trading symbols, the importance of a headline, the instruction screen, and the word-set
// fingerprint with its similarity. Deterministic, stateless, never failing.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::news_filter {

// The office holders whose surnames the keyword tables carry, one lower-case word each. Kept
// current by the project.
struct OfficeHolders {
    std::string_view fed_chair;
    std::string_view ecb_president;
    std::string_view boe_governor;
    std::string_view boj_governor;
    std::string_view boc_governor;
    std::string_view rba_governor;
    std::string_view us_president;
};
const OfficeHolders& office_holders();

// Full Unicode lower-case mapping, one character at a time (no context: a final sigma stays σ).
std::string lower_per_char(std::string_view text);
// A letter or digit of any script (alphabetic, or a decimal, letter or other number).
bool is_letter_or_digit(char32_t c);

// " u.s cpi inflation hotter-than-expected ": one blank first and last, words of lower-case
// letters and digits and "&", "-", "." (never ending in "."), separated by one blank.
std::string normalize_for_match(std::string_view text);
// " phrase " occurs in the matching text.
bool has_phrase(std::string_view matching_text, std::string_view phrase);

using KeywordSet = std::span<const std::string_view>;
// The set an exact upper-case code selects ("USD", "XAU", "US30", ...), or an empty span.
KeywordSet keyword_set_for_code(std::string_view code);
// One or two sets for a symbol as written ("eurusd.m": euro then US dollar; "US500": S&P 500);
// empty when the filter does not know the symbol.
std::vector<KeywordSet> symbol_keyword_sets(std::string_view symbol);

std::span<const std::string_view> market_words();
std::span<const std::string_view> high_impact_phrases();
std::span<const std::string_view> preview_phrases();
std::span<const std::string_view> instruction_phrases();

// "high" when a high-impact phrase occurs in the title and summary and no preview phrase in the
// title; else "medium".
std::string_view headline_importance(std::string_view title, std::string_view summary);
// The item's text holds an instruction phrase.
bool looks_like_instructions(std::string_view title, std::string_view summary);
// The sorted distinct significant words of the title, joined by blanks.
std::string headline_fingerprint(std::string_view title);
// The Jaccard similarity of the blank-separated word sets; 0 when either is empty.
double word_set_similarity(std::string_view a, std::string_view b);

// The news analysis treats this similarity or more as the same story.
inline constexpr double kSameStory = 0.8;

}  // namespace corvane::news_filter
