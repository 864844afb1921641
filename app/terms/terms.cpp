#include "app/terms/terms.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/json/json.hpp"

namespace corvane::terms {
namespace {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

std::string rfc3339_utc(std::int64_t ms) {
    std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    int millis = static_cast<int>(ms - static_cast<std::int64_t>(secs) * 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

}  // namespace

std::string terms_sha256_hex() {
    static const std::string hex = [] {
        unsigned char digest[crypto_hash_sha256_BYTES];
        auto text = terms_text();
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        std::string out;
        out.reserve(2 * sizeof digest);
        for (unsigned char b : digest) out += fmt::format("{:02x}", b);
        return out;
    }();
    return hex;
}

std::string terms_status_json(std::string_view accepted_version, std::int64_t accepted_at_ms) {
    JsonWriter w;
    w.begin_object()
        .field("version", kTermsVersion)
        .field("text", terms_text())
        .field("accepted", accepted_version == kTermsVersion)
        .field("accepted_version", accepted_version)
        .field("accepted_at_ms", static_cast<long long>(accepted_at_ms))
        .end_object();
    return w.take();
}

Status require_terms_accepted(std::string_view accepted_version) {
    if (accepted_version == kTermsVersion) return {};
    return fail("Accept the Terms of Use and Risk Disclosure first (shown when the app starts; also under Help).");
}

std::string stale_version_sentence() {
    return fmt::format("the terms changed (now version {}); restart the app and read the new text", kTermsVersion);
}

std::string acceptance_line(std::int64_t now_ms, std::string_view app_version) {
    return fmt::format("{} accepted terms version {} sha256 {} app {}\n", rfc3339_utc(now_ms), kTermsVersion,
                       terms_sha256_hex(), app_version);
}

Status append_acceptance(const std::filesystem::path& data_dir, std::int64_t now_ms, std::string_view app_version) {
    const auto path = data_dir / kAcceptanceLogName;
    const std::string line = acceptance_line(now_ms, app_version);
    Status result;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        result = fail(os_error(errno));
    } else {
        std::size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                result = fail(os_error(errno));
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0 && result) result = fail(os_error(errno));
    }
    // The log is the owner's alone, whether or not the line was written.
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(path.c_str(), 0600);
    return result;
}

}  // namespace corvane::terms
