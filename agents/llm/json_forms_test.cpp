#include "agents/llm/json_forms.hpp"

#include <gtest/gtest.h>

namespace corvane::llm {
namespace {

TEST(LlmJsonForms, RequestAndAnswer) {
    auto r = read_llm_request(parse_json(R"({"system":"s","prompt":"p","task":"brief.write","timeout_ms":1500,"web":true,
        "max_searches":3,"schema":{"type":"object"},"attachments":[{"name":"a.png","media_type":"image/png","data_base64":"UE5H"}],
        "turn":{"id":"t1","round":2,"kind":"fallback"}})").value());
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->task, "brief.write");
    EXPECT_EQ(r->request.timeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(r->request.attachments.at(0).data, "PNG");
    EXPECT_EQ(r->request.turn->kind, TurnKind::Fallback);
    EXPECT_EQ(read_llm_request(parse_json(R"({"attachments":[{"data_base64":"U"}]})").value()).error().message,
              "`data_base64` of  is not Base64");
    EXPECT_EQ(read_llm_request(parse_json(R"({"turn":{"kind":"lunch"}})").value()).error().message, "unknown turn kind lunch");

    LlmAnswer a;
    a.text = "t";
    a.model = "m";
    a.cost_usd = 0.0;
    a.citations = {{"https://a.example/x", ""}};
    EXPECT_EQ(llm_answer_to_json(a),
              R"({"text":"t","model":"m","input_tokens":null,"output_tokens":null,"web_searches":null,"cost_usd":0.0,)"
              R"("cache_read":null,"cache_write":null,"num_turns":null,"citations":[{"url":"https://a.example/x","title":""}],)"
              R"("models":[],"json":null})");
    EXPECT_EQ(llm_error_kind(LlmError::request_failed(kOllama, "HTTP 404: model not found")), "other");
    EXPECT_EQ(llm_error_kind(LlmError::bad_format("x")), "bad_format");
    EXPECT_EQ(llm_error_kind(LlmError::message("no Anthropic API key saved")), "invalid_key");
}

}  // namespace
}  // namespace corvane::llm
