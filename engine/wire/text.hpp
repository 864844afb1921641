#pragma once
// UTF-8 helpers used by the engine: cutting to a number of characters (Unicode scalar values,
// never inside a sequence), trimming Unicode white space, and decoding code points.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::engine {

// Decodes one code point at text[i]; advances i. An invalid byte reads as U+FFFD and advances one.
char32_t utf8_next(std::string_view text, std::size_t& i);
void utf8_append(std::string& out, char32_t cp);

// True for the characters of Unicode's White_Space property.
bool is_unicode_space(char32_t cp);

// The text without leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view text);

// The first n characters of text (whole UTF-8 sequences only).
std::string cut_chars(std::string_view text, std::size_t n);

}  // namespace corvane::engine
