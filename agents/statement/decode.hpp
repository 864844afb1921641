#pragma once
// Turning a statement file's bytes into UTF-8 text: UTF-8 with or without a byte-order mark, UTF-16
// in either byte order (by mark or by where the zero bytes stand), else Windows-1252.
#include <string>
#include <string_view>

namespace corvane::statement {

struct DecodedText {
    std::string text;
    std::string_view encoding;  // "UTF-8 (with BOM)", "UTF-16 LE", "UTF-16 BE", "UTF-8", "Windows-1252"
};

DecodedText decode_statement_bytes(std::string_view bytes);

// UTF-16 pairs to UTF-8: an odd last byte is dropped, an unpaired surrogate becomes U+FFFD.
void utf16_to_utf8(std::string_view bytes, bool little_endian, std::string& out);
// Windows-1252 to UTF-8; the five unassigned bytes stand for the control characters of the same value.
void windows1252_to_utf8(std::string_view bytes, std::string& out);
// Invalid UTF-8 sequences replaced by U+FFFD.
void utf8_replacing(std::string_view bytes, std::string& out);

}  // namespace corvane::statement
