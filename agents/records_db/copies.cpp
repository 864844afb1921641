#include "agents/records_db/copies.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace corvane::records {

namespace {
constexpr std::string_view kIntegrityCheck = "PRAGMA integrity_check";
constexpr std::string_view kVacuumInto = "VACUUM INTO ?1";
constexpr int kRenameTries = 25;

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal integer with an optional leading "+" (and "-" when allowed); nothing else.
template <class T>
std::optional<T> parse_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    if (s.front() == '-') {
        if constexpr (std::is_unsigned_v<T>) return std::nullopt;
        if (!all_digits(s.substr(1))) return std::nullopt;
    } else if (!all_digits(s)) {
        return std::nullopt;
    }
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

void default_wait() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
}  // namespace

std::string local_stamp(std::int64_t epoch_ms) {
    std::int64_t secs = epoch_ms >= 0 ? epoch_ms / 1000 : -((-epoch_ms + 999) / 1000);
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

fs::path free_copy_path(const fs::path& dir, const std::string& base, const std::string& ext) {
    auto taken = [&](const std::string& name) {
        std::error_code ec;
        return fs::exists(dir / name, ec) || fs::exists(dir / (name + ".partial"), ec);
    };
    std::string name = base + ext;
    for (std::uint64_t n = 2; taken(name); ++n) name = fmt::format("{}-{}{}", base, n, ext);
    return dir / name;
}

Status vacuum_into(sql::Db& db, const fs::path& target) { return db.run(kVacuumInto, target.string()); }

Result<sql::Db> open_read_only(const fs::path& path) {
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
        if (h) sqlite3_close_v2(h);
        return fail(msg);
    }
    sqlite3_extended_result_codes(h, 1);
    return sql::Db(h);
}

Status check_db_copy_integrity(sql::Db& db) {
    auto st = db.prepare(kIntegrityCheck);
    if (!st) return std::unexpected(st.error());
    std::vector<std::string> texts;
    while (texts.size() < 5) {
        auto r = st->step();
        if (!r || !*r) break;
        if (sqlite3_column_type(st->handle(), 0) != SQLITE_TEXT) continue;
        texts.push_back(st->text(0));
    }
    if (texts.size() == 1 && texts[0] == "ok") return {};
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) joined += (i ? "; " : "") + texts[i];
    return fail(joined);
}

std::optional<BackupFile> parse_backup_name(const std::string& name, std::uint32_t* seq_out) {
    constexpr std::string_view kPrefix = "history-v";
    constexpr std::string_view kFailed = ".failed-check.db";
    std::string_view s = name;
    if (!s.starts_with(kPrefix) || !s.ends_with(".db")) return std::nullopt;
    BackupFile b;
    b.file = name;
    s.remove_prefix(kPrefix.size());
    if (name.size() >= kPrefix.size() + kFailed.size() && s.ends_with(kFailed)) {
        b.checked = false;
        s.remove_suffix(kFailed.size());
    } else {
        s.remove_suffix(3);
    }
    auto dash = s.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto version = parse_number<std::int64_t>(s.substr(0, dash));
    if (!version) return std::nullopt;
    b.version = *version;
    std::string_view rest = s.substr(dash + 1);
    if (rest.size() < 15 || !all_digits(rest.substr(0, 8)) || rest[8] != '-' || !all_digits(rest.substr(9, 6)))
        return std::nullopt;
    b.stamp = std::string(rest.substr(0, 15));
    rest.remove_prefix(15);
    std::uint32_t seq = 1;
    if (!rest.empty()) {
        if (rest.front() != '-') return std::nullopt;
        auto n = parse_number<std::uint32_t>(rest.substr(1));
        if (!n) return std::nullopt;
        seq = *n;
    }
    if (seq_out) *seq_out = seq;
    return b;
}

std::vector<BackupFile> list_backups(const fs::path& data_dir) {
    struct Entry {
        BackupFile file;
        std::uint32_t seq;
    };
    std::vector<Entry> found;
    std::error_code ec;
    fs::directory_iterator it(data_dir / "backups", ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        auto status = it->symlink_status(sec);
        if (sec || !fs::is_regular_file(status)) continue;
        std::uint32_t seq = 1;
        auto parsed = parse_backup_name(it->path().filename().string(), &seq);
        if (!parsed) continue;
        auto size = fs::file_size(it->path(), sec);
        if (sec) continue;
        parsed->bytes = size;
        found.push_back({std::move(*parsed), seq});
    }
    std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        if (a.file.stamp != b.file.stamp) return a.file.stamp > b.file.stamp;
        return a.seq > b.seq;
    });
    std::vector<BackupFile> out;
    out.reserve(found.size());
    for (auto& e : found) out.push_back(std::move(e.file));
    return out;
}

Status rename_with_retry(const fs::path& from, const fs::path& to, const std::function<void()>& wait) {
    std::error_code ec;
    for (int i = 0; i < kRenameTries; ++i) {
        if (i) (wait ? wait : default_wait)();
        fs::rename(from, to, ec);
        if (!ec) return {};
    }
    return fail(ec.message());
}

namespace {
// Only plain entry names recorded by the restore are moved: no separators, no "." or "..".
bool plain_name(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}
}  // namespace

Status restore_fallback(const AppliedRestore& restore, const fs::path& data_dir, const std::function<void()>& wait) {
    const fs::path aside = restore.pre_restore_dir / "restored-not-opened";
    std::error_code ec;
    fs::create_directories(aside, ec);
    if (ec) return fail(ec.message());
    for (const char* name : {"history.db", "history.db-wal", "history.db-shm"}) {
        if (!fs::exists(data_dir / name, ec)) continue;
        if (auto r = rename_with_retry(data_dir / name, aside / name, wait); !r)
            return fail(fmt::format("could not move the restored {} aside: {}", name, r.error().message));
    }
    if (restore.journal && fs::is_directory(data_dir / "journal", ec)) {
        if (auto r = rename_with_retry(data_dir / "journal", aside / "journal", wait); !r) return r;
    }
    for (const auto& name : restore.moved_aside) {
        if (!plain_name(name))
            return fail(fmt::format("could not move {} back from {}: {}", name, restore.pre_restore_dir.string(),
                                    "not a plain file name"));
        if (auto r = rename_with_retry(restore.pre_restore_dir / name, data_dir / name, wait); !r)
            return fail(fmt::format("could not move {} back from {}: {}", name, restore.pre_restore_dir.string(),
                                    r.error().message));
    }
    return {};
}

}  // namespace corvane::records
