// The pictures of a journal entry and the journal's CSV export.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "agents/accounts/scope.hpp"
#include "agents/journal/images.hpp"
#include "agents/journal/journal_trades.hpp"
#include "agents/journal/journal_views.hpp"
#include "agents/journal/trades_csv.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/query.hpp"
#include "app/commands/filter_arg.hpp"
#include "app/journal/journal_screen_detail.hpp"
#include "core/json/json.hpp"
#include "platform/paths/paths.hpp"
#include "platform/shell/answer.hpp"

#include <date/tz.h>

namespace corvane::journal_app {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kExportDefaultDays = 365;
constexpr std::size_t kExportTrades = 100'000;

Json image_answer(const journal::JournalImage& image) {
    JsonWriter w;
    journal::write_journal_image(w, image);
    return shell::json_text_answer(w.take());
}

// "YYYY-MM-DD" of the instant in the process's time zone (TZ), UTC when the zone is unknown.
std::string local_date_text(std::int64_t now_ms) {
    const date::sys_time<std::chrono::milliseconds> at{std::chrono::milliseconds(now_ms)};
    const auto day = [&]() -> date::year_month_day {
        try {
            const auto local = date::current_zone()->to_local(at);
            return date::year_month_day{date::floor<date::days>(local)};
        } catch (const std::exception&) {
            return date::year_month_day{date::floor<date::days>(at)};
        }
    }();
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()));
}

}  // namespace

void register_journal_image_commands(dispatch::Dispatcher& d, std::shared_ptr<JournalScreenContext> cx) {
    d.register_handler("journal_images", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(ticket, a.i64("ticket"));
        CORVANE_TRY(images, journal::list_journal_images(*cx->history_db, *ticket));
        JsonWriter w;
        w.begin_array();
        for (const auto& image : *images) journal::write_journal_image(w, image);
        w.end_array();
        return shell::json_text_answer(w.take());
    });

    d.register_handler("journal_image_add", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(ticket, a.i64("ticket"));
        CORVANE_TRY(data, a.text("data"));
        CORVANE_TRY(caption, a.opt_text("caption"));
        CORVANE_TRY(bytes, journal::decode_image_data(*data));
        CORVANE_TRY(image, journal::save_journal_image(*cx->history_db, cx->data_dir, *ticket, *bytes,
                                                       caption->value_or(""), cx->now_ms()));
        return image_answer(*image);
    });

    d.register_handler("journal_image_add_path", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(ticket, a.i64("ticket"));
        CORVANE_TRY(path, a.text("path"));
        CORVANE_TRY(bytes, journal::read_image_file(*path));
        CORVANE_TRY(image, journal::save_journal_image(*cx->history_db, cx->data_dir, *ticket, *bytes, "", cx->now_ms()));
        return image_answer(*image);
    });

    d.register_handler("journal_image_data", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(url, journal::journal_image_data_url(*cx->history_db, cx->data_dir, *id));
        return Json(std::move(*url));
    });

    d.register_handler("journal_image_caption", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(caption, a.text("caption"));
        CORVANE_TRY(done, journal::set_journal_image_caption(*cx->history_db, *id, *caption));
        return Json(nullptr);
    });

    d.register_handler("journal_image_remove", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(done, journal::remove_journal_image(*cx->history_db, cx->data_dir, *id));
        return Json(nullptr);
    });

    if (!cx->export_folder) return;
    d.register_handler("journal_export_csv", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(days, count_arg(a, "days"));
        CORVANE_TRY(filter, commands::optional_filter_arg(a));
        auto& db = *cx->history_db;
        const std::int64_t now = std::max<std::int64_t>(cx->now_ms(), 0);
        std::vector<trading_day::JournalTrade> trades;
        if (!*filter) {
            const __int128 cut = static_cast<__int128>(now) - static_cast<__int128>(days->value_or(kExportDefaultDays)) * kDayMs;
            const std::int64_t cutoff = cut < std::numeric_limits<std::int64_t>::min()
                                            ? std::numeric_limits<std::int64_t>::min()
                                            : static_cast<std::int64_t>(cut);
            trades = journal::journal_trades_by_word(db, cutoff, kExportTrades, "all");
        } else {
            const auto scope = accounts::reporting_account_scope(db);
            std::optional<std::vector<std::int64_t>> ids;
            if (!scope.all) ids = scope.ids;
            const std::string login = cx->trading_account ? cx->trading_account() : std::string();
            const auto context = trade_filter::build_filter_context(db, login, std::move(ids), now);
            CORVANE_TRY(found, trade_filter::trade_filter_where(db, **filter, context));
            trades = journal::load_journal_trades(db, std::move(found->trades));
        }
        const std::string csv = journal::trades_csv(db, trades);
        CORVANE_TRY(folder, cx->export_folder());
        const fs::path target = *folder / fmt::format("trading-journal-{}.csv", local_date_text(now));
        if (auto written = paths::replace_file(target, csv); !written)
            return fail(fmt::format("could not write {}: {}", target.string(), written.error().message));
        std::error_code ec;
        const fs::path shown = fs::weakly_canonical(target, ec);
        if (cx->reveal) cx->reveal(ec ? target : shown);
        return Json(target.string());
    });
}

}  // namespace corvane::journal_app
