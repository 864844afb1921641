// The Expert Advisor's replies: the reply grammar in both readings (owning and in place), the
// snapshot reading on each, and the field value readers. Rules: every payload ends in a reply or a
// refusal with a sentence; both readings agree; the JSON form of a reply reads back; a number
// reader accepts exactly its own text.
#include <cmath>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "engine/wire/reply.hpp"
#include "engine/wire/reply_view.hpp"
#include "engine/wire/snapshot.hpp"
#include "tests/fuzz/driver.hpp"

namespace {

using namespace corvane::engine;
using corvane::fuzz::require;

// What read_u64 / read_i64 accept: an optional sign, then ASCII digits only; the value written back
// in decimal is the digits without leading zeros.
void check_integer_readers(std::string_view s) {
    auto digits_of = [](std::string_view t) {
        while (t.size() > 1 && t.front() == '0') t.remove_prefix(1);
        return t;
    };
    if (auto u = read_u64(s)) {
        std::string_view t = s.starts_with('+') ? s.substr(1) : s;
        require(!t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos, "u64 reads digits only",
                s);
        require(std::to_string(*u) == digits_of(t), "u64 reads the value written", s);
    }
    if (auto i = read_i64(s)) {
        std::string_view t = s;
        bool negative = false;
        if (t.starts_with('+') || t.starts_with('-')) {
            negative = t.front() == '-';
            t.remove_prefix(1);
        }
        require(!t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos, "i64 reads digits only",
                s);
        std::string expected = std::string(negative && digits_of(t) != "0" ? "-" : "") + std::string(digits_of(t));
        require(std::to_string(*i) == expected, "i64 reads the value written", s);
    }
    (void)read_f64(s);
}

void check_snapshot(const std::optional<TerminalSnapshot>& snap) {
    if (!snap) return;
    require(std::isfinite(snap->equity), "a snapshot's equity is finite");
    for (const auto& row : snap->rows)
        require(!row.risk || row.risk_status == RiskStatus::Ok, "a row's risk is there only when measured");
}

}  // namespace

void fuzz_one(std::string_view data) {
    auto owned = parse_reply(data);
    auto view = parse_reply_view(data);
    require(owned.index() == view.index(), "both readings agree on success");
    if (const auto* error = std::get_if<ReplyError>(&owned)) {
        require(!error->text().empty(), "a refusal has a sentence");
        require(std::get<ReplyError>(view).text() == error->text(), "both readings refuse alike");
        check_integer_readers(data.substr(0, 32));
        return;
    }
    const Reply& reply = std::get<Reply>(owned);
    const ReplyView& in_place = std::get<ReplyView>(view);
    require(to_reply(in_place) == reply, "the reading in place owns to the same reply");
    require(reply.raw.size() <= data.size() && data.find(reply.raw) != std::string_view::npos,
            "the raw text is the trimmed payload");

    for (const auto& [key, value] : reply.fields) check_integer_readers(value);
    for (const auto& row : reply.records)
        for (const auto& [key, value] : row) check_integer_readers(value);

    auto snap = parse_snapshot_reply(reply);
    auto snap_in_place = parse_snapshot_reply(in_place);
    require(snap.has_value() == snap_in_place.has_value(), "both snapshot readings agree on success");
    if (snap) require(*snap == *snap_in_place, "both snapshot readings give the same snapshot");
    check_snapshot(snap);
    (void)read_caps(reply.fields);

    if (corvane::text::is_valid_utf8(data)) {
        std::string text = reply_json_text(reply);
        auto json = corvane::parse_json_strict(text);
        require(json.has_value(), "the JSON form of a reply reads", text);
        require((*json)["raw"] == reply.raw, "the JSON form carries the raw text", text);
    }
}
