#pragma once
// The engine's names for the UTF-8 helpers of core/text: cutting to a number of characters
// (Unicode scalar values, never inside a sequence), trimming Unicode white space, and decoding.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/text.hpp"

namespace corvane::engine {

// Decodes one code point at s[i]; advances i. An invalid byte reads as U+FFFD and advances one.
inline char32_t utf8_next(std::string_view s, std::size_t& i) { return text::next_char(s, i); }
inline void utf8_append(std::string& out, char32_t cp) { text::append_utf8(out, cp); }

// True for the characters of Unicode's White_Space property.
using text::is_unicode_space;

// The text without leading and trailing Unicode white space.
inline std::string_view trim_unicode(std::string_view s) { return text::trim(s); }

// The first n characters of text (whole UTF-8 sequences only).
inline std::string cut_chars(std::string_view s, std::size_t n) { return text::truncate_chars(s, n); }

}  // namespace corvane::engine
