#include "app/settings/settings_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log/log.hpp"
#include "core/settings/agent_roles.hpp"
#include "core/text/text.hpp"
#include "platform/sync/recovering_mutex.hpp"

namespace corvane::settings {
namespace {

constexpr const char* kTarget = "corvane_desktop_lib::settings";

namespace fs = std::filesystem;

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }
std::string os_error(const std::error_code& ec) { return os_error(ec.value()); }

// Writes all of `data` to `fd`.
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

// pending_settings_reset: filled once by the load, emptied once when the records database is open.
sync::RecoveringMutex<std::optional<SettingsReset>>& pending_cell() {
    static sync::RecoveringMutex<std::optional<SettingsReset>> cell("std::optional<corvane_desktop_lib::settings::SettingsReset>");
    return cell;
}

}  // namespace

Status save_settings(const Settings& s, const fs::path& data_dir, SaveOptions options) {
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) return fail(os_error(ec));
    struct stat st {};
    if (::stat(data_dir.c_str(), &st) == 0) ::chmod(data_dir.c_str(), S_ISDIR(st.st_mode) ? 0700 : 0600);

    std::string text = settings_file_text(s);
    fs::path tmp = data_dir / kSettingsTempName;
    // A file (or a planted link) left by an earlier run is removed first, so the new file is born
    // 0600 and no link is ever followed.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return fail(os_error(errno));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error(errno));
    ::fchmod(fd, 0600);  // exactly 0600, whatever the umask
    if (!write_all(fd, text) || (options.durable && ::fsync(fd) != 0)) {
        int e = errno;
        ::close(fd);
        return fail(os_error(e));
    }
    if (::close(fd) != 0) return fail(os_error(errno));
    if (::rename(tmp.c_str(), (data_dir / kSettingsFileName).c_str()) != 0) return fail(os_error(errno));
    if (options.durable) {
        int dfd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0 || ::fsync(dfd) != 0) LOG_WARN(kTarget, "settings.json was written but its folder could not be flushed: {}", os_error(errno));
        if (dfd >= 0) ::close(dfd);
    }
    return {};
}

namespace {

// Whether a readable settings text names at least one known member (object form) or gives at least
// one (array form).
bool holds_known_member(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) return true;  // the record reader took it; nothing to judge here
    if (parsed->is_array()) return !parsed->empty();
    if (!parsed->is_object()) return true;
    const Json known = settings_to_value(default_settings());
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        if (known.contains(it.key())) return true;
    return false;
}

}  // namespace

Salvage salvage_settings(std::string_view text) {
    Salvage out{default_settings(), 0, false};
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return out;
    Json base = settings_to_value(out.settings);
    // Json objects iterate in ascending byte order of their keys; a repeated key kept its last value.
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        const std::string& name = it.key();
        auto slot = base.find(name);
        if (slot == base.end()) continue;
        Json previous = std::move(*slot);
        *slot = it.value();
        auto read = read_settings_value(base);
        if (read) {
            out.settings = std::move(*read);
            ++out.recovered;
            if (name == "limits") out.limits_taken = true;
        } else {
            base[name] = std::move(previous);
        }
    }
    return out;
}

std::string corrupt_stamp(std::int64_t at_ms) {
    std::int64_t secs = at_ms >= 0 ? at_ms / 1000 : -((-at_ms + 999) / 1000);
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    char buf[64];
    if (static_cast<std::int64_t>(t) != secs || ::localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 > 9999 ||
        tm.tm_year + 1900 < 0 || std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm) == 0)
        return std::to_string(at_ms);
    return buf;
}

bool bridge_key_missing(std::string_view key) { return text::trim(key).empty(); }

SettingsReset recover_corrupt_settings(const fs::path& data_dir, const fs::path& settings_path, std::string_view reason,
                                       std::uint64_t recovered, const Settings& loaded, std::int64_t now_ms) {
    std::string stamp = corrupt_stamp(now_ms);
    fs::path target = data_dir / fmt::format("settings.corrupt-{}.json", stamp);
    for (int n = 1;; ++n) {
        std::error_code ec;
        if (!fs::exists(target, ec)) break;
        target = data_dir / fmt::format("settings.corrupt-{}-{}.json", stamp, n);
    }
    std::optional<std::string> kept;
    std::error_code ec;
    fs::rename(settings_path, target, ec);
    if (!ec) {
        kept = target.string();
    } else {
        std::error_code copy_ec;
        fs::copy_file(settings_path, target, fs::copy_options::overwrite_existing, copy_ec);
        if (!copy_ec) {
            kept = target.string();
        } else {
            LOG_ERROR(kTarget, "settings.json couldn't be read ({}) nor set aside ({}); it is left as it is", reason,
                      os_error(copy_ec));
        }
    }
    if (kept) ::chmod(kept->c_str(), 0600);
    bool key_changed = bridge_key_missing(loaded.api_key);
    bool halted = loaded.limits.trading_halted;
    LOG_WARN(kTarget, "settings.json couldn't be read ({}); kept as {}; {} setting(s) recovered, the rest are defaults{}{}",
             reason, kept ? *kept : std::string("(not moved)"), recovered,
             key_changed ? "; a new bridge key was made (reconnect Gantrel)" : "",
             halted ? "; new orders are halted until the risk limits are checked" : "");
    return SettingsReset{now_ms, kept, text::truncate_chars(reason, 200), recovered, key_changed, halted, false};
}

