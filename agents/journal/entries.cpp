#include "agents/journal/entries.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::journal {
namespace {

constexpr std::string_view kTarget = "corvane_agents::journal";
constexpr std::array<std::string_view, 6> kMoods = {"calm", "confident", "anxious", "frustrated", "bored", "euphoric"};

constexpr std::string_view kImageSelect = "SELECT id, trade_id, file, caption, added_ms FROM journal_images";

// Sets the state of the trade's row for the tag, inserting it with the trader as origin when there
// is none: an existing row keeps its origin and note.
Status put_tag_state(sql::Db& db, std::int64_t trade_id, std::int64_t tag_id, std::string_view state) {
    return db.run(
        "INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin) VALUES (?1, ?2, ?3, 'trader') "
        "ON CONFLICT (trade_id, tag_id) DO UPDATE SET state = excluded.state",
        trade_id, tag_id, state);
}

std::optional<std::int64_t> read_signed_decimal(std::string_view s) {
    // One optional sign, then digits only (from_chars takes a "-" itself but never a "+").
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

bool is_entry_mood(std::string_view mood) { return std::find(kMoods.begin(), kMoods.end(), mood) != kMoods.end(); }

Result<JournalTag> save_journal_tag(records::SharedDb& shared, std::optional<std::int64_t> id, std::string_view kind,
                                    std::string_view name, bool archived) {
    if (kind != "setup" && kind != "mistake") return fail("a tag is a setup or a mistake");
    const std::string trimmed(text::trim(name));
    const std::size_t n = text::char_count(trimmed);
    if (n < 1 || n > 40) return fail("a tag name is 1-40 characters");
    std::int64_t tag_id = 0;
    {
        auto g = shared.lock();
        Status written;
        if (id) {
            tag_id = *id;
            written = g->run("UPDATE journal_tags SET name = ?1, archived = ?2 WHERE id = ?3 AND kind = ?4", trimmed,
                             archived, *id, kind);
        } else {
            written = g->run("INSERT INTO journal_tags (kind, name, archived, builtin) VALUES (?1, ?2, 0, 0)", kind,
                             trimmed);
            if (written) tag_id = g->last_insert_rowid();
        }
        if (!written) {
            if (written.error().message.find("UNIQUE") != std::string::npos)
                return fail(fmt::format("there is already a {} called \"{}\"", kind, trimmed));
            return std::unexpected(written.error());
        }
    }
    for (auto& tag : list_journal_tags(shared, true))
        if (tag.id == tag_id) return std::move(tag);
    return fail("tag not found");
}

std::optional<std::int64_t> find_journal_tag_id(records::SharedDb& shared, std::string_view kind, std::string_view name) {
    auto g = shared.lock();
    auto r = g->query_int("SELECT id FROM journal_tags WHERE kind = ?1 AND name = ?2", kind, name);
    if (!r) return std::nullopt;
    return *r;
}

Status ensure_journal_entry(sql::Db& db, std::int64_t trade_id, std::int64_t now_ms) {
    return db.run("INSERT INTO journal_entries (trade_id, updated_ms) VALUES (?1, ?2) ON CONFLICT (trade_id) DO NOTHING",
                  trade_id, now_ms);
}

Status ensure_journal_entry(records::SharedDb& shared, std::int64_t trade_id, std::int64_t now_ms) {
    auto g = shared.lock();
    return ensure_journal_entry(g.db(), trade_id, now_ms);
}

Result<int> suggest_journal_tag(records::SharedDb& shared, std::int64_t trade_id, std::int64_t tag_id,
                                std::string_view origin, std::string_view note) {
    auto g = shared.lock();
    CORVANE_TRY(done, g->run("INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin, note) "
                             "VALUES (?1, ?2, 'suggested', ?3, ?4) ON CONFLICT (trade_id, tag_id) DO NOTHING",
                             trade_id, tag_id, origin, note));
    return g->changes();
}

Result<JournalEntry> save_journal_entry(records::SharedDb& shared, const SaveEntry& entry, std::string_view account,
                                        std::int64_t now_ms) {
    if (entry.plan_score && (*entry.plan_score < 1 || *entry.plan_score > 5)) return fail("the plan score is 1-5");
    if (entry.mood && !is_entry_mood(*entry.mood)) return fail(fmt::format("unknown mood \"{}\"", *entry.mood));
    if (text::char_count(entry.reason) > kReasonMaxChars || text::char_count(entry.notes) > kNotesMaxChars)
        return fail("the reason is up to 2000 characters, the notes up to 10,000");

    const std::vector<JournalTag> tags = list_journal_tags(shared, true);
    auto kind_of = [&](std::int64_t id) -> std::optional<std::string_view> {
        for (const auto& t : tags)
            if (t.id == id) return std::string_view(t.kind);
        return std::nullopt;
    };
    if (entry.setup_id && kind_of(*entry.setup_id) != std::optional<std::string_view>("setup"))
        return fail("the setup is not a known setup tag");
    for (auto id : entry.mistake_ids)
        if (kind_of(id) != std::optional<std::string_view>("mistake")) return fail("a mistake is not a known mistake tag");

    std::vector<std::int64_t> confirmed;
    if (entry.setup_id) confirmed.push_back(*entry.setup_id);
    confirmed.insert(confirmed.end(), entry.mistake_ids.begin(), entry.mistake_ids.end());
    const std::set<std::int64_t> confirmed_set(confirmed.begin(), confirmed.end());
    const std::int64_t trade = entry.ticket;

    {
        auto g = shared.lock();
        sql::Db& db = g.db();
        auto saved = sql::in_transaction(db, [&]() -> Status {
            CORVANE_TRY(ensured, ensure_journal_entry(db, trade, now_ms));
            CORVANE_TRY(written,
                        db.run("UPDATE journal_entries SET reason = ?1, notes = ?2, plan_score = ?3, mood = ?4, "
                               "reviewed_ms = ?5, updated_ms = ?5 WHERE trade_id = ?6",
                               std::string(text::trim(entry.reason)), std::string(text::trim(entry.notes)),
                               entry.plan_score, entry.mood, now_ms, trade));
            for (auto id : confirmed)
                if (auto r = put_tag_state(db, trade, id, "confirmed"); !r) return r;
            for (auto id : entry.dismissed_ids) {
                if (confirmed_set.count(id) || !kind_of(id)) continue;
                if (auto r = put_tag_state(db, trade, id, "dismissed"); !r) return r;
            }
            std::vector<std::pair<std::int64_t, std::string>> live;
            {
                CORVANE_TRY(st, db.prepare("SELECT tag_id, origin FROM journal_entry_tags WHERE trade_id = ?1 AND "
                                           "state <> 'dismissed' ORDER BY tag_id"));
                st->bind(1, trade);
                for (;;) {
                    CORVANE_TRY(more, st->step());
                    if (!*more) break;
                    CORVANE_TRY(tag_id, records::row_get_i64(*st, 0));
                    CORVANE_TRY(origin, records::row_get_string(*st, 1));
                    live.emplace_back(*tag_id, std::move(*origin));
                }
            }
            for (const auto& [tag_id, origin] : live) {
                if (confirmed_set.count(tag_id)) continue;
                auto r = origin == "trader"
                             ? db.run("DELETE FROM journal_entry_tags WHERE trade_id = ?1 AND tag_id = ?2", trade, tag_id)
                             : put_tag_state(db, trade, tag_id, "dismissed");
                if (!r) return r;
            }
            if (entry.categories) return set_trade_categories(db, trade, account, *entry.categories, now_ms);
            return {};
        });
        if (!saved) return std::unexpected(saved.error());
    }
    return get_journal_entry(shared, trade);
}

Status append_journal_note(records::SharedDb& shared, std::int64_t trade_id, std::string_view text_in,
                           std::string_view stamp, std::int64_t now_ms) {
    const std::string_view trimmed = text::trim(text_in);
    if (trimmed.empty()) return fail("the note is empty");
    const std::string line = fmt::format("[{}] {}", stamp, text::prefix_chars(trimmed, kNoteLineMaxChars));
    auto g = shared.lock();
    sql::Db& db = g.db();
    return sql::in_transaction(db, [&]() -> Status {
        CORVANE_TRY(ensured, ensure_journal_entry(db, trade_id, now_ms));
        CORVANE_TRY(current, db.query_text("SELECT notes FROM journal_entries WHERE trade_id = ?1", trade_id));
        const std::string old = current->value_or(std::string());
        std::string notes;
        if (text::trim(old).empty()) {
            notes = line;
        } else {
            notes = std::string(text::trim_end(old));
            notes += '\n';
            notes += line;
        }
        if (text::char_count(notes) > kNotesMaxChars) return fail("the notes are full (10,000 characters)");
        return db.run("UPDATE journal_entries SET notes = ?1, updated_ms = ?2 WHERE trade_id = ?3", notes, now_ms,
                      trade_id);
    });
}

bool is_journal_image_name(std::string_view file) {
    const auto dot = file.find('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    for (std::size_t i = 0; i < dot; ++i)
        if (file[i] < '0' || file[i] > '9') return false;
    const std::string_view ext = file.substr(dot + 1);
    return ext == "png" || ext == "jpg" || ext == "webp";
}

std::optional<std::filesystem::path> journal_image_path(const std::filesystem::path& data_dir, std::int64_t trade_id,
                                                        std::string_view file) {
    if (!is_journal_image_name(file)) return std::nullopt;
    return data_dir / "journal" / std::to_string(trade_id) / std::string(file);
}

Result<JournalImage> journal_image_from_row(const sql::Stmt& st) {
    CORVANE_TRY(id, records::row_get_i64(st, 0));
    CORVANE_TRY(trade, records::row_get_i64(st, 1));
    CORVANE_TRY(file, records::row_get_string(st, 2));
    CORVANE_TRY(caption, records::row_get_string(st, 3));
    CORVANE_TRY(added, records::row_get_i64(st, 4));
    return JournalImage{*id, *trade, std::move(*file), std::move(*caption), *added};
}

namespace {
Result<std::optional<JournalImage>> read_image(sql::Db& db, std::int64_t image_id) {
    CORVANE_TRY(st, db.prepare(std::string(kImageSelect) + " WHERE id = ?1"));
    st->bind(1, image_id);
    CORVANE_TRY(row, st->step());
    if (!*row) return std::optional<JournalImage>{};
    CORVANE_TRY(image, journal_image_from_row(*st));
    return std::optional<JournalImage>{std::move(*image)};
}
}  // namespace

Result<JournalImage> add_journal_image_row(records::SharedDb& shared, std::int64_t trade_id, std::string_view file,
                                           std::string_view caption, std::int64_t added_ms) {
    if (!is_journal_image_name(file)) return fail(std::string(kImageNameRefused));
    auto g = shared.lock();
    CORVANE_TRY(inserted, g->run("INSERT INTO journal_images (trade_id, file, caption, added_ms) VALUES (?1, ?2, ?3, ?4)",
                                 trade_id, file, std::string(text::trim(caption)), added_ms));
    CORVANE_TRY(image, read_image(g.db(), g->last_insert_rowid()));
    if (!*image) return fail("image not found");
    return std::move(**image);
}

std::optional<JournalImage> journal_image_by_id(records::SharedDb& shared, std::int64_t image_id) {
    auto g = shared.lock();
    auto r = read_image(g.db(), image_id);
    if (!r) return std::nullopt;
    return std::move(*r);
}

Result<std::vector<JournalImage>> list_journal_images(records::SharedDb& shared, std::int64_t trade_id) {
    auto g = shared.lock();
    CORVANE_TRY(st, g->prepare(std::string(kImageSelect) + " WHERE trade_id = ?1 ORDER BY id"));
    st->bind(1, trade_id);
    std::vector<JournalImage> out;
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) return out;
        CORVANE_TRY(image, journal_image_from_row(*st));
        out.push_back(std::move(*image));
    }
}

std::vector<std::int64_t> unreviewed_trade_ids(records::SharedDb& shared, std::int64_t since_ms, std::int32_t limit) {
    auto g = shared.lock();
    std::vector<std::int64_t> out;
    auto read = [&]() -> Status {
        CORVANE_TRY(st, g->prepare("SELECT t.id FROM closed_trades t LEFT JOIN journal_entries e ON e.trade_id = t.id "
                                   "WHERE t.status = 'active' AND t.seen_ms >= ?1 AND e.reviewed_ms IS NULL "
                                   "ORDER BY t.close_ms DESC, t.id DESC LIMIT ?2"));
        st->bind(1, since_ms).bind(2, std::int64_t{limit});
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) return {};
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            out.push_back(*id);
        }
    }();
    if (!read) {
        LOG_WARN(kTarget, "trades waiting for a review couldn't be read: {}", read.error().message);
        return {};
    }
    return out;
}

std::int64_t journal_since_ms(records::SharedDb& shared, std::int64_t now_ms) {
    auto g = shared.lock();
    if (!g->run("INSERT INTO app_kv (k, v) VALUES ('journal_since_ms', ?1) ON CONFLICT (k) DO NOTHING",
                std::to_string(now_ms)))
        return now_ms;
    auto stored = g->query_text("SELECT v FROM app_kv WHERE k = 'journal_since_ms'");
    if (!stored || !*stored) return now_ms;
    return read_signed_decimal(**stored).value_or(now_ms);
}

}  // namespace corvane::journal
