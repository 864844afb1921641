#pragma once
// A reply read in place: every text is a view into the payload (which must outlive the view) and
// the fields are a flat list in wire order instead of maps. It is the one reading of the reply
// grammar and the hot path for large replies (a snapshot of a full book); `parse_reply` is this
// reading turned into the owning `Reply` by `to_reply`.
//
// Lookups follow the map form: a repeated name reads as its last value, and a field set after a
// section marker is named "SECTION.KEY" ("QUOTE.POINT"), the same as a key written with the dot.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/wire/reply.hpp"

namespace corvane::engine {

struct FieldView {
    std::string_view section;  // empty outside a section
    std::string_view key;
    std::string_view value;

    // True when the field's full name ("SECTION.KEY", or the key alone) is `name`.
    bool named(std::string_view name) const {
        if (section.empty()) return key == name;
        return name.size() == section.size() + 1 + key.size() && name[section.size()] == '.' &&
               name.starts_with(section) && name.ends_with(key);
    }
};

// The fields of the reply or of one row, in wire order.
class FieldSpan {
public:
    FieldSpan() = default;
    FieldSpan(const FieldView* begin, const FieldView* end) : begin_(begin), end_(end) {}

    const FieldView* begin() const { return begin_; }
    const FieldView* end() const { return end_; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    bool empty() const { return begin_ == end_; }

    // The last value given under `name`; absent when the name never occurs.
    std::optional<std::string_view> find(std::string_view name) const {
        for (const FieldView* p = end_; p != begin_;) {
            --p;
            if (p->named(name)) return p->value;
        }
        return std::nullopt;
    }
    bool contains(std::string_view name) const { return find(name).has_value(); }

private:
    const FieldView* begin_ = nullptr;
    const FieldView* end_ = nullptr;
};

struct ReplyView {
    ReplyStatus status = ReplyStatus::Ok;
    std::string_view kind;
    std::optional<std::string_view> detail;
    std::optional<std::string_view> req_id;
    std::string_view raw;  // the trimmed payload
    // The reply's own fields first, then every row's fields; row i starts at row_starts[i] and
    // ends where the next row starts (the last one at the end).
    std::vector<FieldView> items;
    std::vector<std::uint32_t> row_starts;

    bool ok() const { return status == ReplyStatus::Ok; }
    FieldSpan fields() const {
        const std::size_t n = row_starts.empty() ? items.size() : row_starts.front();
        return {items.data(), items.data() + n};
    }
    std::size_t record_count() const { return row_starts.size(); }
    FieldSpan record(std::size_t i) const {
        const std::size_t end = i + 1 < row_starts.size() ? row_starts[i + 1] : items.size();
        return {items.data() + row_starts[i], items.data() + end};
    }
};

// Same outcomes as `parse_reply` on every payload; the view points into `payload`.
std::variant<ReplyView, ReplyError> parse_reply_view(std::string_view payload);

// The owning reply of a view (equal to what `parse_reply` gives for the same payload).
Reply to_reply(const ReplyView& view);

// The readers of reply.hpp on a view's fields.
inline std::optional<std::uint64_t> field_u64(FieldSpan m, std::string_view key) {
    auto v = m.find(key);
    return v ? read_u64(*v) : std::nullopt;
}
inline std::optional<std::int64_t> field_i64(FieldSpan m, std::string_view key) {
    auto v = m.find(key);
    return v ? read_i64(*v) : std::nullopt;
}
inline std::optional<double> field_f64(FieldSpan m, std::string_view key) {
    auto v = m.find(key);
    return v ? read_f64(*v) : std::nullopt;
}

}  // namespace corvane::engine
