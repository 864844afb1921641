#include "engine/wire/reply_view.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/wire/protocol.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

// Walks the "|"-separated tokens of a text (empty tokens kept, none trimmed).
class Tokens {
public:
    explicit Tokens(std::string_view s) : s_(s) {}
    bool done() const { return done_; }
    std::string_view next() {
        const char* base = s_.data() + pos_;
        const std::size_t left = s_.size() - pos_;
        const void* bar = left ? std::memchr(base, wire::kSep, left) : nullptr;
        if (!bar) {
            done_ = true;
            pos_ = s_.size();
            return {base, left};
        }
        const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(bar) - base);
        pos_ += len + 1;
        return {base, len};
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    bool done_ = false;
};

}  // namespace

std::variant<ReplyView, ReplyError> parse_reply_view(std::string_view payload) {
    const std::string_view trimmed = trim_unicode(payload);
    if (trimmed.empty()) return ReplyError{ReplyError::Case::EmptyPayload, {}};

    ReplyView reply;
    Tokens tok(trimmed);
    const std::string_view head = tok.next();
    if (head == wire::kOk) reply.status = ReplyStatus::Ok;
    else if (head == wire::kErr) reply.status = ReplyStatus::Err;
    else return ReplyError{ReplyError::Case::BadHead, std::string(head)};
    if (tok.done()) return ReplyError{ReplyError::Case::NoKind, {}};

    // The rest of the tokens; a failure's message is there when their number (after the code)
    // is odd, so they are counted once.
    std::string_view second = tok.next();
    std::optional<std::string_view> pending;  // a token read ahead that is not yet consumed
    if (reply.status == ReplyStatus::Ok && second == wire::kTicket) {
        reply.kind = wire::kOrderKind;
        pending = second;
    } else {
        reply.kind = second;
    }
    const std::size_t after_kind = tok.done() ? 0 : std::size_t(std::count(
        trimmed.data() + (second.data() + second.size() - trimmed.data()), trimmed.data() + trimmed.size(),
        wire::kSep));
    if (reply.status == ReplyStatus::Err && after_kind % 2 == 1) reply.detail = tok.next();
    reply.items.reserve(after_kind / 2 + 1);

    const bool snapshot = reply.kind == wire::kSnapshotKind;
    std::string_view section;
    bool in_rows = false;
    auto take = [&]() -> std::optional<std::string_view> {
        if (pending) {
            auto t = *pending;
            pending.reset();
            return t;
        }
        if (tok.done()) return std::nullopt;
        return tok.next();
    };
    for (;;) {
        auto t = take();
        if (!t) break;
        if (*t == wire::kRec) {
            reply.row_starts.push_back(static_cast<std::uint32_t>(reply.items.size()));
            in_rows = true;
            continue;
        }
        if (snapshot && !in_rows && (*t == wire::kSectionPositions || *t == wire::kSectionQuote)) {
            section = *t;
            continue;
        }
        auto value = take();
        std::string_view v = value ? *value : std::string_view{};
        if (*t == wire::kReqId) {
            reply.req_id = v;
            continue;
        }
        reply.items.push_back(FieldView{in_rows ? std::string_view{} : section, *t, v});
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
