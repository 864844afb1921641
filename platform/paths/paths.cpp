#include "platform/paths/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace corvane::paths {
namespace fs = std::filesystem;
namespace {

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

std::mutex& resolver_mutex() {
    static std::mutex m;
    return m;
}

HomeResolver& resolver_slot() {
    static HomeResolver r;
    return r;
}

std::optional<fs::path> default_home() {
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return fs::path(found->pw_dir);
    return std::nullopt;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<fs::path> home_dir() {
    HomeResolver r;
    {
        std::lock_guard lock(resolver_mutex());
        r = resolver_slot();
    }
    return r ? r() : default_home();
}

void set_home_resolver(HomeResolver resolver) {
    std::lock_guard lock(resolver_mutex());
    resolver_slot() = std::move(resolver);
}

Result<fs::path> export_folder(const fs::path& data_dir) {
    fs::path folder;
    if (auto home = home_dir())
        folder = *home / "Downloads";
    else if (!data_dir.empty())
        folder = data_dir;
    else
        return fail("the data folder is not known");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(os_error(ec.value()));
    // create_directories accepts an existing name that is not a folder on some library versions.
    if (!fs::is_directory(folder, ec)) return fail(os_error(ENOTDIR));
    return folder;
}

Status replace_file(const fs::path& path, std::string_view contents) {
    static std::atomic<unsigned> counter{0};
    fs::path tmp = path;
    tmp += fmt::format(".{}-{}.tmp", ::getpid(), counter.fetch_add(1));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail(os_error(errno));
    bool ok = write_all(fd, contents);
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(os_error(err));
    }
    return {};
}

}  // namespace corvane::paths
