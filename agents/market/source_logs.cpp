#include "agents/market/source_logs.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::market {
namespace {

constexpr std::size_t kMaxPartial = 10;
constexpr std::size_t kMaxChars = 300;

template <class T, class Read>
bool read_optional(const Json& obj, const char* key, std::optional<T>& out, Read read) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    auto v = read(*it);
    if (!v) return false;
    out = *v;
    return true;
}

}  // namespace

std::string source_log_key(std::string_view source) { return "dq.src." + std::string(source); }

std::string source_log_json(const SourceLog& log) {
    JsonWriter w;
    w.begin_object()
        .field("last_attempt_ms", log.last_attempt_ms)
        .field("last_ok_ms", log.last_ok_ms)
        .field("last_error", log.last_error)
        .field("last_error_ms", log.last_error_ms)
        .key("items");
    if (log.items) w.value(static_cast<unsigned long long>(*log.items));
    else w.null();
    w.key("partial").strings(log.partial).end_object();
    return w.take();
}

std::optional<SourceLog> parse_source_log(std::string_view text) {
    auto doc = parse_json_strict(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    SourceLog log;
    if (!read_optional(*doc, "last_attempt_ms", log.last_attempt_ms, json_as_i64) ||
        !read_optional(*doc, "last_ok_ms", log.last_ok_ms, json_as_i64) ||
        !read_optional(*doc, "last_error", log.last_error, json_as_string) ||
        !read_optional(*doc, "last_error_ms", log.last_error_ms, json_as_i64) ||
        !read_optional(*doc, "items", log.items, json_as_u64))
        return std::nullopt;
    auto partial = doc->find("partial");
    if (partial == doc->end() || !partial->is_array()) return std::nullopt;
    for (const auto& p : *partial) {
        if (!p.is_string()) return std::nullopt;
        log.partial.push_back(p.get<std::string>());
    }
    return log;
}

Result<SourceLog> source_log_read(sql::Db& db, std::string_view source) {
    CORVANE_TRY(v, db.query_text("SELECT v FROM app_kv WHERE k = ?1", source_log_key(source)));
    if (!*v) return SourceLog{};
    return parse_source_log(**v).value_or(SourceLog{});
}

void source_log_record(records::SharedDb& shared, std::string_view source, const SourceOutcome& outcome,
                       std::int64_t now_ms) {
    auto guard = shared.lock();
    auto log = source_log_read(guard.db(), source);
    if (!log) return;
    log->last_attempt_ms = now_ms;
    if (const auto* ok = std::get_if<SourceFetched>(&outcome)) {
        log->last_ok_ms = now_ms;
        log->items = ok->items;
        log->partial.clear();
        for (std::size_t i = 0; i < ok->partial.size() && i < kMaxPartial; ++i)
            log->partial.push_back(clean_source_text(ok->partial[i]));
    } else {
        log->last_error = clean_source_text(std::get<SourceFailed>(outcome).message);
        log->last_error_ms = now_ms;
    }
    (void)guard.db().run("INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)", source_log_key(source),
                         source_log_json(*log));
}

std::string clean_source_text(std::string_view input) {
    std::string out;
    bool pending_blank = false;
    for (std::size_t i = 0; i < input.size();) {
        const std::size_t start = i;
        const char32_t c = text::next_char(input, i);
        if (text::is_unicode_space(c)) {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out.push_back(' ');
        pending_blank = false;
        out.append(input.substr(start, i - start));
    }
    if (text::char_count(out) <= kMaxChars) return out;
    return text::truncate_chars(out, kMaxChars) + "…";
}

}  // namespace corvane::market
