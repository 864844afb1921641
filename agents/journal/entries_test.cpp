#include "agents/journal/entries.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::journal {
namespace {

using records::testing::HistoryDbTest;

// Built-in tags: setups 1-7 ("breakout" is 1), mistakes 8-18 ("entered early" is 8, "chased the
// entry" 9, "no stop loss" 10).
class JournalEntriesTest : public HistoryDbTest {
protected:
    std::string tag_rows(std::int64_t trade) {
        return text("SELECT COALESCE(group_concat(tag_id || ':' || state || ':' || origin, ','), '') FROM (SELECT * FROM "
                    "journal_entry_tags WHERE trade_id = " +
                    std::to_string(trade) + " ORDER BY tag_id)");
    }
    std::string entry_row(std::int64_t trade) {
        return text("SELECT COALESCE((SELECT reason || '|' || notes || '|' || COALESCE(plan_score, 'null') || '|' || "
                    "COALESCE(mood, 'null') || '|' || COALESCE(reviewed_ms, 'null') || '|' || updated_ms FROM "
                    "journal_entries WHERE trade_id = " +
                    std::to_string(trade) + "), 'none')");
    }
};

TEST_F(JournalEntriesTest, TagSaves) {
    auto made = save_journal_tag(shared(), std::nullopt, "setup", "  opening drive \t", false);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->name, "opening drive");
    EXPECT_EQ(made->kind, "setup");
    EXPECT_FALSE(made->builtin);

    // Another letter case of a built-in name is another tag; the same name twice is refused.
    EXPECT_TRUE(save_journal_tag(shared(), std::nullopt, "setup", "Breakout", false));
    auto dup = save_journal_tag(shared(), std::nullopt, "setup", "opening drive ", false);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "there is already a setup called \"opening drive\"");

    struct Refusal {
        std::string kind, name, message;
    };
    const std::string forty_one(41, 'x');
    for (const auto& c : std::vector<Refusal>{{"setup", forty_one, "a tag name is 1-40 characters"},
                                              {"setup", "   ", "a tag name is 1-40 characters"},
                                              {"Setup", "fine", "a tag is a setup or a mistake"},
                                              {"", "fine", "a tag is a setup or a mistake"}}) {
        auto r = save_journal_tag(shared(), std::nullopt, c.kind, c.name, false);
        ASSERT_FALSE(r) << c.kind << "/" << c.name;
        EXPECT_EQ(r.error().message, c.message);
    }
    // Forty characters of a two-byte letter are forty characters.
    std::string forty_e;
    for (int i = 0; i < 40; ++i) forty_e += "\xc3\xa9";
    EXPECT_TRUE(save_journal_tag(shared(), std::nullopt, "mistake", forty_e, false));

    // The kind never changes: the setup comes back as stored.
    auto other_kind = save_journal_tag(shared(), made->id, "mistake", "renamed", true);
    ASSERT_TRUE(other_kind);
    EXPECT_EQ(*other_kind, *made);
    // A built-in tag can be renamed and archived.
    auto builtin = save_journal_tag(shared(), 1, "setup", "breakout (range)", true);
    ASSERT_TRUE(builtin);
    EXPECT_EQ(builtin->name, "breakout (range)");
    EXPECT_TRUE(builtin->archived);
    EXPECT_TRUE(builtin->builtin);

    auto missing = save_journal_tag(shared(), 999, "setup", "x", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "tag not found");

    EXPECT_EQ(find_journal_tag_id(shared(), "mistake", "no stop loss"), 10);
    EXPECT_EQ(find_journal_tag_id(shared(), "setup", "no stop loss"), std::nullopt);
}

