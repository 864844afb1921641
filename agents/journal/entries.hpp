#pragma once
// The journal's stores around one closed trade: saving a tag, saving an entry with its tags (and
// category values) in one transaction, appending a dated note, filing a suggestion, the image rows
// and their one path rule, the journal-since mark and the trades that wait for a review.
//
// Text limits count Unicode scalar values; "trimmed" is Unicode white space off both ends.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/journal/assignments.hpp"
#include "agents/journal/entry.hpp"
#include "agents/journal/lookups.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

// A new tag (no id) or a change of an existing one. The kind of a stored tag never changes: with an
// id whose stored kind differs, nothing is written and the tag comes back as stored. Refusals: "a
// tag is a setup or a mistake", "a tag name is 1-40 characters", "there is already a {kind} called
// \"{name}\"", "tag not found".
Result<JournalTag> save_journal_tag(records::SharedDb& shared, std::optional<std::int64_t> id, std::string_view kind,
                                    std::string_view name, bool archived);

// The tag with exactly this kind and name; none also when the read fails.
std::optional<std::int64_t> find_journal_tag_id(records::SharedDb& shared, std::string_view kind, std::string_view name);

// An empty entry for the trade unless one exists (on a connection the caller holds).
Status ensure_journal_entry(sql::Db& db, std::int64_t trade_id, std::int64_t now_ms);
Status ensure_journal_entry(records::SharedDb& shared, std::int64_t trade_id, std::int64_t now_ms);

// A "suggested" row unless the trade already has a row for the tag (confirmed, dismissed or
// suggested before): a dismissed suggestion is never raised again. The rows inserted, 0 or 1.
Result<int> suggest_journal_tag(records::SharedDb& shared, std::int64_t trade_id, std::int64_t tag_id,
                                std::string_view origin, std::string_view note);

inline constexpr std::size_t kReasonMaxChars = 2000;
inline constexpr std::size_t kNotesMaxChars = 10000;
inline constexpr std::size_t kNoteLineMaxChars = 2000;

// The entry the journal screen saves.
struct SaveEntry {
    std::int64_t ticket = 0;  // the closed trade's id
    std::string reason;
    std::string notes;
    std::optional<std::int64_t> setup_id;
    std::vector<std::int64_t> mistake_ids;
    std::vector<std::int64_t> dismissed_ids;
    std::optional<std::int64_t> plan_score;
    std::optional<std::string> mood;
    std::optional<CategoryPicks> categories;
};

// Checks the entry (plan score, mood, lengths, then the setup and mistakes against every tag,
// archived ones included), then in one transaction: the texts, scores and both times; the setup and
// mistakes confirmed (a confirmed suggestion keeps its origin); the listed dismissals (ids that name
// no tag are skipped: there is nothing to dismiss); every other live row removed when the trader
// added it and dismissed when it was a suggestion; the category values. Answers the entry read back.
Result<JournalEntry> save_journal_entry(records::SharedDb& shared, const SaveEntry& entry, std::string_view account,
                                        std::int64_t now_ms);

// Adds "[{stamp}] {text}" (the text trimmed and cut to 2000 characters) as a new line of the
// trade's notes. Refusals, each leaving everything as it was: "the note is empty", "the notes are
// full (10,000 characters)". Does not mark the trade journaled.
Status append_journal_note(records::SharedDb& shared, std::int64_t trade_id, std::string_view text,
                           std::string_view stamp, std::int64_t now_ms);

struct JournalImage {
    std::int64_t id = 0;
    std::int64_t trade_id = 0;
    std::string file;
    std::string caption;
    std::int64_t added_ms = 0;
    bool operator==(const JournalImage&) const = default;
};

// The only image names the journal stores or opens: ASCII digits, one dot, then png, jpg or webp.
bool is_journal_image_name(std::string_view file);
inline constexpr std::string_view kImageNameRefused =
    "an image file name is digits followed by .png, .jpg or .webp";
// Where an image lives: <data>/journal/<trade id>/<file>. Every reader goes through this, so a name
// stored by an edited or restored database can never point outside the trade's folder: none for
// any other name.
std::optional<std::filesystem::path> journal_image_path(const std::filesystem::path& data_dir, std::int64_t trade_id,
                                                        std::string_view file);

// Stores the row of an image file already written (the caption trimmed) and answers it read back;
// a name journal_image_path would not resolve is refused with kImageNameRefused.
Result<JournalImage> add_journal_image_row(records::SharedDb& shared, std::int64_t trade_id, std::string_view file,
                                           std::string_view caption, std::int64_t added_ms);
// One row; none also when the read fails.
std::optional<JournalImage> journal_image_by_id(records::SharedDb& shared, std::int64_t image_id);
// A trade's rows by id.
Result<std::vector<JournalImage>> list_journal_images(records::SharedDb& shared, std::int64_t trade_id);
// The row reader of SELECT id, trade_id, file, caption, added_ms.
Result<JournalImage> journal_image_from_row(const sql::Stmt& st);

// Active trades first seen at or after since_ms that are not journaled yet, newest close first (ties
// by the higher id), at most limit. A read error gives [] and one warning line.
std::vector<std::int64_t> unreviewed_trade_ids(records::SharedDb& shared, std::int64_t since_ms, std::int32_t limit);

// The time the journal was first used: stored by the first call ("journal_since_ms"), read back
// ever after. Any failure, or a stored text that is not a number, gives now.
std::int64_t journal_since_ms(records::SharedDb& shared, std::int64_t now_ms);

// The six moods an entry can hold.
bool is_entry_mood(std::string_view mood);

}  // namespace corvane::journal
