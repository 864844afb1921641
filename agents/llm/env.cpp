#include <cstdlib>
#include <string_view>

#include "agents/llm/request.hpp"

namespace corvane::llm {

LlmEnv default_llm_env() {
    static const std::string origin = anthropic_origin_from_environment();
    LlmEnv env;
    env.anthropic_origin = origin;
    const char* offline = std::getenv("CORVANE_OFFLINE");
    env.offline = offline != nullptr && std::string_view(offline) == "1";
    return env;
}

}  // namespace corvane::llm
