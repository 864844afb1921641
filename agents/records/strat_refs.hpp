#pragma once
// Strategy references: the frozen record of the strategy a trade, entry or plan was made under,
// one `strat_refs` row per kind, source, version and snapshot content, never changed. Also the
// canonical text and digest on which a snapshot's identity rests.
//
// The store operations run on a connection the caller holds.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

struct evp_md_ctx_st;

namespace corvane::records {

// The canonical text of a value: compact, object members in byte order of their keys, integers
// and floats kept apart (1 and 1.0), floats in the stored layout (1e+16, 0.00001, 1e-6).
std::string canonical_json(const Json& value);
using Sha256Digest = std::array<std::uint8_t, 32>;
Sha256Digest sha256(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string hex_lower_32(const Sha256Digest& digest);
// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The same digest taken over bytes that arrive in pieces (a text hashed while it is written, never
// held whole). Feeding "ab" then "c" gives the digest of "abc". OpenSSL's digest, which uses the
// processor's SHA instructions: data fingerprints hash tens of megabytes at a time.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(std::string_view bytes);
    // Ends the stream; the object is then spent.
    Sha256Digest finish();
    std::string finish_hex() { return hex_lower_32(finish()); }

private:
    evp_md_ctx_st* ctx_;
};

enum class StratRefKind { Rule, Playbook, Plan, System };
std::string_view strat_ref_kind_text(StratRefKind kind);  // "rule", "playbook", "plan", "system"

struct NewStratRef {
    StratRefKind kind = StratRefKind::System;
    std::string source_id;
    std::string version_id;
    std::string version_label;
    std::string name_at_ref;
    Json snapshot;
    std::optional<std::string> behaviour_fp;
    std::optional<std::string> runtime_note;
};

// The id of the row holding this reference, written now or found: the first recording wins (its
// label, name, fingerprint, note and time stay). A reference the table's checks refuse (source or
// version empty or longer than 100 characters) writes nothing and fails "Query returned no rows".
Result<std::int64_t> strat_ref_upsert(sql::Db& db, const NewStratRef& ref, std::int64_t created_ms);

// One `strat_refs` row.
struct StratRef {
    std::int64_t id = 0;
    std::string kind;
    std::string source_id;
    std::string version_id;
    std::string version_label;
    std::string name_at_ref;
    Json snapshot;  // null when the stored text does not read as JSON
    std::string snapshot_hash;
    std::optional<std::string> behaviour_fp;
    std::optional<std::string> runtime_note;
    std::int64_t created_ms = 0;
};
Result<std::optional<StratRef>> strat_ref_by_id(sql::Db& db, std::int64_t id);

// Where a run started from a rule reference came from.
struct RefRunOrigin {
    std::string version_label;
    std::string name_at_ref;
    std::string symbol;
    std::string timeframe;
    std::int64_t ref_id = 0;
    std::int64_t rule_id = 0;          // source_id as a decimal integer, 0 when it is not one
    std::int64_t rule_version_id = 0;  // version_id likewise
};
// symbol and timeframe: those of the runnable configuration made from the reference's snapshot.
RefRunOrigin ref_run_origin(const StratRef& ref, std::string_view symbol, std::string_view timeframe);
// An optional sign and decimal digits only, within 64 bits; anything else gives 0.
std::int64_t lenient_i64(std::string_view text);

}  // namespace corvane::records
