#pragma once
// The Expert Advisor's reply payload and its one parser (the bridge uses this one too).
//
// Grammar: the payload is trimmed of Unicode white space (that text is `raw`) and split on every
// "|" (no escaping; empty tokens kept; tokens not trimmed).
//   OK|kind|items...            success; OK|TICKET|... reads as OK|ORDER|TICKET|...
//   ERR|code[|message]|items... failure; the message is there when the tokens after the code
//                               are odd in number
// Items: "REC" starts a row; in a SNAPSHOT before the first row "POSITIONS"/"QUOTE" set a section
// (fields stored as "QUOTE.POINT"); anything else is a key followed by its value ("" when the key
// is last). "REQ_ID" sets req_id (last wins, never stored). Pairs after a "REC" go into the last
// row. Section names prefix fields only: row keys stay as written. A repeated key keeps its last
// value.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::engine {

enum class ReplyStatus { Ok, Err };

// Text keys to text values, ordered by key (byte order); a key assigned again keeps the later value.
using FieldMap = std::map<std::string, std::string, std::less<>>;

struct Reply {
    ReplyStatus status = ReplyStatus::Ok;
    std::string kind;                   // success: the reply kind; failure: the error code
    std::optional<std::string> detail;  // failure message
    std::optional<std::string> req_id;
    FieldMap fields;
    std::vector<FieldMap> records;
    std::string raw;

    bool ok() const { return status == ReplyStatus::Ok; }
    bool operator==(const Reply&) const = default;
};

struct ReplyError {
    enum class Case { EmptyPayload, BadHead, NoKind };
    Case what = Case::EmptyPayload;
    std::string head;  // the first token, for BadHead

    // "empty payload" / "payload must start with OK or ERR, got `{}`" / "payload has no kind/code"
    std::string text() const;
};

// Pure; every payload ends in a Reply or one of the three errors.
std::variant<Reply, ReplyError> parse_reply(std::string_view payload);

// Readers of one value of a field map; a missing key or an unreadable value reads as absent.
std::optional<std::string> field_text(const FieldMap& m, std::string_view key);
// Optional "+", then ASCII digits only, within 64 bits.
std::optional<std::uint64_t> field_u64(const FieldMap& m, std::string_view key);
// Optional "+" or "-", then ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> field_i64(const FieldMap& m, std::string_view key);
// Standard decimal floating-point text (sign, digits, fraction, exponent; "inf"/"nan" too, the
// callers decide about those).
std::optional<double> field_f64(const FieldMap& m, std::string_view key);

// The same readers on a bare text.
std::optional<std::uint64_t> read_u64(std::string_view s);
std::optional<std::int64_t> read_i64(std::string_view s);
std::optional<double> read_f64(std::string_view s);

// JSON text of a reply, keys in the order "status", "kind", "detail", "req_id", "fields",
// "records", "raw".
std::string reply_json_text(const Reply& reply);

// JSON text of one string value (escaped as the core writer does).
std::string json_string_text(std::string_view s);

}  // namespace corvane::engine
