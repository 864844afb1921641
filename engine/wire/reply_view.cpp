#include "engine/wire/reply_view.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/wire/protocol.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

// Token equality with the length checked first (most tokens differ in length from the markers).
inline bool same(const char* p, std::size_t n, std::string_view word) {
    return n == word.size() && std::memcmp(p, word.data(), n) == 0;
}

}  // namespace

std::variant<ReplyView, ReplyError> parse_reply_view(std::string_view payload) {
    const std::string_view trimmed = trim_unicode(payload);
    if (trimmed.empty()) return ReplyError{ReplyError::Case::EmptyPayload, {}};

    const char* const end = trimmed.data() + trimmed.size();
    const char* cur = trimmed.data();
    bool more = true;  // a token starts at `cur`
    // The next "|"-separated token (empty tokens kept, none trimmed).
    const char* tok = nullptr;
    std::size_t tok_len = 0;
    auto next = [&] {
        // Tokens are short: a plain scan beats a library search call here.
        const char* p = cur;
        while (p != end && *p != wire::kSep) ++p;
        tok = cur;
        tok_len = static_cast<std::size_t>(p - cur);
        if (p != end) {
            cur = p + 1;
        } else {
            cur = end;
            more = false;
        }
    };

    ReplyView reply;
    next();
    if (same(tok, tok_len, wire::kOk)) reply.status = ReplyStatus::Ok;
    else if (same(tok, tok_len, wire::kErr)) reply.status = ReplyStatus::Err;
    else return ReplyError{ReplyError::Case::BadHead, std::string(tok, tok_len)};
    if (!more) return ReplyError{ReplyError::Case::NoKind, {}};

    const char* kind_at = cur;
    next();
    if (reply.status == ReplyStatus::Ok && same(tok, tok_len, wire::kTicket)) {
        // OK|TICKET|... reads as OK|ORDER|TICKET|...: the ticket token is read again as a key.
        reply.kind = wire::kOrderKind;
        cur = kind_at;
        more = true;
    } else {
        reply.kind = std::string_view(tok, tok_len);
    }
    // A failure's message is there when the number of tokens left is odd (failures are short,
    // so they alone are counted); the field list is sized from the payload's length.
    if (reply.status == ReplyStatus::Err && more &&
        (static_cast<std::size_t>(std::count(cur, end, wire::kSep)) + 1) % 2 == 1) {
        next();
        reply.detail = std::string_view(tok, tok_len);
    }
    reply.items.reserve(static_cast<std::size_t>(end - cur) / 12 + 1);

    const bool snapshot = reply.kind == wire::kSnapshotKind;
    std::string_view section;
    bool in_rows = false;
    while (more) {
        next();
        const char* key = tok;
        const std::size_t key_len = tok_len;
        if (same(key, key_len, wire::kRec)) {
            reply.row_starts.push_back(static_cast<std::uint32_t>(reply.items.size()));
            in_rows = true;
            continue;
        }
        if (snapshot && !in_rows &&
            (same(key, key_len, wire::kSectionPositions) || same(key, key_len, wire::kSectionQuote))) {
            section = std::string_view(key, key_len);
            continue;
        }
        std::string_view value;
        if (more) {
            next();
            value = std::string_view(tok, tok_len);
        }
        if (same(key, key_len, wire::kReqId)) {
            reply.req_id = value;
            continue;
        }
        reply.items.push_back(FieldView{in_rows ? std::string_view{} : section, std::string_view(key, key_len), value});
    }
    reply.raw = trimmed;
    return reply;
}

namespace {
void fill_map(FieldMap& m, FieldSpan span) {
    std::string name;
    for (const FieldView& f : span) {
        name.clear();
        if (!f.section.empty()) name.append(f.section).append(".");
        name.append(f.key);
        auto it = m.lower_bound(name);
        if (it != m.end() && it->first == name) it->second.assign(f.value);
        else m.emplace_hint(it, name, std::string(f.value));
    }
}
}  // namespace

Reply to_reply(const ReplyView& v) {
    Reply r;
    r.status = v.status;
    r.kind = std::string(v.kind);
    if (v.detail) r.detail = std::string(*v.detail);
    if (v.req_id) r.req_id = std::string(*v.req_id);
    fill_map(r.fields, v.fields());
    r.records.resize(v.record_count());
    for (std::size_t i = 0; i < v.record_count(); ++i) fill_map(r.records[i], v.record(i));
    r.raw = std::string(v.raw);
    return r;
}

}  // namespace corvane::engine