TEST_F(JournalEntriesTest, EntryRefusalsInOrderChangeNothing) {
    const std::string r2000(2000, 'r'), n10000(10000, 'n');
    struct Case {
        SaveEntry entry;
        std::string message;  // empty: accepted
    };
    auto entry = [](auto&& fill) {
        SaveEntry e;
        e.ticket = 7;
        fill(e);
        return e;
    };
    const std::vector<Case> cases = {
        // The plan score is checked before the mood, the mood before the lengths, lengths before tags.
        {entry([](SaveEntry& e) { e.plan_score = 0, e.mood = "happy", e.setup_id = 8; }), "the plan score is 1-5"},
        {entry([](SaveEntry& e) { e.plan_score = 6; }), "the plan score is 1-5"},
        {entry([&](SaveEntry& e) { e.mood = "", e.reason = r2000 + "r"; }), "unknown mood \"\""},
        {entry([](SaveEntry& e) { e.mood = "Calm"; }), "unknown mood \"Calm\""},
        {entry([&](SaveEntry& e) { e.reason = r2000 + "r", e.setup_id = 8; }),
         "the reason is up to 2000 characters, the notes up to 10,000"},
        {entry([&](SaveEntry& e) { e.notes = n10000 + " "; }),
         "the reason is up to 2000 characters, the notes up to 10,000"},
        {entry([](SaveEntry& e) { e.setup_id = 8; }), "the setup is not a known setup tag"},
        {entry([](SaveEntry& e) { e.setup_id = 999; }), "the setup is not a known setup tag"},
        {entry([](SaveEntry& e) { e.mistake_ids = {8, 1}; }), "a mistake is not a known mistake tag"},
    };
    for (const auto& c : cases) {
        auto r = save_journal_entry(shared(), c.entry, "", 100);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().message, c.message);
    }
    EXPECT_EQ(num("SELECT COUNT(*) FROM journal_entries"), 0);

    // The limits themselves are fine; an archived setup is still a setup.
    run("UPDATE journal_tags SET archived = 1 WHERE id = 2");
    auto ok = save_journal_entry(shared(), entry([&](SaveEntry& e) {
                                     e.reason = " " + r2000.substr(2) + " ", e.notes = n10000, e.setup_id = 2;
                                     e.mood = "calm";
                                 }),
                                 "", 100);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->reason.size(), 1998u);
    EXPECT_EQ(ok->plan_score, std::nullopt);
    EXPECT_EQ(ok->mood, "calm");
    EXPECT_EQ(ok->reviewed_ms, 100);
    EXPECT_EQ(tag_rows(7), "2:confirmed:trader");
}

TEST_F(JournalEntriesTest, TagStatesKeepTheirOrigins) {
    ASSERT_EQ(suggest_journal_tag(shared(), 7, 9, "detector:chase", "entered 2R after the break"), 1);
    ASSERT_EQ(suggest_journal_tag(shared(), 7, 3, "proposal", ""), 1);
    ASSERT_EQ(suggest_journal_tag(shared(), 7, 9, "detector:other", "again"), 0);

    // Saving without them dismisses both suggestions; a trader tag appears.
    SaveEntry e;
    e.ticket = 7;
    e.setup_id = 1;
    e.mistake_ids = {10};
    ASSERT_TRUE(save_journal_entry(shared(), e, "", 200));
    EXPECT_EQ(tag_rows(7), "1:confirmed:trader,3:dismissed:proposal,9:dismissed:detector:chase,10:confirmed:trader");
    // A dismissed suggestion is never raised again.
    EXPECT_EQ(suggest_journal_tag(shared(), 7, 9, "detector:chase", "x"), 0);

    // Confirming the detector's tag keeps its origin and note; the trader's own tag that is left
    // out is deleted; an explicit dismissal of an unknown id is skipped, of a known one written.
    e.setup_id.reset();
    e.mistake_ids = {9};
    e.dismissed_ids = {9, 12, 4242};
    auto saved = save_journal_entry(shared(), e, "", 300);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(tag_rows(7), "3:dismissed:proposal,9:confirmed:detector:chase,12:dismissed:trader");
    EXPECT_EQ(text("SELECT note FROM journal_entry_tags WHERE trade_id = 7 AND tag_id = 9"), "entered 2R after the break");
    ASSERT_EQ(saved->tags.size(), 3u);
    EXPECT_EQ(saved->tags[0].tag_id, 9);  // mistakes before setups, then by id
    EXPECT_EQ(saved->tags[0].state, "confirmed");
}