std::string new_bridge_key() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("the system's entropy source failed: " + os_error(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

Result<Settings> load_settings(const fs::path& data_dir, std::int64_t now_ms) {
    fs::path path = data_dir / kSettingsFileName;
    Settings s;
    std::optional<SettingsReset> reset;

    std::error_code ec;
    bool exists = fs::exists(fs::symlink_status(path, ec)) || fs::exists(path, ec);
    if (!exists) {
        s = default_settings();
    } else {
        std::optional<std::string> read_error;
        std::string text;
        {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                read_error = os_error(errno);
            } else {
                char buf[65536];
                while (true) {
                    ssize_t n = ::read(fd, buf, sizeof buf);
                    if (n < 0) {
                        if (errno == EINTR) continue;
                        read_error = os_error(errno);
                        break;
                    }
                    if (n == 0) break;
                    text.append(buf, static_cast<std::size_t>(n));
                }
                ::close(fd);
            }
        }
        if (!read_error && !text::is_valid_utf8(text)) read_error = "stream did not contain valid UTF-8";
        if (read_error) {
            s = default_settings();
            s.limits = halted_default_limits();
            reset = recover_corrupt_settings(data_dir, path, *read_error, 0, s, now_ms);
        } else if (auto read = read_settings_map(text); read && !holds_known_member(text)) {
            // A readable file that holds none of the settings (`{}`, `[]`, a wrapped copy) is not
            // taken as "all defaults": it is set aside like an unreadable one.
            s = default_settings();
            s.limits = halted_default_limits();
            reset = recover_corrupt_settings(data_dir, path, "it holds none of the known settings", 0, s, now_ms);
        } else if (read) {
            s = std::move(*read);
        } else {
            Salvage sv = salvage_settings(text);
            s = std::move(sv.settings);
            if (!sv.limits_taken) s.limits = halted_default_limits();
            reset = recover_corrupt_settings(data_dir, path, read.error().message, sv.recovered, s, now_ms);
        }
    }

    fill_agent_roles(s.agents);
    bool changed = false;
    if (bridge_key_missing(s.api_key)) {
        s.api_key = new_bridge_key();
        changed = true;
    }
    // 47821 was the old fallback port; 0 would bind whatever port is free, which the Expert
    // Advisor could never find.
    if (s.bridge_port == 47821 || s.bridge_port == 0) {
        s.bridge_port = 80;
        changed = true;
    }
    if (!s.desk.ev_basis_applied) {
        s.desk.ev_basis_applied = true;
        if (s.desk.auto_confidence_basis == "label" || s.desk.auto_confidence_basis == "ev") {
            s.desk.auto_confidence_basis = "ev";
            s.desk.ev_basis_note = true;
        }
        changed = true;
    }

    bool write_back = reset ? reset->kept.has_value() : changed;
    if (write_back) {
        if (auto saved = save_settings(s, data_dir); !saved) {
            std::string message = fmt::format(
                "The settings file couldn't be written in {}: {}.\n\nCheck that the disk has free space and that this "
                "folder can be written, then start the app again. Nothing was sent to MetaTrader.",
                data_dir.string(), saved.error().message);
            LOG_ERROR(kTarget, "{}", message);
            return fail(std::move(message));
        }
    }
    if (reset) put_pending_settings_reset(std::move(*reset));
    return s;
}

void put_pending_settings_reset(SettingsReset reset) { *pending_cell().lock() = std::move(reset); }

std::optional<SettingsReset> take_settings_reset() {
    auto cell = pending_cell().lock();
    std::optional<SettingsReset> r = std::move(*cell);
    cell->reset();
    return r;
}

std::optional<SettingsReset> peek_pending_settings_reset() { return *pending_cell().lock(); }

}  // namespace corvane::settings
