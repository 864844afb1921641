#include "agents/trading_day/day_reads.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"

namespace corvane::trading_day {
namespace {

constexpr std::string_view kTarget = "corvane_agents::trading_day";

void warn(std::string message) { log::write(log::Level::Warn, kTarget, std::move(message)); }

// Reads one chunk into marks; stops at the first failure, keeping what was read.
Status read_mark_chunk(sql::Db& db, const std::string& ids, std::map<std::int64_t, JournalMark>& marks) {
    {
        CORVANE_TRY(st, db.prepare("SELECT trade_id, reviewed_ms IS NOT NULL, plan_score, mood, reason <> '' AND "
                                   "reviewed_ms IS NULL, mfe_r FROM journal_entries WHERE trade_id IN (SELECT value "
                                   "FROM json_each(?1))"));
        st->bind(1, ids);
        while (true) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(reviewed, records::row_get_i64(*st, 1));
            CORVANE_TRY(score, records::row_get_opt_i64(*st, 2));
            CORVANE_TRY(mood, records::row_get_opt_string(*st, 3));
            CORVANE_TRY(pending, records::row_get_i64(*st, 4));
            std::optional<double> mfe;
            if (!st->is_null(5)) {
                CORVANE_TRY(v, records::row_get_f64(*st, 5));
                mfe = *v;
            }
            if (*score && (**score < 0 || **score > 255))
                return fail(fmt::format("Integer {} out of range at index 2", **score));
            JournalMark m;
            m.reviewed = *reviewed != 0;
            if (*score) m.plan_score = static_cast<std::uint8_t>(**score);
            m.mood = std::move(*mood);
            m.pending_reason = *pending != 0;
            m.mfe_r = mfe;
            marks[*id] = std::move(m);
        }
    }
    CORVANE_TRY(st, db.prepare("SELECT et.trade_id, t.kind, t.name, et.state FROM journal_entry_tags et JOIN "
                               "journal_tags t ON t.id = et.tag_id WHERE et.trade_id IN (SELECT value FROM "
                               "json_each(?1)) AND et.state <> 'dismissed' ORDER BY t.id"));
    st->bind(1, ids);
    while (true) {
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(kind, records::row_get_string(*st, 1));
        CORVANE_TRY(name, records::row_get_string(*st, 2));
        CORVANE_TRY(state, records::row_get_string(*st, 3));
        JournalMark& m = marks[*id];
        if (*state == "suggested")
            ++m.suggested;
        else if (*kind == "setup")
            m.setup = std::move(*name);
        else
            m.mistakes.push_back(std::move(*name));
    }
    return {};
}

Result<records::CheckItem> read_item(const Json& v) {
    records::CheckItem item;
    if (v.is_object()) {
        auto text = [&](const char* key, std::string& into, bool required) -> Status {
            auto it = v.find(key);
            if (it == v.end()) {
                if (required) return fail(fmt::format("missing field `{}`", key));
                return {};
            }
            CORVANE_TRY(s, json_as_string(*it));
            into = std::move(*s);
            return {};
        };
        CORVANE_TRY(a, text("id", item.id, true));
        CORVANE_TRY(b, text("rule", item.rule, true));
        CORVANE_TRY(c, text("state", item.state, true));
        CORVANE_TRY(d, text("detail", item.detail, false));
        return item;
    }
    if (v.is_array()) {
        if (v.size() < 3 || v.size() > 4)
            return fail(fmt::format("invalid length {}, expected struct CheckItem with 4 elements", v.size()));
        std::string* fields[] = {&item.id, &item.rule, &item.state, &item.detail};
        for (std::size_t i = 0; i < v.size(); ++i) {
            CORVANE_TRY(s, json_as_string(v[i]));
            *fields[i] = std::move(*s);
        }
        return item;
    }
    return fail(json_invalid_type(v, "struct CheckItem"));
}

}  // namespace

void write_journal_mark(JsonWriter& w, const JournalMark& m) {
    w.begin_object()
        .field("journaled", m.reviewed)
        .field("setup", m.setup)
        .key("mistakes")
        .strings(m.mistakes)
        .field("plan_score", m.plan_score ? std::optional<unsigned>(*m.plan_score) : std::nullopt)
        .field("mood", m.mood)
        .field("suggested", m.suggested)
        .field("draft", m.pending_reason)
        .field("mfe_r", m.mfe_r)
        .end_object();
}

void write_check_items(JsonWriter& w, const std::vector<records::CheckItem>& items) {
    w.begin_array();
    for (const auto& i : items)
        w.begin_object().field("id", i.id).field("rule", i.rule).field("state", i.state).field("detail", i.detail).end_object();
    w.end_array();
}

void write_pretrade_check(JsonWriter& w, const PretradeCheck& c) {
    w.begin_object()
        .field("id", c.id)
        .field("at_ms", c.at_ms)
        .field("ticket", c.ticket)
        .field("account_id", c.account_id)
        .field("symbol", c.symbol)
        .field("side", c.side)
        .key("items");
    write_check_items(w, c.items);
    w.end_object();
}