TEST_F(JournalEntriesTest, FailingCategoryWriteRollsTheSaveBack) {
    run("INSERT INTO journal_entries (trade_id, reason, notes, updated_ms) VALUES (7, 'old', 'old notes', 5)");
    ASSERT_EQ(suggest_journal_tag(shared(), 7, 9, "detector:chase", ""), 1);
    SaveEntry e;
    e.ticket = 7;
    e.reason = "new";
    e.setup_id = 1;
    e.categories = CategoryPicks{{4242, {1}}};  // no such category
    auto r = save_journal_entry(shared(), e, "", 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(entry_row(7), "old|old notes|null|null|null|5");
    EXPECT_EQ(tag_rows(7), "9:suggested:detector:chase");

    // With a real category the same save goes through and carries the value.
    run("INSERT INTO journal_categories (id, scope, name, description, multi, position, archived, created_ms, "
        "updated_ms) VALUES (1, 'trade', 'Quality', '', 0, 0, 0, 1, 1);"
        "INSERT INTO journal_category_values (id, category_id, name, position, archived, created_ms, updated_ms) "
        "VALUES (10, 1, 'A+', 0, 0, 1, 1)");
    e.categories = CategoryPicks{{1, {10}}};
    auto ok = save_journal_entry(shared(), e, "", 100);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(entry_row(7), "new||null|null|100|100");
    ASSERT_EQ(ok->categories.size(), 1u);
    EXPECT_EQ(ok->categories[0].values.at(0).id, 10);
}

TEST_F(JournalEntriesTest, NoteAppends) {
    EXPECT_EQ(append_journal_note(shared(), 7, " \n ", "2026-01-05 10:00", 1).error().message, "the note is empty");
    EXPECT_EQ(num("SELECT COUNT(*) FROM journal_entries"), 0);

    ASSERT_TRUE(append_journal_note(shared(), 7, "  first  ", "2026-01-05 10:00", 10));
    EXPECT_EQ(entry_row(7), "|[2026-01-05 10:00] first|null|null|null|10");
    EXPECT_EQ(text("SELECT notes FROM journal_entries WHERE trade_id = 7"), "[2026-01-05 10:00] first");
    run("UPDATE journal_entries SET notes = notes || '  \n\n' WHERE trade_id = 7");
    ASSERT_TRUE(append_journal_note(shared(), 7, "second", "2026-01-05 11:00", 20));
    EXPECT_EQ(text("SELECT notes FROM journal_entries WHERE trade_id = 7"),
              "[2026-01-05 10:00] first\n[2026-01-05 11:00] second");

    // A long remark keeps its first 2000 characters behind the stamp.
    ASSERT_TRUE(append_journal_note(shared(), 8, std::string(3000, 'z'), "S", 30));
    EXPECT_EQ(text("SELECT notes FROM journal_entries WHERE trade_id = 8"), "[S] " + std::string(2000, 'z'));

    // Notes of 9,990 characters: a 20-character line is refused and nothing changes; a line that
    // brings them to exactly 10,000 (with the line feed) goes in.
    run("INSERT INTO journal_entries (trade_id, notes, reviewed_ms, updated_ms) VALUES (9, '" + std::string(9990, 'n') +
        "', 4, 4)");
    auto full = append_journal_note(shared(), 9, std::string(16, 'a'), "S", 50);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message, "the notes are full (10,000 characters)");
    EXPECT_EQ(num("SELECT length(notes) FROM journal_entries WHERE trade_id = 9"), 9990);
    EXPECT_EQ(num("SELECT updated_ms FROM journal_entries WHERE trade_id = 9"), 4);
    ASSERT_TRUE(append_journal_note(shared(), 9, std::string(5, 'a'), "S", 60));  // 9990 + 1 + "[S] aaaaa" = 10000
    EXPECT_EQ(num("SELECT length(notes) FROM journal_entries WHERE trade_id = 9"), 10000);
    EXPECT_EQ(num("SELECT reviewed_ms FROM journal_entries WHERE trade_id = 9"), 4);
    // On a trade without an entry, a refusal leaves no empty entry behind either.
    EXPECT_FALSE(append_journal_note(shared(), 11, "a", std::string(9998, 's'), 70));
    EXPECT_EQ(entry_row(11), "none");
}

