#include "app/commands/journal_commands.hpp"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/journal/assignments.hpp"
#include "agents/journal/categories.hpp"
#include "agents/performance/trades.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/presets.hpp"
#include "app/commands/filter_arg.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

constexpr const char* kTradeMissing = "This trade can't be found in the journal; refresh the list and try again";

std::optional<std::int64_t> decimal_id(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty() || digits[0] == '+') return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
    return v;
}

}  // namespace

Result<std::map<std::int64_t, std::vector<std::int64_t>>> read_category_picks(const Json& value) {
    if (!value.is_object()) return fail(json_invalid_type(value, "a map"));
    std::map<std::int64_t, std::vector<std::int64_t>> out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto id = decimal_id(it.key());
        if (!id) return fail(json_invalid_type(Json(it.key()), "i64"));
        if (!it.value().is_array()) return fail(json_invalid_type(it.value(), "a sequence"));
        std::vector<std::int64_t> values;
        for (const auto& e : it.value()) {
            CORVANE_TRY(v, json_as_i64(e));
            values.push_back(*v);
        }
        // "7" and "+7" name the same category: the later member wins, as a repeated key does.
        out[*id] = std::move(values);
    }
    return out;
}

void register_journal_commands(dispatch::Dispatcher& d, JournalContext c) {
    if (!c.history_db) return;
    auto cx = std::make_shared<JournalContext>(std::move(c));
    d.register_handler("journal_category_value_rename", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(value_id, a.i64("valueId"));
        CORVANE_TRY(name, a.text("name"));
        CORVANE_TRY(category, journal::rename_category_value(*cx->history_db, *value_id, *name, cx->now_ms()));
        return shell::json_text_answer(journal::journal_category_json(*category));
    });
    d.register_handler("journal_trade_categories_set", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(ticket, a.i64("ticket"));
        CORVANE_TRY(raw, a.value("categories", true));
        auto picks = read_category_picks(**raw);
        if (!picks) return std::unexpected(a.invalid("categories", picks.error().message));
        if (!performance::get_trade_row_any_status(*cx->history_db, *ticket)) return fail(kTradeMissing);
        const std::string account = cx->trading_account ? cx->trading_account() : std::string();
        CORVANE_TRY(selections,
                    journal::save_trade_categories(*cx->history_db, *ticket, account, *picks, cx->now_ms()));
        return shell::json_text_answer(journal::category_selections_json(*selections));
    });

    d.register_handler("filter_presets", [cx](const dispatch::Args&) -> Result<Json> {
        return shell::json_text_answer(trade_filter::filter_presets_json(trade_filter::list_filter_presets(*cx->history_db)));
    });
    d.register_handler("filter_preset_save", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.opt_i64("id"));
        CORVANE_TRY(name, a.text("name"));
        CORVANE_TRY(filter, filter_arg(a));
        CORVANE_TRY(preset, trade_filter::save_filter_preset(*cx->history_db, *id, *name, *filter, cx->now_ms()));
        return shell::json_text_answer(trade_filter::filter_preset_json(*preset));
    });
    d.register_handler("filter_preset_rename", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(name, a.text("name"));
        CORVANE_TRY(preset, trade_filter::rename_filter_preset(*cx->history_db, *id, *name, cx->now_ms()));
        return shell::json_text_answer(trade_filter::filter_preset_json(*preset));
    });
    d.register_handler("filter_preset_delete", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(done, trade_filter::delete_filter_preset(*cx->history_db, *id));
        return Json();
    });
}

}  // namespace corvane::commands
