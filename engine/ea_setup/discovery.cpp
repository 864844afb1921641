#include "engine/ea_setup/discovery.hpp"

#include "core/text/text.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

namespace corvane::ea_setup {

namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::string_view trim_ws(std::string_view s) {
    auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && sp(s.front())) s.remove_prefix(1);
    while (!s.empty() && sp(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        auto line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

std::optional<std::string> source_version(const fs::path& source) {
    auto text = read_text_file(source);
    if (!text) return std::nullopt;
    for (auto line : lines_of(*text)) {
        if (line.find("#property version") == std::string_view::npos) continue;
        auto q1 = line.find('"');
        if (q1 == std::string_view::npos) return std::string();
        auto rest = line.substr(q1 + 1);
        auto q2 = rest.find('"');
        return std::string(q2 == std::string_view::npos ? rest : rest.substr(0, q2));
    }
    return std::nullopt;
}

std::string name_for(const std::optional<std::string>& install_dir, const fs::path& data_dir) {
    if (install_dir) {
        std::string_view t = *install_dir;
        while (!t.empty() && t.back() == '/') t.remove_suffix(1);
        auto slash = t.rfind('/');
        auto last = slash == std::string_view::npos ? t : t.substr(slash + 1);
        if (!last.empty() && last != ".." && last != ".") return std::string(last);
    }
    return text::to_valid_utf8(data_dir.filename().string());
}

}  // namespace

// One pgrep run per folder: true when a terminal of that kind runs.
bool platform_running(Platform p) {
    // Run with an argument list: a shell between would itself match the pattern.
    char prog[] = "pgrep";
    char flag[] = "-f";
    char mt5[] = "terminal64.exe";
    char mt4[] = "terminal.exe";
    char* argv[] = {prog, flag, p == Platform::MT5 ? mt5 : mt4, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, prog, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool terminal_running(const fs::path& data_dir) {
    return platform_running(data_folder_platform(data_dir).value_or(Platform::MT4));
}

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view word_at(std::string_view line, std::size_t at) {
    std::size_t end = at;
    while (end < line.size() && !is_space_byte(line[end])) ++end;
    return line.substr(at, end - at);
}

// The address a refusal line names: the word after "add " in "add http...", else scheme, host
// and port of its first http:// (or https://) address, else the empty text.
std::string refused_url(std::string_view line) {
    if (auto add = line.find("add http"); add != std::string_view::npos) return std::string(word_at(line, add + 4));
    auto at = line.find("http://");
    if (at == std::string_view::npos) at = line.find("https://");
    if (at == std::string_view::npos) return {};
    std::string_view word = word_at(line, at);
    auto scheme_end = word.find("://") + 3;
    auto slash = word.find('/', scheme_end);
    return std::string(slash == std::string_view::npos ? word : word.substr(0, slash));
}

void add_prefix_roots(const fs::path& prefix, std::vector<fs::path>& roots) {
    std::error_code ec;
    for (fs::directory_iterator it(prefix / "drive_c/users", ec), end; !ec && it != end; it.increment(ec))
        roots.push_back(it->path() / "AppData/Roaming/MetaQuotes/Terminal");
    for (const char* pf : {"Program Files (x86)", "Program Files"}) {
        fs::path folder = prefix / "drive_c" / pf;
        bool any = false;
        std::error_code ec2;
        for (fs::directory_iterator it(folder, ec2), end; !ec2 && it != end; it.increment(ec2)) {
            if (is_dir(it->path() / "MQL4") || is_dir(it->path() / "MQL5")) {
                any = true;
                break;
            }
        }
        if (any) roots.push_back(folder);
    }
}

}  // namespace

void write_terminal(JsonWriter& w, const MtTerminal& t) {
    w.begin_object()
        .field("data_dir", t.data_dir)
        .field("platform", platform_name(t.platform))
        .field("running", t.running)
        .field("install_dir", t.install_dir)
        .field("name", t.name)
        .field("ea_installed", t.ea_installed)
        .field("ea_compiled", t.ea_compiled)
        .field("ea_version", t.ea_version)
        .field("blocked_url", t.blocked_url)
        .field("ea_removed", t.ea_removed)
        .end_object();
}

std::string terminal_json(const MtTerminal& t) {
    JsonWriter w;
    write_terminal(w, t);
    return w.take();
}

std::optional<Platform> data_folder_platform(const fs::path& dir) {
    if (is_dir(dir / "MQL5/Experts")) return Platform::MT5;
    if (is_dir(dir / "MQL4/Experts")) return Platform::MT4;
    return std::nullopt;
}

std::optional<std::string> read_text_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::string out;
        std::size_t n = (bytes.size() - 2) / 2;
        auto unit = [&](std::size_t k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 + 2 * k])) |
                   (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3 + 2 * k])) << 8);
        };
        for (std::size_t k = 0; k < n; ++k) {
            std::uint32_t u = unit(k);
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (k + 1 >= n) return std::nullopt;
                std::uint32_t lo = unit(k + 1);
                if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
                text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++k;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                return std::nullopt;
            } else {
                text::append_utf8(out, u);
            }
        }
        return out;
    }
    return text::to_valid_utf8(bytes);
}

