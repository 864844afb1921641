#include "agents/llm/errors.hpp"

#include <gtest/gtest.h>

namespace corvane::llm {
namespace {

using namespace std::chrono_literals;

TEST(LlmErrors, Classification) {
    const std::pair<const char*, FailureKind> cases[] = {
        {"HTTP 401: bad key", FailureKind::InvalidKey},
        {"HTTP 403 permission_error: no", FailureKind::InvalidKey},
        {"HTTP 429 rate_limit_error: slow down", FailureKind::RateLimited},
        {"HTTP 503 : no details", FailureKind::Outage},
        {"HTTP 418: rate limit reached", FailureKind::Other},  // the status decides alone
        {"HTTP 99999999999 rate limit", FailureKind::RateLimited},  // too long for 16 bits: the phrases
        {"Failed: CONNECTION REFUSED by host", FailureKind::Outage},
        {"Overloaded right now", FailureKind::Outage},
        {"monthly usage limit reached", FailureKind::RateLimited},
        {"Please run /login first", FailureKind::InvalidKey},
        {"error sending request: Couldn't connect to server", FailureKind::Outage},
        {"timed out after 900s", FailureKind::Outage},
        {"Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server (is Ollama running?)",
         FailureKind::Outage},
        {"something odd", FailureKind::Other},
        {"AUTHENTICATION failed (Kelvin sign: \xE2\x84\xAA)", FailureKind::InvalidKey},
    };
    for (auto [text, kind] : cases) EXPECT_EQ(classify_llm_failure(text), kind) << text;
}

TEST(LlmErrors, DisplayTexts) {
    EXPECT_EQ(llm_error_text(LlmError::request_failed(kOllama, "HTTP 404: model not found")),
              "Ollama request failed: HTTP 404: model not found");
    EXPECT_EQ(llm_error_text(LlmError::timed_out(900s)), "timed out after 900s");
    EXPECT_EQ(llm_error_text(LlmError::timed_out(300ms)), "timed out after 300ms");
    EXPECT_EQ(llm_error_text(LlmError::declined("cyber")), "the model declined the request (cyber)");
    EXPECT_EQ(llm_error_text(LlmError::cut_off()), "the answer was cut off (max tokens)");
    EXPECT_EQ(llm_error_text(LlmError::search_limit()), "the web research reached its search limit before it finished");
    EXPECT_EQ(duration_text(1500ms), "1.5s");
    EXPECT_EQ(duration_text(1500us), "1.5ms");
    EXPECT_EQ(duration_text(20us), "20\xC2\xB5s");
    EXPECT_EQ(duration_text(7ns), "7ns");
    EXPECT_EQ(duration_text(1000000001ns), "1.000000001s");
}

TEST(LlmErrors, JsonOutOfAnswers) {
    EXPECT_EQ(extract_json_object("Here it is: {\"a\": 1} hope it helps").value(), Json({{"a", 1}}));
    EXPECT_EQ(extract_json_object("  [1, 2]  ").value(), Json::array({1, 2}));
    EXPECT_EQ(extract_json_object("no braces at all").error(), LlmError::bad_format("no JSON object in the answer"));
    EXPECT_EQ(extract_json_object("} backwards {").error(), LlmError::bad_format("no JSON object in the answer"));
    auto bad = extract_json_object("prose {\"a\": 1,} more");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, LlmError::Kind::BadFormat);
    EXPECT_NE(bad.error().text.find("at line 1 column "), std::string::npos) << bad.error().text;
    EXPECT_EQ(llm_error_text(extract_json_object("x").error()),
              "the answer did not match the expected format: no JSON object in the answer");
}

TEST(LlmErrors, AttachmentNote) {
    EXPECT_EQ(unsupported_attachment_note({}), "");
    EXPECT_EQ(unsupported_attachment_note({"a.pdf", "b.xlsx"}),
              "\n\n(The trader attached a.pdf, b.xlsx but this AI provider cannot open that kind of file. Say so "
              "briefly and work from the text.)");
}

}  // namespace
}  // namespace corvane::llm
