#include "agents/backtest/package/package.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <sqlite3.h>
#include <zlib.h>

#include "agents/backtest_model/model_io.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

using corvane::backtest::Header;
using corvane::backtest::ResultDigest;
using corvane::backtest::SeriesSource;

CORVANE_RECORD_IO(SeriesSource)
CORVANE_RECORD_IO(ResultDigest)
CORVANE_RECORD_IO(Header)

namespace corvane::json_io {

#define REQ(R, m) CORVANE_FIELD_REQUIRED(R, m)
#define OPT(R, m) CORVANE_FIELD(R, m)

template <>
struct RecordDef<SeriesSource> {
    static constexpr std::string_view name = "SeriesSource";
    static SeriesSource defaults() { return {}; }
    static std::span<const FieldDef<SeriesSource>> fields() {
        static const FieldDef<SeriesSource> f[] = {REQ(SeriesSource, timeframe), REQ(SeriesSource, source),
                                                   REQ(SeriesSource, bars), REQ(SeriesSource, first),
                                                   REQ(SeriesSource, last)};
        return f;
    }
};

template <>
struct RecordDef<ResultDigest> {
    static constexpr std::string_view name = "ResultDigest";
    static ResultDigest defaults() { return {}; }
    static std::span<const FieldDef<ResultDigest>> fields() {
        static const FieldDef<ResultDigest> f[] = {REQ(ResultDigest, trades), REQ(ResultDigest, net_r),
                                                   REQ(ResultDigest, expectancy_r), REQ(ResultDigest, end_equity),
                                                   REQ(ResultDigest, trades_sha256)};
        return f;
    }
};

template <>
struct RecordDef<Header> {
    static constexpr std::string_view name = "Header";
    static Header defaults() { return {}; }
    static std::span<const FieldDef<Header>> fields() {
        static const FieldDef<Header> f[] = {
            REQ(Header, format),       REQ(Header, kind),          REQ(Header, sim_version), REQ(Header, app_version),
            REQ(Header, created_ms),   REQ(Header, config),        OPT(Header, settings),    REQ(Header, trust),
            REQ(Header, mc_runs),      REQ(Header, mc_seed),       REQ(Header, digits),      REQ(Header, sources),
            REQ(Header, time_note),    REQ(Header, spread_model),  REQ(Header, load_warnings),
            REQ(Header, data_hash),    REQ(Header, bar_count),     OPT(Header, digest)};
        return f;
    }
};

#undef REQ
#undef OPT

}  // namespace corvane::json_io

CORVANE_RECORD_IO_IMPL(SeriesSource)
CORVANE_RECORD_IO_IMPL(ResultDigest)
CORVANE_RECORD_IO_IMPL(Header)

