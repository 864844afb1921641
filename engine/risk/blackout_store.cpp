#include "engine/risk/blackout_store.hpp"

#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"
#include "engine/risk/risk_text.hpp"

namespace corvane::risk {

namespace {

Error db_error(const Error& e) { return Error{"database error: " + e.message, {}}; }

}  // namespace

std::vector<std::string> clean_blackout_symbols(const std::vector<std::string>& symbols) {
    std::vector<std::string> out;
    for (const auto& s : symbols) {
        std::string cleaned;
        for (char c : text::to_upper_ascii(trim_ws(s))) {
            if (c != ',' && c != '|') cleaned.push_back(c);
        }
        if (!cleaned.empty()) out.push_back(std::move(cleaned));
    }
    return out;
}

Result<std::int64_t> add_blackout(sql::Db& db, const Blackout& b, std::int64_t created_at_ms) {
    if (b.end_ms <= b.start_ms) return fail("blackout must end after it starts");
    std::string joined;
    for (const auto& s : clean_blackout_symbols(b.symbols)) {
        if (!joined.empty()) joined.push_back(',');
        joined += s;
    }
    auto r = db.run(
        "INSERT INTO blackouts (start_ms, end_ms, symbols, reason, source, created_at)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        b.start_ms, b.end_ms, joined, b.reason, b.source, std::max<std::int64_t>(created_at_ms, 0));
    if (!r) return std::unexpected(db_error(r.error()));
    return db.last_insert_rowid();
}

Result<bool> remove_blackout(sql::Db& db, std::int64_t id) {
    auto r = db.run("DELETE FROM blackouts WHERE id = ?1", id);
    if (!r) return std::unexpected(db_error(r.error()));
    return db.changes() > 0;
}

Result<std::vector<Blackout>> load_blackouts(sql::Db& db, std::int64_t now_ms) {
    auto st = db.prepare(
        "SELECT id, start_ms, end_ms, symbols, reason, source FROM blackouts\n"
        "             WHERE end_ms > ?1 ORDER BY start_ms, id");
    if (!st) return std::unexpected(db_error(st.error()));
    st->bind(1, now_ms);
    std::vector<Blackout> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(db_error(row.error()));
        if (!*row) break;
        Blackout b;
        b.id = st->int64(0);
        b.start_ms = st->int64(1);
        b.end_ms = st->int64(2);
        std::string symbols = st->text(3);
        std::size_t pos = 0;
        while (pos <= symbols.size()) {
            auto next = symbols.find(',', pos);
            if (next == std::string::npos) next = symbols.size();
            if (next > pos) b.symbols.push_back(symbols.substr(pos, next - pos));
            pos = next + 1;
        }
        b.reason = st->text(4);
        b.source = st->text(5);
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace corvane::risk