std::optional<std::string> scan_experts_log(std::string_view text) {
    std::optional<std::string> found;
    for (auto line : lines_of(text)) {
        if (line.find("Gantrel") == std::string_view::npos) continue;
        std::string lower = ascii_lower(line);
        if (lower.find("reachable again") != std::string::npos || lower.find("initialized") != std::string::npos) {
            found.reset();
        } else if (lower.find("4060") != std::string::npos || lower.find("4014") != std::string::npos ||
                   (lower.find("webrequest") != std::string::npos && lower.find("not allowed") != std::string::npos)) {
            found = refused_url(line);
        }
    }
    return found;
}

bool scan_terminal_journal(std::string_view text) {
    std::vector<std::pair<std::string, bool>> charts;
    for (auto line : lines_of(text)) {
        auto at = line.find("Gantrel");
        if (at == std::string_view::npos) continue;
        std::string_view rest = line.substr(at + 7);
        std::string lower = ascii_lower(rest);
        bool loaded;
        if (lower.find("loaded successfully") != std::string::npos)
            loaded = true;
        else if (lower.find("removed") != std::string::npos)
            loaded = false;
        else
            continue;
        std::size_t i = 0;
        while (i < rest.size() && is_space_byte(rest[i])) ++i;
        std::string key;
        for (; i < rest.size() && !is_space_byte(rest[i]) && rest[i] != ':'; ++i)
            if (rest[i] != '(' && rest[i] != ')') key.push_back(rest[i]);
        auto it = std::find_if(charts.begin(), charts.end(), [&](const auto& c) { return c.first == key; });
        if (it == charts.end())
            charts.emplace_back(std::move(key), loaded);
        else
            it->second = loaded;
    }
    return !charts.empty() && std::none_of(charts.begin(), charts.end(), [](const auto& c) { return c.second; });
}

std::vector<MtTerminal> discover_terminals() { return discover_terminals(system_setup_env()); }

std::vector<MtTerminal> discover_terminals(const SetupEnv& env) {
    std::vector<MtTerminal> out;
    if (!env.home || env.home->empty()) return out;
    const fs::path home = *env.home;

    std::vector<fs::path> roots;
    for (const char* bundle : {"net.metaquotes.wine.metatrader4", "com.metaquotes.metatrader4",
                               "net.metaquotes.wine.metatrader5", "com.metaquotes.metatrader5"})
        add_prefix_roots(home / "Library/Application Support" / bundle, roots);
    // Wine prefixes on this system: the default one and the one named by WINEPREFIX.
    add_prefix_roots(home / ".wine", roots);
    if (env.wine_prefix && !env.wine_prefix->empty()) {
        std::error_code ec;
        if (!fs::equivalent(*env.wine_prefix, home / ".wine", ec)) add_prefix_roots(*env.wine_prefix, roots);
    }

    // Whether a terminal of each kind runs: asked once per kind, not once per folder.
    std::optional<bool> running[2];
    auto kind_running = [&](Platform p) {
        auto& known = running[p == Platform::MT5 ? 1 : 0];
        if (!known) known = platform_running(p);
        return *known;
    };
    for (const auto& root : roots) {
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path d = it->path();
            auto kind = data_folder_platform(d);
            if (!kind) continue;
            MtTerminal t;
            t.platform = *kind;
            const fs::path experts = d / (*kind == Platform::MT5 ? "MQL5" : "MQL4") / "Experts";
            if (auto origin = read_text_file(d / "origin.txt")) {
                auto trimmed = trim_ws(*origin);
                if (!trimmed.empty()) t.install_dir = std::string(trimmed);
            }
            t.name = name_for(t.install_dir, d);
            std::error_code fec;
            t.ea_compiled =
                fs::is_regular_file(experts / (*kind == Platform::MT5 ? "Gantrel.ex5" : "Gantrel.ex4"), fec);
            std::optional<std::string> note;
            if (auto v = read_text_file(experts / "Gantrel.version")) note = std::string(trim_ws(*v));
            if (t.ea_compiled && note && !note->empty())
                t.ea_version = *note;
            else
                t.ea_version = source_version(experts / (*kind == Platform::MT5 ? "Gantrel.mq5" : "Gantrel.mq4"));
            t.ea_installed = t.ea_version.has_value() || t.ea_compiled;
            t.running = kind_running(*kind);
            if (t.running) {
                const std::string day = (env.today ? env.today() : local_date_key()) + ".log";
                const fs::path code = d / (*kind == Platform::MT5 ? "MQL5" : "MQL4");
                if (auto log = read_text_file(code / "Logs" / day)) t.blocked_url = scan_experts_log(*log);
                if (auto journal = read_text_file(d / "logs" / day)) t.ea_removed = scan_terminal_journal(*journal);
            }
            t.data_dir = text::to_valid_utf8(d.string());
            out.push_back(std::move(t));
        }
    }
    return out;
}

}  // namespace corvane::ea_setup
