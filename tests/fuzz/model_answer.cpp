// A model's free-text answer read for its JSON object, and a provider's failure text classified.
// Rules: an answer yields a JSON value or a format refusal with a sentence; a value found writes
// back and reads again to itself; the classification of any text ends in a kind.
#include <string>

#include <nlohmann/json.hpp>

#include "agents/llm/errors.hpp"
#include "core/json/json.hpp"
#include "tests/fuzz/driver.hpp"

void fuzz_one(std::string_view data) {
    using namespace corvane::llm;
    using corvane::fuzz::require;
    auto found = extract_json_object(data);
    if (found) {
        auto again = corvane::parse_json(corvane::to_json(*found));
        require(again && *again == *found, "the value found writes back and reads again");
    } else {
        require(found.error().kind == LlmError::Kind::BadFormat, "a refusal is a format refusal");
        require(!llm_error_text(found.error()).empty(), "a refusal has a sentence");
    }
    (void)classify_llm_failure(data);
}
