// What the command-line AI tools print, read the way a run reads it: the Claude tool's result line
// and its answer, the Codex tool's token count, the refusal of an option, the tail shown in errors.
// The input is the tool's standard output, then (after the first NUL byte) its error output; the
// first byte's low bit is whether the tool exited with success.
// Rules: a result line is a trimmed line of the output holding an object of type "result"; a
// result reads into an answer or a refusal with a sentence; an answer's token counts never wrap
// and its models are in order of cost; a token count is a number printed on a line.
#include <algorithm>
#include <string>

#include "agents/llm/cli.hpp"
#include "agents/llm/errors.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "tests/fuzz/driver.hpp"

namespace {

void check_answer(const corvane::llm::LlmResult<corvane::llm::LlmAnswer>& got) {
    using corvane::fuzz::require;
    if (!got) {
        require(!corvane::llm::llm_error_text(got.error()).empty(), "a refusal has a sentence");
        return;
    }
    const auto& a = *got;
    if (a.input_tokens) {
        require(*a.input_tokens >= a.cache_read.value_or(0) && *a.input_tokens >= a.cache_write.value_or(0),
                "the input count holds the cached tokens (no wrap)");
    }
    for (std::size_t i = 0; i < a.models.size(); ++i) {
        const auto& m = a.models[i];
        require(m.input_tokens >= m.cache_read && m.input_tokens >= m.cache_write,
                "a model's input count holds its cached tokens (no wrap)", m.model);
        if (i == 0) continue;
        const auto& p = a.models[i - 1];
        const double cp = p.cost_usd.value_or(0), cm = m.cost_usd.value_or(0);
        require(cp > cm || (cp == cm && p.output_tokens >= m.output_tokens), "the models are in order of cost",
                m.model);
    }
    if (!a.models.empty()) {
        const auto first = std::min_element(a.models.begin(), a.models.end(),
                                            [](const auto& x, const auto& y) { return x.model < y.model; });
        require(a.model == first->model, "the model named is the first in byte order", a.model);
    }
    if (a.json) require(a.json->is_object(), "structured output is an object");
}

}  // namespace

void fuzz_one(std::string_view data) {
    using namespace corvane::llm;
    using corvane::fuzz::require;
    const bool success = !data.empty() && (static_cast<unsigned char>(data.front()) & 1) != 0;
    if (!data.empty()) data.remove_prefix(1);
    const auto nul = data.find('\0');
    const std::string_view out = data.substr(0, nul);
    const std::string_view err = nul == std::string_view::npos ? std::string_view{} : data.substr(nul + 1);

    if (auto line = find_result_line(out)) {
        require(line->data() >= out.data() && line->data() + line->size() <= out.data() + out.size(),
                "the result line is part of the output");
        require(*line == corvane::text::trim(*line), "the result line is trimmed");
        require(line->find('\n') == std::string_view::npos, "the result line is one line");
        auto v = corvane::parse_json(*line);
        require(v && v->is_object() && v->value("type", corvane::Json()) == "result", "the result line is a result object");
        check_answer(parse_claude_result(*line, success, err));
    }
    check_answer(parse_claude_result(out, success, err));

    if (auto n = codex_token_count(out, err)) {
        const std::string digits = std::to_string(*n);
        std::string bare;
        for (char c : data)
            if (c != ',') bare.push_back(c);
        require(bare.find(digits) != std::string::npos || *n == 0, "a token count was printed", digits);
    }
    if (cli_refused_max_turns(out, err)) {
        const std::string all = corvane::text::to_lower_ascii(std::string(data));
        require(all.find("--max-turns") != std::string::npos, "a refused option is named");
    }
    const std::string tail = tail_chars(out, 400);
    require(corvane::text::char_count(tail) <= 400, "the tail is cut to its limit");
}
