// corvane-dev llm: one model request as the application makes it.
//   llm ask PROVIDER_FILE REQUEST_FILE [--data-dir D]
// PROVIDER_FILE holds a provider as settings.json does ({"kind":"ollama","base_url":…,"model":…});
// REQUEST_FILE a request (agents/llm/json_forms.hpp); "-" reads standard input. Prints the answer
// as JSON, or the error's sentence and kind on the error stream (status 1). With --data-dir, the
// application's usage recorder writes the llm_usage row and the AI status into D's records
// database, the settings' own provider read from D's settings.json. The Claude API key is the one
// in the system keychain.
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "agents/llm/json_forms.hpp"
#include "agents/llm/request.hpp"
#include "agents/llm/usage.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/settings/settings_file.hpp"
#include "core/settings/sections.hpp"
#include "core/time/clock.hpp"
#include "platform/keychain/keychain.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

constexpr std::string_view kAskUsage = "ask PROVIDER_FILE REQUEST_FILE [--data-dir D]";

int ask(Dev& dev, Args args) {
    ::signal(SIGPIPE, SIG_IGN);  // a tool that closes its input early only fails the write
    std::vector<std::string> files;
    std::optional<std::filesystem::path> data_dir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--data-dir" && i + 1 < args.size()) data_dir = args[++i];
        else files.push_back(args[i]);
    }
    if (files.size() != 2) return usage(dev, "llm", Command{"ask", kAskUsage, nullptr});
    auto provider_text = read_input(dev, files[0]);
    if (!provider_text) return refuse(dev, provider_text.error().message);
    auto provider = settings::read_provider_config(*provider_text);
    if (!provider) return refuse(dev, "provider: " + provider.error().message);
    auto request_text = read_input(dev, files[1]);
    if (!request_text) return refuse(dev, request_text.error().message);
    auto request_json = parse_json(*request_text);
    if (!request_json) return refuse(dev, "request: " + request_json.error().message);
    auto owned = llm::read_llm_request(*request_json);
    if (!owned) return refuse(dev, "request: " + owned.error().message);
    owned->request.task = owned->task;

    std::unique_ptr<records::SharedDb> db;
    llm::UsageHookCell hook;
    if (data_dir) {
        auto conn = records::open_history_db(*data_dir / "history.db");
        if (!conn) return refuse(dev, conn.error().message);
        db = std::make_unique<records::SharedDb>(std::move(*conn));
        std::string own;
        if (auto s = settings::load_settings(*data_dir, now_ms())) {
            own = std::string(llm::provider_display_name(s->provider.kind));
        }
        hook.install([&db, own](const llm::UsageRecord& r) { llm::record_llm_usage(*db, r, now_ms(), own); });
    }
    std::optional<std::string> key;
    if (provider->kind == settings::ProviderConfig::Kind::AnthropicApi) key = keychain::secret_get("anthropic_api_key");
    const llm::LlmEnv env = llm::default_llm_env();
    auto answer = llm::llm_ask(*provider, key, owned->request, env, data_dir ? &hook : nullptr);
    if (!answer) {
        dev.err << llm::llm_error_text(answer.error()) << "\nkind: " << llm::llm_error_kind(answer.error()) << '\n';
        return kRefused;
    }
    dev.out << llm::llm_answer_to_json(*answer) << '\n';
    return kOk;
}

}  // namespace

int area_llm(Dev& dev, Args args) {
    static const Command commands[] = {{"ask", kAskUsage, ask}};
    return run_commands(dev, "llm", commands, args);
}

}  // namespace corvane::dev
