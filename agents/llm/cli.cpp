#include "agents/llm/cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "agents/llm/anthropic.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/clock.hpp"
#include "platform/process/process.hpp"

namespace corvane::llm {
namespace {

namespace fs = std::filesystem;
constexpr const char* kLog = "corvane_agents::llm";

std::atomic<std::uint64_t> g_run_counter{0};

// Removes the work folder on every path once it exists; links inside are removed, not followed.
struct FolderGuard {
    fs::path path;
    ~FolderGuard() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

std::uint32_t clamp_searches(std::uint32_t m) { return std::clamp<std::uint32_t>(m, 1, 20); }

std::optional<std::uint64_t> count_of(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(std::string(key));
    if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    const auto v = it->get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

// Token counts add up without wrapping: a tool printing absurd counts gives the largest count.
std::uint64_t add_counts(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

const Json* member(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(std::string(key));
    return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<double> number_member(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// The lines of a text from the last backwards; a final line feed (and a carriage return before
// it) do not make an empty last line; each line loses a trailing carriage return.
std::vector<std::string_view> lines_backwards(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.ends_with('\n')) text.remove_suffix(1);
    std::size_t start = 0;
    for (;;) {
        const auto nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

std::optional<std::uint64_t> whole_number(std::string_view line) {
    std::string digits;
    for (char c : text::trim(line))
        if (c != ',') digits.push_back(c);
    std::string_view d = digits;
    if (d.starts_with('+')) d.remove_prefix(1);
    if (d.empty()) return std::nullopt;
    for (char c : d)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
    if (ec != std::errc() || p != d.data() + d.size()) return std::nullopt;
    return v;
}

std::string_view blank_or(std::string_view a, std::string_view b) { return text::trim(a).empty() ? b : a; }

// The work folder's failures are setup messages with the system's error text.
LlmError folder_error(const Error& e) { return LlmError::message(e.message); }

}  // namespace

Result<fs::path> make_run_folder(const fs::path& root) {
    const auto pid = static_cast<long long>(::getpid());
    for (int tries = 0; tries < 1000; ++tries) {
        const std::uint64_t n = g_run_counter.fetch_add(1);
        const fs::path p = root / fmt::format("corvane-{}-{}-{}", pid, std::max<std::int64_t>(0, now_ms()), n);
        if (::mkdir(p.c_str(), 0700) == 0) return p;
        if (errno != EEXIST) return fail(std::strerror(errno));
    }
    return fail(std::strerror(EEXIST));
}

std::string attachment_file_name(std::string_view media_type, std::size_t position) {
    std::string_view ext = "bin";
    if (media_type == "application/pdf") ext = "pdf";
    else if (media_type == "image/jpeg") ext = "jpg";
    else if (media_type == "image/webp") ext = "webp";
    else if (media_type == "image/png") ext = "png";
    else if (media_type == "image/gif") ext = "gif";
    return fmt::format("att-{}.{}", position, ext);
}

Status write_new_file(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return fail(std::strerror(e));
        }
        done += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) return fail(std::strerror(errno));
    return {};
}

LlmResult<ToolOutput> run_tool(const ToolRun& run, std::string_view input, std::chrono::nanoseconds timeout,
                               std::string_view display_name, const LlmEnv& env) {
    process::PipedCommand c{run.program, run.args, run.cwd, run.env};
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    bool outer_first = false;
    if (env.deadline && *env.deadline < deadline) {
        deadline = *env.deadline;
        outer_first = true;
    }
    auto ran = process::run_piped(c, input, deadline, env.stop);
    if (!ran) {
        // A start failure and a failed wait both carry the system's text.
        return std::unexpected(LlmError::request_failed(display_name, "could not start: " + ran.error().message));
    }
    if (ran->end == process::PipedEnd::Stopped || (ran->end == process::PipedEnd::TimedOut && outer_first)) {
        return std::unexpected(abandoned_error());
    }
    if (ran->end == process::PipedEnd::TimedOut) return std::unexpected(LlmError::timed_out(timeout));
    return ToolOutput{text::to_valid_utf8(ran->out), text::to_valid_utf8(ran->err), ran->exit_status == 0};
}

std::string tail_chars(std::string_view t, std::size_t n) { return std::string(text::suffix_chars(text::trim(t), n)); }

std::string web_budget_note(const LlmRequest& r) {
    if (!r.web || !r.max_searches) return {};
    return fmt::format(
        "\n\n(Web budget: about {} searches. Plan them, never repeat one, open a page only when a result's summary is "
        "not enough, and write your answer once the budget is used.)",
        clamp_searches(*r.max_searches));
}

ClaudeInput claude_input(std::string_view prompt, std::string_view suffix, bool tools_present) {
    ClaudeInput in;
    in.plain = std::string(prompt) + std::string(suffix);
    in.no_cache = !tools_present;
    if (tools_present) {
        auto pieces = split_data_blocks(prompt);
        if (pieces.size() >= 2) {
            Json content = Json::array();
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                std::string t(pieces[i]);
                if (i == 0) t += suffix;
                content.push_back(Json{{"type", "text"}, {"text", std::move(t)}});
            }
            Json line{{"type", "user"}, {"message", Json{{"role", "user"}, {"content", std::move(content)}}}};
            in.block_line = to_json(line) + "\n";
        }
    }
    return in;
}

ToolRun claude_cli_command(const ToolCommand& tool, const fs::path& folder, const fs::path& system_file,
                           std::string_view tools, std::string_view model, std::string_view effort,
                           const LlmRequest& request, ClaudeCommandOptions o) {
    ToolRun run;
    run.program = tool.program;
    run.args = tool.args;
    auto& a = run.args;
    a.insert(a.end(), {"-p", "--output-format"});
    if (o.stream) a.insert(a.end(), {"stream-json", "--verbose", "--input-format", "stream-json"});
    else a.push_back("json");
    a.insert(a.end(), {"--no-session-persistence", "--strict-mcp-config", "--setting-sources", ""});
    a.insert(a.end(), {"--system-prompt-file", system_file.string()});
    a.insert(a.end(), {"--tools", std::string(tools)});
    if (!tools.empty()) a.insert(a.end(), {"--allowedTools", std::string(tools)});
    if (auto m = text::trim(model); !m.empty()) a.insert(a.end(), {"--model", std::string(m)});
    if (auto e = text::trim(effort); !e.empty()) a.insert(a.end(), {"--effort", std::string(e)});
    if (request.schema) a.insert(a.end(), {"--json-schema", to_json(*request.schema)});
    if (o.allow_max_turns && request.web && request.max_searches) {
        a.insert(a.end(), {"--max-turns", std::to_string(2 * clamp_searches(*request.max_searches) + 4)});
    }
    run.cwd = folder;
    if (o.no_cache) run.env.emplace_back("DISABLE_PROMPT_CACHING", "1");
    return run;
}

std::optional<std::string_view> find_result_line(std::string_view out) {
    for (std::string_view line : lines_backwards(out)) {
        const std::string_view t = text::trim(line);
        if (t.empty() || t.front() != '{') continue;
        auto v = parse_json(t);
        if (!v || !v->is_object()) continue;
        if (text_member(*v, "type") == "result") return t;
    }
    return std::nullopt;
}

LlmResult<LlmAnswer> parse_claude_result(std::string_view text_in, bool success, std::string_view err) {
    const std::string_view t = text::trim(text_in);
    auto parsed = parse_json(t);
    if (!parsed) {
        return std::unexpected(
            LlmError::request_failed(kClaudeCli, "unexpected output: " + tail_chars(blank_or(t, err), 400)));
    }
    const Json& v = *parsed;
    const auto subtype = text_member(v, "subtype");
    const auto result = text_member(v, "result");
    if (subtype == "error_max_turns" && (!result || text::trim(*result).empty())) {
        return std::unexpected(LlmError::search_limit());
    }
    bool answered = success;
    if (const Json* e = member(v, "is_error"); e != nullptr && e->is_boolean()) answered = !e->get<bool>();
    if (answered && (!subtype || *subtype == "success")) {
        LlmAnswer a;
        a.text = result.value_or("");
        if (const Json* so = member(v, "structured_output"); so != nullptr && so->is_object()) a.json = *so;
        static const Json kNone;
        const Json* usage = member(v, "usage");
        const Json& u = usage != nullptr ? *usage : kNone;
        const auto cr = count_of(u, "cache_read_input_tokens");
        const auto cw = count_of(u, "cache_creation_input_tokens");
        if (auto in = count_of(u, "input_tokens"))
            a.input_tokens = add_counts(add_counts(*in, cr.value_or(0)), cw.value_or(0));
        a.output_tokens = count_of(u, "output_tokens");
        if (const Json* stu = member(u, "server_tool_use")) a.web_searches = count_of(*stu, "web_search_requests");
        a.cache_read = cr;
        a.cache_write = cw;
        a.cost_usd = number_member(v, "total_cost_usd");
        a.num_turns = count_of(v, "num_turns");
        if (const Json* mu = member(v, "modelUsage"); mu != nullptr && mu->is_object()) {
            for (auto it = mu->begin(); it != mu->end(); ++it) {
                ModelUsage m;
                m.model = it.key();
                const Json& e = it.value();
                const std::uint64_t read = count_of(e, "cacheReadInputTokens").value_or(0);
                const std::uint64_t write = count_of(e, "cacheCreationInputTokens").value_or(0);
                m.input_tokens = add_counts(add_counts(count_of(e, "inputTokens").value_or(0), read), write);
                m.output_tokens = count_of(e, "outputTokens").value_or(0);
                m.cache_read = read;
                m.cache_write = write;
                m.cost_usd = number_member(e, "costUSD");
                a.models.push_back(std::move(m));
            }
            if (!a.models.empty()) a.model = a.models.front().model;  // the first name in byte order
            std::stable_sort(a.models.begin(), a.models.end(), [](const ModelUsage& x, const ModelUsage& y) {
                const double cx = x.cost_usd.value_or(0), cy = y.cost_usd.value_or(0);
                if (cx != cy) return cx > cy;
                return x.output_tokens > y.output_tokens;
            });
        }
        return a;
    }
    return std::unexpected(LlmError::request_failed(kClaudeCli, result ? *result : subtype ? *subtype : "error"));
}

bool cli_refused_max_turns(std::string_view out, std::string_view err) {
    std::string joined = text::to_lower_ascii(std::string(out) + "\n" + std::string(err));
    if (joined.find("--max-turns") == std::string::npos) return false;
    for (std::string_view p : {"unknown option", "unknown argument", "unrecognized"}) {
        if (joined.find(p) != std::string::npos) return true;
    }
    return false;
}

std::optional<std::uint64_t> codex_token_count(std::string_view out, std::string_view err) {
    for (std::string_view source : {out, err}) {
        for (std::string_view line : lines_backwards(source)) {
            if (auto n = whole_number(line)) return n;
        }
    }
    return std::nullopt;
}

LlmResult<LlmAnswer> run_claude_cli(const ToolCommand& tool, std::string_view model, std::string_view effort,
                                    const LlmRequest& request, const LlmEnv& env) {
    auto made = make_run_folder(env.temp_dir);
    if (!made) return std::unexpected(folder_error(made.error()));
    FolderGuard guard{*made};
    const fs::path& folder = *made;
    const fs::path system_file = folder / "system.txt";
    if (auto w = write_new_file(system_file, request.system); !w) return std::unexpected(folder_error(w.error()));

    std::vector<std::string> written;
    for (std::size_t i = 0; i < request.attachments.size(); ++i) {
        const auto& att = request.attachments[i];
        const fs::path p = folder / attachment_file_name(att.media_type, i + 1);
        if (auto w = write_new_file(p, att.data); !w) {
            return std::unexpected(LlmError::message("could not write an attachment: " + w.error().message));
        }
        written.push_back(fmt::format("{} (\"{}\")", p.string(), att.name));
    }
    std::vector<std::string> tool_names;
    if (request.web) tool_names.insert(tool_names.end(), {"WebSearch", "WebFetch"});
    if (!written.empty()) tool_names.push_back("Read");
    const std::string tools = text::strings_join(tool_names, ",");
    const std::string suffix =
        written.empty() ? web_budget_note(request)
                        : fmt::format("\n\nThe trader attached these files: {}. Open each with the Read tool and look at "
                                      "it before you answer.",
                                      text::strings_join(written, ", "));
    const ClaudeInput input = claude_input(request.prompt, suffix, !tools.empty());

    ToolCommand start = tool;
    if (auto p = program_to_start(tool, ToolKind::Claude, env.tool_search)) start.program = *p;
    auto command = [&](ClaudeCommandOptions o) {
        return claude_cli_command(start, folder, system_file, tools, model, effort, request, o);
    };

    if (input.block_line) {
        auto ran = run_tool(command({true, false, true}), *input.block_line, request.timeout, kClaudeCli, env);
        if (!ran) return std::unexpected(ran.error());
        if (auto line = find_result_line(ran->out)) return parse_claude_result(*line, ran->success, ran->err);
        LOG_WARN(kLog, "Claude CLI gave no result for a prompt sent as blocks ({}); sending it as one block",
                 tail_chars(blank_or(ran->out, ran->err), 200));
    }
    auto ran = run_tool(command({false, input.no_cache, true}), input.plain, request.timeout, kClaudeCli, env);
    if (!ran) return std::unexpected(ran.error());
    if (!ran->success && request.web && request.max_searches && cli_refused_max_turns(ran->out, ran->err)) {
        LOG_WARN(kLog, "this Claude CLI doesn't take --max-turns; running the web research without the hard cap");
        auto again = run_tool(command({false, input.no_cache, false}), input.plain, request.timeout, kClaudeCli, env);
        if (!again) return std::unexpected(again.error());
        return parse_claude_result(again->out, again->success, again->err);
    }
    return parse_claude_result(ran->out, ran->success, ran->err);
}

LlmResult<LlmAnswer> run_codex_cli(const ToolCommand& tool, std::string_view model, const LlmRequest& request,
                                   const LlmEnv& env) {
    auto made = make_run_folder(env.temp_dir);
    if (!made) return std::unexpected(folder_error(made.error()));
    FolderGuard guard{*made};
    const fs::path& folder = *made;
    const fs::path answer_path = folder / "answer.txt";

    ToolRun run;
    run.program = tool.program;
    if (auto p = program_to_start(tool, ToolKind::Codex, env.tool_search)) run.program = *p;
    run.cwd = folder;
    auto& a = run.args;
    a = tool.args;
    if (request.web) a.push_back("--search");
    a.insert(a.end(), {"exec", "--skip-git-repo-check", "--ephemeral", "--ignore-user-config", "--sandbox", "read-only",
                       "--color", "never", "-o", answer_path.string()});
    if (auto m = text::trim(model); !m.empty()) a.insert(a.end(), {"-m", std::string(m)});
    if (request.schema) {
        const fs::path schema_path = folder / "schema.json";
        if (auto w = write_new_file(schema_path, to_json(*request.schema)); !w) {
            return std::unexpected(folder_error(w.error()));
        }
        a.insert(a.end(), {"--output-schema", schema_path.string()});
    }
    std::vector<std::string> others;
    for (std::size_t i = 0; i < request.attachments.size(); ++i) {
        const auto& att = request.attachments[i];
        if (!is_image(att)) {
            others.push_back(att.name);
            continue;
        }
        const fs::path p = folder / attachment_file_name(att.media_type, i + 1);
        if (auto w = write_new_file(p, att.data); !w) {
            return std::unexpected(LlmError::message("could not write an attachment: " + w.error().message));
        }
        a.push_back("--image=" + p.string());
    }
    a.push_back("-");
    const std::string input = fmt::format(
        "<instructions>\n{}\n\nDo not run shell commands or read local files; this task needs only reasoning{}.\n"
        "</instructions>\n\n{}{}",
        request.system, request.web ? " and web search" : "", request.prompt, unsupported_attachment_note(others));

    auto ran = run_tool(run, input, request.timeout, kCodexCli, env);
    if (!ran) return std::unexpected(ran.error());
    std::string answer;
    {
        std::error_code ec;
        if (fs::is_regular_file(answer_path, ec)) {
            const int fd = ::open(answer_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                char buf[65536];
                ssize_t got;
                while ((got = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(got));
                ::close(fd);
            }
        }
    }
    if (ran->success && !text::trim(answer).empty()) {
        LlmAnswer out;
        out.text = text::to_valid_utf8(answer);
        out.output_tokens = codex_token_count(ran->out, ran->err);
        out.model = model.empty() ? "codex" : std::string(model);
        return out;
    }
    return std::unexpected(LlmError::request_failed(kCodexCli, tail_chars(blank_or(ran->err, ran->out), 600)));
}

}  // namespace corvane::llm
