#include "app/journal/journal_commands.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "agents/accounts/scope.hpp"
#include "agents/activation/usage.hpp"
#include "agents/journal/entries.hpp"
#include "agents/journal/forms.hpp"
#include "agents/journal/journal_trades.hpp"
#include "agents/journal/journal_views.hpp"
#include "agents/journal/stats.hpp"
#include "agents/playbooks/playbook_forms.hpp"
#include "agents/playbooks/playbooks.hpp"
#include "agents/records/attribution.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_review/bars.hpp"
#include "app/commands/journal_commands.hpp"
#include "app/journal/journal_screen_detail.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::journal_app {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kDefaultDays = 30;
constexpr std::int32_t kQueueCounted = 500;
constexpr std::int32_t kStatsTrades = 2000;

// now − days, saturating.
std::int64_t cutoff_before(std::int64_t now, std::int64_t days) {
    const __int128 cut = static_cast<__int128>(now) - static_cast<__int128>(days) * kDayMs;
    return cut < std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::min()
                                                          : static_cast<std::int64_t>(cut);
}

std::string trades_answer(const std::vector<trading_day::JournalTrade>& trades) {
    JsonWriter w;
    journal::write_trade_rows(w, trades);
    return w.take();
}


Result<std::optional<std::int64_t>> read_opt_i64(const Json& obj, std::string_view key) {
    auto it = obj.find(std::string(key));
    if (it == obj.end() || it->is_null()) return std::optional<std::int64_t>{};
    CORVANE_TRY(v, json_as_i64(*it));
    return std::optional<std::int64_t>{*v};
}

Result<std::vector<std::int64_t>> read_ids(const Json& obj, std::string_view key) {
    std::vector<std::int64_t> out;
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return out;
    if (!it->is_array()) return fail(json_invalid_type(*it, "a sequence"));
    for (const auto& e : *it) {
        CORVANE_TRY(v, json_as_i64(e));
        out.push_back(*v);
    }
    return out;
}

Result<std::string> read_text(const Json& obj, std::string_view key) {
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return std::string();
    return json_as_string(*it);
}

}  // namespace

Result<journal::SaveEntry> read_save_entry(const Json& value) {
    if (!value.is_object()) return fail(json_invalid_type(value, "struct SaveEntry"));
    journal::SaveEntry e;
    const auto ticket = value.find("ticket");
    const auto trade_id = value.find("trade_id");
    if (ticket != value.end() && trade_id != value.end()) return fail("duplicate field `ticket`");
    const auto id = ticket != value.end() ? ticket : trade_id;
    if (id == value.end()) return fail("missing field `ticket`");
    CORVANE_TRY(t, json_as_i64(*id));
    e.ticket = *t;
    CORVANE_TRY(reason, read_text(value, "reason"));
    e.reason = std::move(*reason);
    CORVANE_TRY(notes, read_text(value, "notes"));
    e.notes = std::move(*notes);
    if (auto it = value.find("plan_score"); it != value.end() && !it->is_null()) {
        CORVANE_TRY(score, json_as_u8(*it));
        e.plan_score = *score;
    }
    if (auto it = value.find("mood"); it != value.end() && !it->is_null()) {
        CORVANE_TRY(mood, json_as_string(*it));
        e.mood = std::move(*mood);
    }
    CORVANE_TRY(setup, read_opt_i64(value, "setup_id"));
    e.setup_id = *setup;
    CORVANE_TRY(mistakes, read_ids(value, "mistake_ids"));
    e.mistake_ids = std::move(*mistakes);
    CORVANE_TRY(dismissed, read_ids(value, "dismissed_ids"));
    e.dismissed_ids = std::move(*dismissed);
    if (auto it = value.find("categories"); it != value.end() && !it->is_null()) {
        CORVANE_TRY(picks, commands::read_category_picks(*it));
        e.categories = std::move(*picks);
    }
    return e;
}

Result<std::optional<std::int64_t>> count_arg(const dispatch::Args& a, std::string_view key) {
    CORVANE_TRY(v, a.opt_i64(key));
    if (*v && **v < 0) return std::unexpected(a.invalid(key, fmt::format("invalid value: integer `{}`, expected 0 or more", **v)));
    return *v;
}

