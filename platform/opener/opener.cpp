#include "platform/opener/opener.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/process/process.hpp"

namespace corvane::opener {
namespace fs = std::filesystem;
namespace {

std::atomic<bool> g_record_only{false};

std::mutex& record_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& records() {
    static std::vector<std::string> r;
    return r;
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

void reveal_now(const fs::path& file) {
    if (env_set("DBUS_SESSION_BUS_ADDRESS")) {
        process::Command show;
        show.program = "dbus-send";
        show.args = {"--session",
                     "--print-reply",
                     "--reply-timeout=3000",
                     "--dest=org.freedesktop.FileManager1",
                     "/org/freedesktop/FileManager1",
                     "org.freedesktop.FileManager1.ShowItems",
                     "array:string:" + file_uri(file),
                     "string:"};
        auto status = process::run(show);
        if (status && *status == 0) return;
    }
    process::Command open;
    open.program = "xdg-open";
    open.args = {file.parent_path().string()};
    if (auto pid = process::start(open)) process::detach(*pid);
}

}  // namespace

std::string file_uri(const fs::path& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec) abs = path;
    std::string out = "file://";
    for (unsigned char c : abs.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

void reveal_in_file_viewer(const fs::path& path) {
    if (g_record_only.load()) {
        std::error_code ec;
        fs::path abs = fs::absolute(path, ec);
        std::lock_guard lock(record_mutex());
        records().push_back((ec ? path : abs).string());
        return;
    }
    try {
        std::thread([file = path] { reveal_now(file); }).detach();
    } catch (const std::system_error&) {
        // No thread for it: the file is not shown, as with any other failure.
    }
}

void set_record_only(bool on) { g_record_only.store(on); }

std::vector<std::string> recorded_reveals() {
    std::lock_guard lock(record_mutex());
    return records();
}

}  // namespace corvane::opener
