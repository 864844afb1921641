#include "platform/login_item/login_item.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace corvane::login_item {
namespace {

namespace fs = std::filesystem;

std::string os_error(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }

bool has_control(std::string_view s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// One argument of Exec: quoted when it holds a reserved character; inside quotes ", `, $ and the
// backslash take a backslash. A literal % is written %%.
std::string exec_arg(std::string_view arg) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`=";
    std::string escaped;
    for (char c : arg) {
        if (c == '%') {
            escaped += "%%";
            continue;
        }
        escaped += c;
    }
    if (!arg.empty() && escaped.find_first_of(kReserved) == std::string::npos) return escaped;
    std::string out = "\"";
    for (char c : escaped) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// A string value of a desktop entry: a backslash is written twice.
std::string entry_value(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

Result<fs::path> entry_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config && fs::path(config).is_absolute()) return fs::path(config) / "autostart" / kEntryName;
    const char* home = std::getenv("HOME");
    if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".config" / "autostart" / kEntryName;
    return fail("the home folder is not known");
}

Result<std::string> entry_text(const fs::path& program, const std::vector<std::string>& args) {
    if (!program.is_absolute()) return fail("the program path must be absolute");
    if (has_control(program.native())) return fail("the program path holds a control character");
    std::string exec = exec_arg(program.native());
    for (const auto& a : args) {
        if (has_control(a)) return fail("a start argument holds a control character");
        exec += ' ';
        exec += exec_arg(a);
    }
    return fmt::format(
        "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Corvane\nComment=Starts Corvane in the menu bar\n"
        "Exec={}\nTerminal=false\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
        entry_value(exec));
}

Status enable(const fs::path& program, const std::vector<std::string>& args) {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    auto text = entry_text(program, args);
    if (!text) return std::unexpected(text.error());
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return fail(fmt::format("{}: {}", path->parent_path().string(), ec.message()));
    fs::path tmp = *path;
    tmp += ".tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(os_error(errno));
    std::size_t done = 0;
    while (done < text->size()) {
        ssize_t n = ::write(fd, text->data() + done, text->size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(os_error(e));
        }
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(tmp.c_str(), path->c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(os_error(e));
    }
    return {};
}

Status disable() {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) return fail(os_error(errno));
    return {};
}

bool is_enabled() {
    auto path = entry_path();
    if (!path) return false;
    std::ifstream in(*path);
    if (!in) return false;
    std::string line;
    bool in_entry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

Result<fs::path> current_program() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    return p;
}

}  // namespace corvane::login_item
