#include "agents/journal/images.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "agents/performance/trades.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::journal {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTradeMissing = "This trade can't be found in the journal; refresh the list and try again";
constexpr const char* kTooBig = "an image may be up to 10 MB";
constexpr const char* kNotPicture = "only PNG, JPEG and WebP images can be attached";
// How far a taken name moves on before saving gives up (two adds in one millisecond need one).
constexpr int kNameTries = 1000;

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Reads until end of file or until more than `limit` bytes are in hand; the error is errno.
std::expected<std::string, int> read_bounded(int fd, std::size_t limit) {
    std::string out;
    char buf[65536];
    while (out.size() <= limit) {
        const std::size_t want = std::min(sizeof buf, limit + 1 - out.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string_view picture_mime_by_bytes(std::string_view bytes) {
    const auto format = sniff_picture(bytes);
    if (format == PictureFormat::Png) return "image/png";
    if (format == PictureFormat::Jpeg) return "image/jpeg";
    return "image/webp";
}

}  // namespace

std::optional<PictureFormat> sniff_picture(std::string_view b) {
    if (b.starts_with("\x89PNG")) return PictureFormat::Png;
    if (b.starts_with("\xFF\xD8\xFF")) return PictureFormat::Jpeg;
    if (b.size() >= 13 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return PictureFormat::Webp;
    return std::nullopt;
}

std::string_view picture_extension(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png: return "png";
        case PictureFormat::Jpeg: return "jpg";
        case PictureFormat::Webp: return "webp";
    }
    return "png";
}

Result<fs::path> journal_images_dir(const fs::path& data_dir, std::int64_t trade_id) {
    const fs::path dir = data_dir / "journal" / std::to_string(trade_id);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fail(fmt::format("could not create {}: {}", dir.string(), ec.message()));
    return dir;
}

Result<JournalImage> save_journal_image(records::SharedDb& shared, const fs::path& data_dir, std::int64_t trade_id,
                                        std::string_view bytes, std::string_view caption, std::int64_t now_ms) {
    if (!performance::get_trade_row_any_status(shared, trade_id)) return fail(kTradeMissing);
    if (bytes.size() > kImageMaxBytes) return fail(kTooBig);
    const auto format = sniff_picture(bytes);
    if (!format) return fail(kNotPicture);
    const std::int64_t stamp = std::max<std::int64_t>(now_ms, 0);
    CORVANE_TRY(dir, journal_images_dir(data_dir, trade_id));

    // A new file every time: a name another picture holds is never written over.
    std::string file;
    fs::path path;
    int fd = -1;
    for (int i = 0; i < kNameTries && fd < 0; ++i) {
        file = fmt::format("{}.{}", stamp + i, picture_extension(*format));
        path = *dir / file;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return fail(fmt::format("could not save the image: {}", errno_text(errno)));
    }
    if (fd < 0) return fail(fmt::format("could not save the image: {}", errno_text(EEXIST)));
    Fd out(fd);
    const bool written = write_all(out.get(), bytes);
    const int write_errno = errno;
    if (::close(out.release()) != 0 || !written) {
        const int e = written ? errno : write_errno;
        ::unlink(path.c_str());
        return fail(fmt::format("could not save the image: {}", errno_text(e)));
    }
    auto row = add_journal_image_row(shared, trade_id, file, caption, stamp);
    // A file without a row would never be shown or removed.
    if (!row) ::unlink(path.c_str());
    return row;
}

Result<std::string> decode_image_data(std::string_view data) {
    std::string_view payload = data;
    constexpr std::string_view kMarker = ";base64,";
    if (auto at = data.find(kMarker); at != std::string_view::npos) payload = data.substr(at + kMarker.size());
    payload = text::trim(payload);
    auto bytes = text::base64_decode(payload);
    if (!bytes) return fail("bad image data: not valid padded Base64");
    return std::move(*bytes);
}

Result<std::string> read_image_file(std::string_view path) {
    const fs::path p{std::string(path)};
    if (path.empty() || !p.is_absolute()) return fail("give the file's full path");
    auto cannot = [&](int e) { return fail(fmt::format("cannot read {}: {}", path, errno_text(e))); };
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the descriptor then says what it is.
    Fd fd(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return cannot(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return cannot(errno);
    if (S_ISDIR(st.st_mode)) return cannot(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(fmt::format("cannot read {}: not a regular file", path));
    if (static_cast<std::uint64_t>(st.st_size) > kImageMaxBytes) return fail(kTooBig);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // A file that grew since it was measured is still read no further than one byte past the limit.
    auto bytes = read_bounded(fd.get(), kImageMaxBytes);
    if (!bytes) return cannot(bytes.error());
    if (bytes->size() > kImageMaxBytes) return fail(kTooBig);
    return std::move(*bytes);
}

Result<std::string> journal_image_data_url(records::SharedDb& shared, const fs::path& data_dir, std::int64_t image_id) {
    auto image = journal_image_by_id(shared, image_id);
    if (!image) return fail("image not found");
    auto path = journal_image_path(data_dir, image->trade_id, image->file);
    if (!path) return fail("image not found");
    CORVANE_TRY(dir, journal_images_dir(data_dir, image->trade_id));
    (void)dir;
    auto missing = [](int e) { return fail(fmt::format("the image file is missing: {}", errno_text(e))); };
    Fd fd(::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (fd.get() < 0) return missing(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return missing(errno);
    if (!S_ISREG(st.st_mode)) return missing(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    const std::size_t limit = std::max<std::size_t>(kImageMaxBytes, static_cast<std::size_t>(st.st_size));
    auto bytes = read_bounded(fd.get(), limit);
    if (!bytes) return missing(bytes.error());
    std::string out = "data:";
    out += picture_mime_by_bytes(*bytes);
    out += ";base64,";
    text::base64_append(out, *bytes);
    return out;
}

Status set_journal_image_caption(records::SharedDb& shared, std::int64_t image_id, std::string_view caption) {
    if (text::char_count(caption) > kCaptionMaxChars) return fail("a caption is up to 300 characters");
    auto g = shared.lock();
    CORVANE_TRY(changed, g->run("UPDATE journal_images SET caption = ?1 WHERE id = ?2", std::string(text::trim(caption)),
                                image_id));
    (void)changed;
    return {};
}

Status remove_journal_image(records::SharedDb& shared, const fs::path& data_dir, std::int64_t image_id) {
    auto image = journal_image_by_id(shared, image_id);
    if (!image) return fail("image not found");
    // A name outside the rule is not ours to follow: nothing is deleted.
    auto path = journal_image_path(data_dir, image->trade_id, image->file);
    if (!path) return fail("image not found");
    CORVANE_TRY(dir, journal_images_dir(data_dir, image->trade_id));
    (void)dir;
    ::unlink(path->c_str());
    auto g = shared.lock();
    CORVANE_TRY(deleted, g->run("DELETE FROM journal_images WHERE id = ?1", image_id));
    (void)deleted;
    return {};
}

void write_journal_image(JsonWriter& w, const JournalImage& image) {
    w.begin_object()
        .field("id", image.id)
        .field("trade_id", image.trade_id)
        .field("file", image.file)
        .field("caption", image.caption)
        .field("added_ms", image.added_ms)
        .end_object();
}

}  // namespace corvane::journal