namespace corvane::backtest {
namespace {

constexpr std::string_view kDamaged = "the stored package can't be read (damaged)";

class ZStream {
public:
    ~ZStream() {
        if (inflating_) inflateEnd(&z_);
        if (deflating_) deflateEnd(&z_);
    }
    z_stream z_{};
    bool inflating_ = false;
    bool deflating_ = false;
};

}  // namespace

std::string write_package_header(const Header& header) {
    return json_io::write_text(header, false, NumberForm::Stored);
}

Result<Header> read_package_header(std::string_view line) { return json_io::read_text<Header>(line); }

Result<std::string> deflate_raw(std::string_view bytes, int level) {
    ZStream zs;
    if (deflateInit2(&zs.z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail("the compressor couldn't start");
    zs.deflating_ = true;
    std::string out;
    out.resize(deflateBound(&zs.z_, static_cast<uLong>(bytes.size())));
    zs.z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.z_.avail_in = static_cast<uInt>(bytes.size());
    zs.z_.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.z_.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs.z_, Z_FINISH);
    if (rc != Z_STREAM_END) return fail(fmt::format("compression failed ({})", rc));
    out.resize(zs.z_.total_out);
    return out;
}

std::size_t inflate_cap(std::size_t compressed_size) {
    constexpr std::size_t kCeiling = 256u * 1024 * 1024;
    if (compressed_size > kCeiling / 64) return kCeiling;
    return std::min(kCeiling, compressed_size * 64);
}

Result<std::string> inflate_read(std::span<const std::uint8_t> payload, std::size_t cap) {
    ZStream zs;
    if (inflateInit2(&zs.z_, -15) != Z_OK) return fail(std::string(kDamaged));
    zs.inflating_ = true;
    zs.z_.next_in = const_cast<Bytef*>(payload.data());
    zs.z_.avail_in = static_cast<uInt>(payload.size());
    std::string out;
    out.reserve(std::min(cap, payload.size() * 4 + 1024));
    constexpr std::size_t kChunk = 256 * 1024;
    for (;;) {
        const std::size_t had = out.size();
        // Never more room than the cap allows, plus one byte to notice going past it.
        const std::size_t room = std::min(kChunk, cap + 1 - std::min(cap + 1, had));
        if (room == 0) return fail(std::string(kDamaged));
        out.resize(had + room);
        zs.z_.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        zs.z_.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&zs.z_, Z_NO_FLUSH);
        out.resize(had + (room - zs.z_.avail_out));
        if (out.size() > cap) return fail(std::string(kDamaged));
        if (rc == Z_STREAM_END) break;
        // A truncated stream stops with Z_BUF_ERROR; anything but going on is damage.
        if (rc != Z_OK) return fail(std::string(kDamaged));
    }
    // Price texts are ASCII: skip the plain bytes eight at a time, check the rest as UTF-8.
    std::size_t ascii = 0;
    for (; ascii + 8 <= out.size(); ascii += 8) {
        std::uint64_t word;
        std::memcpy(&word, out.data() + ascii, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (ascii < out.size() && static_cast<unsigned char>(out[ascii]) < 0x80) ++ascii;
    if (ascii < out.size() && !text::is_valid_utf8(std::string_view(out).substr(ascii)))
        return fail(std::string(kDamaged));
    return out;
}

bool same_timeframe_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

PackageLoad read_package_payload(std::span<const std::uint8_t> payload, std::size_t cap) {
    PackageLoad out;
    auto text = inflate_read(payload, cap == 0 ? inflate_cap(payload.size()) : cap);
    if (!text) {
        out.refusal = text.error().message;
        return out;
    }
    const std::string_view all(*text);
    const std::size_t nl = all.find('\n');
    if (nl == std::string_view::npos) {
        out.refusal = "the stored package can't be read (no header)";
        return out;
    }
    auto header = read_package_header(all.substr(0, nl));
    if (!header) {
        out.refusal = fmt::format("the stored package's header can't be read ({})", header.error().message);
        return out;
    }
    if (header->format > kPackageFormat) {
        out.refusal = fmt::format(
            "the stored package was written by a newer version of the app (format {}); update the app to rerun it",
            header->format);
        return out;
    }
    const std::string_view price_text = all.substr(nl + 1);
    records::Sha256Stream digest;
    digest.update(price_text);
    if (digest.finish_hex() != header->data_hash) {
        out.refusal = "the stored prices don't match their fingerprint (damaged), so they aren't used";
        return out;
    }
    auto parsed = parse_package_prices(price_text);
    if (!parsed) {
        out.refusal = parsed.error().message;
        return out;
    }
    if (!same_timeframe_name(parsed->main_name, header->config.timeframe)) {
        out.refusal = "the stored prices are for another timeframe than the settings";
        return out;
    }
    parsed->prices.load_warnings = header->load_warnings;
    out.package = LoadedPackage{std::move(*header), std::move(parsed->prices)};
    return out;
}

Result<std::optional<std::vector<std::uint8_t>>> read_stored_payload(sql::Db& db, std::string_view kind,
                                                                      std::int64_t owner_id) {
    using Payload = std::optional<std::vector<std::uint8_t>>;
    CORVANE_TRY(st, db.prepare("SELECT payload FROM experiment_packages WHERE kind = ?1 AND owner_id = ?2 AND "
                               "state = 'stored'"));
    st->bind(1, kind).bind(2, owner_id);
    CORVANE_TRY(has, st->step());
    if (!*has) return Payload{};
    const int type = sqlite3_column_type(st->handle(), 0);
    if (type == SQLITE_NULL) return Payload{};
    if (type != SQLITE_BLOB) {
        // The sentence the typed column reads give for a value of another storage class.
        const char* name = type == SQLITE_INTEGER ? "Integer" : type == SQLITE_FLOAT ? "Real" : "Text";
        return fail(fmt::format("Invalid column type {} at index: 0, name: payload", name));
    }
    return Payload{st->blob(0)};
}

Result<PackageLoad> load_package_prices(sql::Db& db, std::string_view kind, std::int64_t owner_id, std::size_t cap) {
    CORVANE_TRY(payload, read_stored_payload(db, kind, owner_id));
    if (!*payload) return PackageLoad{};
    return read_package_payload(**payload, cap);
}

}  // namespace corvane::backtest