void register_journal_list_commands(dispatch::Dispatcher& d, std::shared_ptr<JournalScreenContext> cx) {
    d.register_handler("journal_stats", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(days, a.opt_u32("days"));
        auto& db = *cx->history_db;
        const std::int64_t now = std::max<std::int64_t>(cx->now_ms(), 0);
        const std::int64_t cutoff = cutoff_before(now, days->has_value() ? std::int64_t{**days} : kDefaultDays);
        const std::int64_t since = journal::journal_since_ms(db, now);
        const auto queue = journal::unreviewed_trade_ids(db, since, kQueueCounted);
        std::size_t approach_missing = 0;
        {
            auto links = [&] {
                auto g = db.lock();
                return records::load_trade_strategy_links(g.db());
            }();
            if (links) {
                for (auto id : queue) {
                    const auto link = records::trade_strategy_link(*links, id);
                    if (link.identity_conflict || link.state == "not_recorded") ++approach_missing;
                }
            } else {
                LOG_WARN("corvane_desktop_lib::journal", "the strategy records couldn't be read for the journal: {}",
                         links.error().message);
            }
        }
        const auto stats = journal::journal_stats_for_scope(db, accounts::reporting_account_scope(db), cutoff, kStatsTrades);
        const auto synced = cx->last_sync_ms ? cx->last_sync_ms() : std::nullopt;
        const auto error = cx->last_sync_error ? cx->last_sync_error() : std::nullopt;
        JsonWriter w;
        w.begin_object().key("stats");
        journal::write_journal_stats(w, stats);
        w.field("synced_ms", synced)
            .field("error", error)
            .field("to_journal", queue.size())
            .field("approach_missing", approach_missing)
            .end_object();
        return shell::json_text_answer(w.take());
    });

    d.register_handler("journal_trades", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(days, count_arg(a, "days"));
        CORVANE_TRY(limit, count_arg(a, "limit"));
        CORVANE_TRY(word, a.opt_text("filter"));
        const std::int64_t now = std::max<std::int64_t>(cx->now_ms(), 0);
        const std::int64_t cutoff = cutoff_before(now, days->value_or(kDefaultDays));
        const auto n = static_cast<std::size_t>(std::min(limit->value_or(200), kListLimitMax));
        return shell::json_text_answer(
            trades_answer(journal::journal_trades_by_word(*cx->history_db, cutoff, n, word->value_or("all"))));
    });

    d.register_handler("journal_queue", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(limit, count_arg(a, "limit"));
        auto& db = *cx->history_db;
        const std::int64_t now = std::max<std::int64_t>(cx->now_ms(), 0);
        const std::int64_t since = journal::journal_since_ms(db, now);
        const auto n = static_cast<std::int32_t>(std::min(limit->value_or(50), kListLimitMax));
        std::vector<performance::TradeRow> rows;
        if (n > 0)
            for (auto id : journal::unreviewed_trade_ids(db, since, n))
                if (auto row = trade_review::get_trade_row(db, id)) rows.push_back(std::move(*row));
        return shell::json_text_answer(trades_answer(journal::load_journal_trades(db, std::move(rows))));
    });

    d.register_handler("journal_tags", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(archived, a.opt_flag("archived"));
        return shell::json_text_answer(
            journal::journal_tags_json(journal::list_journal_tags(*cx->history_db, archived->value_or(false))));
    });

    d.register_handler("journal_tag_save", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.opt_i64("id"));
        CORVANE_TRY(kind, a.text("kind"));
        CORVANE_TRY(name, a.text("name"));
        CORVANE_TRY(archived, a.opt_flag("archived"));
        CORVANE_TRY(tag, journal::save_journal_tag(*cx->history_db, *id, *kind, *name, archived->value_or(false)));
        return shell::json_text_answer(journal::journal_tag_json(*tag));
    });

    d.register_handler("journal_entry_get", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(ticket, a.i64("ticket"));
        auto& db = *cx->history_db;
        if (!performance::get_trade_row_any_status(db, *ticket)) return fail(kTradeMissing);
        bool detected = false;
        {
            auto g = db.lock();
            auto read = g->query_int("SELECT detected_ms IS NOT NULL FROM journal_entries WHERE trade_id = ?1", *ticket);
            detected = read && read->value_or(0) != 0;
        }
        if (!detected && cx->detect_findings) cx->detect_findings(*ticket);
        return shell::json_text_answer(journal::journal_entry_json(journal::get_journal_entry(db, *ticket)));
    });

    d.register_handler("journal_entry_save", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(raw, a.value("entry", true));
        auto entry = read_save_entry(**raw);
        if (!entry) return std::unexpected(a.invalid("entry", entry.error().message));
        auto& db = *cx->history_db;
        if (!performance::get_trade_row_any_status(db, entry->ticket)) return fail(kTradeMissing);
        const std::string account = cx->trading_account ? cx->trading_account() : std::string();
        const std::int64_t now = std::max<std::int64_t>(cx->now_ms(), 0);
        CORVANE_TRY(saved, journal::save_journal_entry(db, *entry, account, now));
        if (cx->review_saved) cx->review_saved(entry->ticket);
        return shell::json_text_answer(journal::journal_entry_json(*saved));
    });

    d.register_handler("playbook_list", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(archived, a.opt_flag("archived"));
        const std::int64_t now = std::max<std::int64_t>(cx->now_ms(), 0);
        return shell::json_text_answer(
            playbooks::playbook_list_json(playbooks::list_playbooks(*cx->history_db, archived->value_or(false), now)));
    });
    d.register_handler("playbook_get", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        auto playbook = journal::get_playbook(*cx->history_db, *id);
        if (!playbook) return fail("playbook not found");
        return shell::json_text_answer(playbooks::playbook_json(*playbook));
    });
    d.register_handler("playbook_version_get", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("versionId"));
        auto version = journal::find_playbook_version(*cx->history_db, *id);
        if (!version) return fail("playbook version not found");
        return shell::json_text_answer(playbooks::playbook_version_json(*version));
    });
}

std::function<void(std::int64_t)> review_saved_recorder(std::shared_ptr<records::SharedDb> db,
                                                        std::shared_ptr<const Clock> clock) {
    return [db = std::move(db), clock = std::move(clock)](std::int64_t trade_id) {
        activation::record_pilot_measurement(*db, *clock, activation::trade_review_saved_event("journal", trade_id));
        activation::record_pilot_measurement(*db, *clock, activation::workflow_used_event("B"));
    };
}

void register_journal_screen_commands(dispatch::Dispatcher& d, JournalScreenContext context) {
    if (!context.history_db) return;
    if (!context.now_ms) return;
    auto cx = std::make_shared<JournalScreenContext>(std::move(context));
    register_journal_list_commands(d, cx);
    register_journal_image_commands(d, cx);
}

}  // namespace corvane::journal_app
