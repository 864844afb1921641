// The core JSON reader: the generic and the strict (record) reading, the list readers and the
// typed reads. Rules: a refusal carries "{problem} at line L column C"; whatever reads writes back
// (compact and pretty) and reads again to the same value; the strict reading accepts a subset of
// the generic one, with the same value.
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "tests/fuzz/driver.hpp"

namespace {

using corvane::Json;
using corvane::fuzz::require;

void check_refusal(const corvane::Error& e) {
    require(!e.message.empty(), "a refusal has a sentence");
    require(e.message.find(" at line ") != std::string::npos && e.message.find(" column ") != std::string::npos,
            "a refusal names its place", e.message);
}

void check_round_trip(const Json& value) {
    std::string compact = corvane::to_json(value);
    auto again = corvane::parse_json(compact);
    require(again.has_value(), "the compact form reads again", compact);
    require(*again == value, "the compact form reads to the same value", compact);
    require(corvane::to_json(*again) == compact, "the compact form is stable", compact);
    auto pretty = corvane::parse_json(corvane::to_json_pretty(value));
    require(pretty.has_value() && *pretty == value, "the pretty form reads to the same value");
    // Written objects never repeat a key.
    require(corvane::parse_json_strict(compact).has_value(), "the compact form reads strictly", compact);
}

void typed_reads(const Json& v) {
    (void)corvane::json_unexpected(v);
    (void)corvane::json_as_i64(v);
    (void)corvane::json_as_i32(v);
    (void)corvane::json_as_u64(v);
    (void)corvane::json_as_u32(v);
    (void)corvane::json_as_u16(v);
    (void)corvane::json_as_u8(v);
    (void)corvane::json_as_bool(v);
    (void)corvane::json_as_string(v);
    auto f = corvane::json_as_f64(v);
    if (!f) require(f.error().message.starts_with("invalid "), "a typed refusal names what came", f.error().message);
}

}  // namespace

void fuzz_one(std::string_view data) {
    auto generic = corvane::parse_json(data);
    std::string member;
    auto strict = corvane::parse_json_strict(data, member);
    if (!generic) {
        check_refusal(generic.error());
        require(!strict.has_value(), "the strict reading accepts only what the generic one does");
    } else {
        check_round_trip(*generic);
        typed_reads(*generic);
        if (generic->is_structured())
            for (const auto& element : *generic) typed_reads(element);
    }
    if (strict) {
        require(generic && *strict == *generic, "the strict reading gives the generic value");
    } else {
        check_refusal(strict.error());
    }
    auto strings = corvane::json_parse_string_list(data);
    if (!strings) require(!strings.error().message.empty(), "a list refusal has a sentence");
    auto numbers = corvane::json_parse_i64_list(data);
    if (!numbers) require(!numbers.error().message.empty(), "a list refusal has a sentence");
}
