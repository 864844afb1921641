// A fresh history.db in its own temporary folder, for benchmarks that need a records database.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::bench {

// An empty folder "<prefix>_<name>_<pid>" under the temporary directory.
inline std::filesystem::path fresh_dir(std::string_view prefix, std::string_view name) {
    auto dir = std::filesystem::temp_directory_path() / fmt::format("{}_{}_{}", prefix, name, ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Opens (creates) dir/history.db with the start-up logging silenced; throws when it cannot.
inline std::unique_ptr<records::SharedDb> open_quiet_db(const std::filesystem::path& dir) {
    records::OpenOptions o;
    o.log_info = [](const std::string&) {};
    o.log_warn = [](const std::string&) {};
    auto db = records::open_history_db(dir / "history.db", o);
    if (!db) throw std::runtime_error(db.error().message);
    return std::make_unique<records::SharedDb>(std::move(*db));
}

// Folders of databases the callers keep for the whole process; removed when the process exits.
// Removing a folder under a database that is still open is harmless here: the files are unlinked and
// the last handles close on their own.
class FoldersRemovedAtExit {
public:
    static void add(std::filesystem::path dir) {
        static FoldersRemovedAtExit folders;
        std::lock_guard lock(folders.mu_);
        folders.dirs_.push_back(std::move(dir));
    }
    FoldersRemovedAtExit(const FoldersRemovedAtExit&) = delete;
    FoldersRemovedAtExit& operator=(const FoldersRemovedAtExit&) = delete;

private:
    FoldersRemovedAtExit() = default;
    ~FoldersRemovedAtExit() {
        std::error_code ec;
        for (const auto& d : dirs_) std::filesystem::remove_all(d, ec);
    }
    std::mutex mu_;
    std::vector<std::filesystem::path> dirs_;
};

// A new history.db in a fresh folder that lasts as long as the process.
inline std::unique_ptr<records::SharedDb> open_db(std::string_view prefix, std::string_view name) {
    auto dir = fresh_dir(prefix, name);
    auto db = open_quiet_db(dir);
    FoldersRemovedAtExit::add(std::move(dir));
    return db;
}

// A new history.db whose folder is removed again with the object.
struct History {
    std::filesystem::path dir;
    std::unique_ptr<records::SharedDb> db;
    History() = default;
    History(const History&) = delete;
    History& operator=(const History&) = delete;
    ~History() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

inline std::unique_ptr<History> make_history(std::string_view prefix, std::string_view name) {
    auto h = std::make_unique<History>();
    h->dir = fresh_dir(prefix, name);
    h->db = open_quiet_db(h->dir);
    return h;
}

}  // namespace corvane::bench