void write_mood_check_in(JsonWriter& w, const MoodCheckIn& m) {
    w.begin_object().field("id", m.id).field("at_ms", m.at_ms).field("mood", m.mood).field("note", m.note).end_object();
}

std::map<std::int64_t, JournalMark> load_journal_marks(records::SharedDb& shared,
                                                       const std::vector<std::int64_t>& trade_ids) {
    std::map<std::int64_t, JournalMark> out;
    for (std::size_t start = 0; start < trade_ids.size(); start += kMarkChunk) {
        const std::size_t end = std::min(trade_ids.size(), start + kMarkChunk);
        std::string ids = "[";
        for (std::size_t i = start; i < end; ++i) {
            if (i > start) ids += ',';
            ids += std::to_string(trade_ids[i]);
        }
        ids += ']';
        std::map<std::int64_t, JournalMark> chunk;
        {
            auto g = shared.lock();
            if (auto r = read_mark_chunk(g.db(), ids, chunk); !r)
                warn(fmt::format("journal marks of {} trades couldn't all be read: {}", end - start,
                                 r.error().message));
        }
        for (auto& [id, mark] : chunk) out[id] = std::move(mark);
    }
    return out;
}

Result<std::vector<records::CheckItem>> read_check_items(std::string_view text) {
    auto doc = parse_json_strict(text);
    if (!doc) return std::unexpected(doc.error());
    if (!doc->is_array()) return fail(json_invalid_type(*doc, "a sequence"));
    std::vector<records::CheckItem> out;
    for (const auto& e : *doc) {
        CORVANE_TRY(item, read_item(e));
        out.push_back(std::move(*item));
    }
    return out;
}

Result<PretradeCheck> pretrade_check_from_row(const sql::Stmt& st) {
    PretradeCheck c;
    CORVANE_TRY(id, records::row_get_i64(st, 0));
    CORVANE_TRY(at, records::row_get_i64(st, 1));
    CORVANE_TRY(ticket, records::row_get_i64(st, 2));
    CORVANE_TRY(symbol, records::row_get_string(st, 3));
    CORVANE_TRY(side, records::row_get_string(st, 4));
    CORVANE_TRY(items, records::row_get_string(st, 5));
    CORVANE_TRY(account, records::row_get_opt_i64(st, 6));
    c.id = *id;
    c.at_ms = *at;
    c.ticket = *ticket;
    c.symbol = std::move(*symbol);
    c.side = std::move(*side);
    if (auto list = read_check_items(*items)) c.items = std::move(*list);
    c.account_id = *account;
    return c;
}

std::optional<PretradeCheck> pretrade_check_for_ticket(records::SharedDb& shared, std::optional<std::int64_t> account_id,
                                                       std::int64_t ticket) {
    auto g = shared.lock();
    auto read = [&]() -> Result<std::optional<PretradeCheck>> {
        CORVANE_TRY(st, g->prepare("SELECT id, at_ms, ticket, symbol, side, items, account_id FROM pretrade_checks\n"
                                   "         WHERE ticket = ?1 AND (?2 IS NULL OR account_id IS NULL OR account_id = "
                                   "?2) ORDER BY account_id IS ?2 DESC, id DESC LIMIT 1"));
        st->bind(1, ticket);
        st->bind(2, account_id);
        CORVANE_TRY(row, st->step());
        if (!*row) return std::optional<PretradeCheck>{};
        CORVANE_TRY(check, pretrade_check_from_row(*st));
        return std::optional<PretradeCheck>{std::move(*check)};
    };
    auto r = read();
    if (!r) {
        warn(fmt::format("the pre-trade check of ticket {} couldn't be read: {}", ticket, r.error().message));
        return std::nullopt;
    }
    return std::move(*r);
}

std::vector<MoodCheckIn> list_moods_since(records::SharedDb& shared, std::int64_t since_ms) {
    auto g = shared.lock();
    auto read = [&]() -> Result<std::vector<MoodCheckIn>> {
        CORVANE_TRY(st, g->prepare("SELECT id, at_ms, mood, note FROM companion_moods WHERE at_ms >= ?1 ORDER BY "
                                   "at_ms"));
        st->bind(1, since_ms);
        std::vector<MoodCheckIn> out;
        while (true) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(at, records::row_get_i64(*st, 1));
            CORVANE_TRY(mood, records::row_get_string(*st, 2));
            CORVANE_TRY(note, records::row_get_string(*st, 3));
            out.push_back({*id, *at, std::move(*mood), std::move(*note)});
        }
        return out;
    };
    auto r = read();
    if (!r) {
        warn(fmt::format("mood check-ins couldn't be read: {}", r.error().message));
        return {};
    }
    return std::move(*r);
}

}  // namespace corvane::trading_day
