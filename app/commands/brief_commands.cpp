#include "app/commands/brief_commands.hpp"

#include "agents/records/briefs.hpp"
#include "agents/records_db/shared_db.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {

namespace {
constexpr std::uint32_t kDefaultBriefListLimit = 60;
}

void register_brief_commands(dispatch::Dispatcher& d, std::shared_ptr<records::SharedDb> db) {
    if (!db) return;
    d.register_handler("list_briefs", [db](const dispatch::Args& a) -> Result<Json> {
        auto limit = a.opt_u32("limit");
        if (!limit) return std::unexpected(limit.error());
        auto list = records::list_brief_summaries(*db, limit->value_or(kDefaultBriefListLimit));
        if (!list) return std::unexpected(list.error());
        return shell::json_text_answer(records::brief_summaries_json(*list));
    });
    d.register_handler("get_brief", [db](const dispatch::Args& a) -> Result<Json> {
        auto id = a.opt_i64("id");
        if (!id) return std::unexpected(id.error());
        auto row = *id ? records::brief_by_id(*db, **id) : records::latest_ok_brief(*db);
        if (!row) return std::unexpected(row.error());
        if (!*row) return Json();
        return shell::json_text_answer(records::brief_row_json(**row));
    });
}

}  // namespace corvane::commands