TEST_F(JournalEntriesTest, ImageRowsAndPaths) {
    auto added = add_journal_image_row(shared(), 7, "1767607200123.png", "  the break  ", 99);
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(*added, (JournalImage{added->id, 7, "1767607200123.png", "the break", 99}));
    EXPECT_EQ(journal_image_by_id(shared(), added->id), *added);
    EXPECT_EQ(journal_image_by_id(shared(), 4242), std::nullopt);
    ASSERT_TRUE(add_journal_image_row(shared(), 7, "2.webp", "", 100));
    auto listed = list_journal_images(shared(), 7);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[1].file, "2.webp");

    for (const char* bad : {"../1.png", "1.png/../../x", "/etc/passwd", "1.PNG", "1.gif", ".png", "1..png", "1.png.png",
                            "a1.jpg", "1.jpeg", "", "1", "\xd9\xa3.png", "1.png\n"}) {
        EXPECT_FALSE(is_journal_image_name(bad)) << bad;
        EXPECT_EQ(journal_image_path("/data", 7, bad), std::nullopt) << bad;
        auto r = add_journal_image_row(shared(), 7, bad, "", 1);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message, kImageNameRefused);
    }
    EXPECT_EQ(journal_image_path("/data", 42, "17.jpg"), std::filesystem::path("/data/journal/42/17.jpg"));
    // A name an edited database holds is never resolved.
    run("UPDATE journal_images SET file = '../../secret.png' WHERE id = " + std::to_string(added->id));
    auto stored = journal_image_by_id(shared(), added->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(journal_image_path("/data", stored->trade_id, stored->file), std::nullopt);
}

TEST_F(JournalEntriesTest, SinceMarkAndReviewQueue) {
    EXPECT_EQ(journal_since_ms(shared(), 1000), 1000);
    EXPECT_EQ(journal_since_ms(shared(), 5000), 1000);
    for (const char* stored : {"+1200", "-7"}) {
        run(std::string("UPDATE app_kv SET v = '") + stored + "' WHERE k = 'journal_since_ms'");
        EXPECT_EQ(journal_since_ms(shared(), 5000), std::stoll(stored)) << stored;
    }
    for (const char* bad : {"12x", "", "+-3", "99999999999999999999"}) {
        run(std::string("UPDATE app_kv SET v = '") + bad + "' WHERE k = 'journal_since_ms'");
        EXPECT_EQ(journal_since_ms(shared(), 5000), 5000) << bad;
    }

    // Seen before the mark (1), withdrawn (2), journaled (3) are left out; an entry without a save (4)
    // still waits; order by close time, then id.
    run(R"sql(
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit, swap,
  commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 1, 'k', 1, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 0, 0, 50, '', 999, 'active'),
  (2, 1, 'k', 2, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 0, 0, 60, '', 1000, 'withdrawn'),
  (3, 1, 'k', 3, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 0, 0, 70, '', 1000, 'active'),
  (4, 1, 'k', 4, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 0, 0, 40, '', 1000, 'active'),
  (5, 1, 'k', 5, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 0, 0, 40, '', 2000, 'active'),
  (6, 1, 'k', 6, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 0, 0, 90, '', 3000, 'active');
INSERT INTO journal_entries (trade_id, reviewed_ms, updated_ms) VALUES (3, 10, 10), (4, NULL, 10);
)sql");
    EXPECT_EQ(unreviewed_trade_ids(shared(), 1000, 10), (std::vector<std::int64_t>{6, 5, 4}));
    EXPECT_EQ(unreviewed_trade_ids(shared(), 1000, 2), (std::vector<std::int64_t>{6, 5}));
    EXPECT_EQ(unreviewed_trade_ids(shared(), 1000, 0), (std::vector<std::int64_t>{}));
    run("ALTER TABLE journal_entries RENAME TO journal_entries_gone");
    EXPECT_EQ(unreviewed_trade_ids(shared(), 1000, 10), (std::vector<std::int64_t>{}));
}

}  // namespace
}  // namespace corvane::journal
