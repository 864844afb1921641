#include "agents/records/strat_refs.hpp"

#include <charconv>

#include <openssl/evp.h>

#include "agents/records_db/shared_db.hpp"

namespace corvane::records {
namespace {

}  // namespace

std::string canonical_json(const Json& value) { return to_json(value); }

Sha256Digest sha256(std::string_view bytes) {
    Sha256Stream s;
    s.update(bytes);
    return s.finish();
}

std::string hex_lower_32(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (auto b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0f];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) { return hex_lower_32(sha256(bytes)); }

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(ctx_); }

void Sha256Stream::update(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }

Sha256Digest Sha256Stream::finish() {
    Sha256Digest d{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, d.data(), &n);
    return d;
}

std::string_view strat_ref_kind_text(StratRefKind kind) {
    switch (kind) {
        case StratRefKind::Rule: return "rule";
        case StratRefKind::Playbook: return "playbook";
        case StratRefKind::Plan: return "plan";
        case StratRefKind::System: return "system";
    }
    return "system";
}

Result<std::int64_t> strat_ref_upsert(sql::Db& db, const NewStratRef& ref, std::int64_t created_ms) {
    const std::string snapshot = canonical_json(ref.snapshot);
    const std::string hash = hex_lower_32(sha256(snapshot));
    const std::string_view kind = strat_ref_kind_text(ref.kind);
    if (auto r = db.run("INSERT OR IGNORE INTO strat_refs (kind, source_id, version_id, version_label, name_at_ref, "
                        "snapshot, snapshot_hash, behaviour_fp, runtime_note, created_ms) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                        kind, ref.source_id, ref.version_id, ref.version_label, ref.name_at_ref, snapshot, hash,
                        ref.behaviour_fp, ref.runtime_note, created_ms);
        !r)
        return std::unexpected(r.error());
    CORVANE_TRY(id, db.query_int("SELECT id FROM strat_refs WHERE kind = ?1 AND source_id = ?2 AND version_id = ?3 "
                                 "AND snapshot_hash = ?4",
                                 kind, ref.source_id, ref.version_id, hash));
    if (!*id) return fail(std::string(kNoRows));
    return **id;
}

Result<std::optional<StratRef>> strat_ref_by_id(sql::Db& db, std::int64_t id) {
    CORVANE_TRY(st, db.prepare("SELECT id, kind, source_id, version_id, version_label, name_at_ref, snapshot, "
                               "snapshot_hash, behaviour_fp, runtime_note, created_ms FROM strat_refs WHERE id = ?1"));
    st->bind(1, id);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<StratRef>{};
    StratRef r;
    CORVANE_TRY(rid, row_get_i64(*st, 0));
    std::string* texts[] = {&r.kind, &r.source_id, &r.version_id, &r.version_label, &r.name_at_ref};
    for (int i = 0; i < 5; ++i) {
        CORVANE_TRY(v, row_get_string(*st, 1 + i));
        *texts[i] = std::move(*v);
    }
    CORVANE_TRY(snapshot, row_get_string(*st, 6));
    CORVANE_TRY(hash, row_get_string(*st, 7));
    CORVANE_TRY(fp, row_get_opt_string(*st, 8));
    CORVANE_TRY(note, row_get_opt_string(*st, 9));
    CORVANE_TRY(created, row_get_i64(*st, 10));
    r.id = *rid;
    auto parsed = parse_json(*snapshot);
    r.snapshot = parsed ? std::move(*parsed) : Json();
    r.snapshot_hash = std::move(*hash);
    r.behaviour_fp = std::move(*fp);
    r.runtime_note = std::move(*note);
    r.created_ms = *created;
    return std::optional<StratRef>{std::move(r)};
}

std::int64_t lenient_i64(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return 0;
    }
    if (s.empty()) return 0;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return v;
}

RefRunOrigin ref_run_origin(const StratRef& ref, std::string_view symbol, std::string_view timeframe) {
    return RefRunOrigin{ref.version_label,           ref.name_at_ref, std::string(symbol), std::string(timeframe),
                        ref.id, lenient_i64(ref.source_id), lenient_i64(ref.version_id)};
}

}  // namespace corvane::records
