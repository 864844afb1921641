#include "app/tools/tools_commands.hpp"

#include "agents/backtest/trade_picture.hpp"
#include "agents/backtest/typical_spread.hpp"
#include "agents/backtest_model/model_io.hpp"
#include "agents/backtest/walk_forward/records.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/tools/walk_forward_tools.hpp"
#include "platform/shell/answer.hpp"

using corvane::backtest::WfSpec;
CORVANE_RECORD_IO(WfSpec)

namespace corvane::app {

namespace {

constexpr std::string_view kNoDrafts = "Strategy drafts aren't available yet, so this run can't be saved under one.";

Result<backtest_model::StrategyConfig> config_arg(const dispatch::Args& a) {
    CORVANE_TRY(raw, a.value("config"));
    auto config = backtest_model::strategy_config_from_value(**raw);
    if (!config) return std::unexpected(a.invalid("config", config.error().message));
    return std::move(*config);
}

Result<backtest::WfSpec> spec_arg(const dispatch::Args& a) {
    CORVANE_TRY(raw, a.value("spec"));
    auto spec = json_io::read_value<backtest::WfSpec>(**raw);
    if (!spec) return std::unexpected(a.invalid("spec", spec.error().message));
    return std::move(*spec);
}

}  // namespace

void register_tools_commands(dispatch::Dispatcher& d, ToolsContext context) {
    if (!context.history_db || !context.pool) return;
    auto c = std::make_shared<ToolsContext>(std::move(context));
    d.register_handler("backtest_run", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(config, config_arg(a));
        CORVANE_TRY(save, a.flag("save"));
        CORVANE_TRY(auto_fetch, a.flag("autoFetch"));
        CORVANE_TRY(answer, backtest_job(*c, std::move(*config), *save, *auto_fetch, std::nullopt));
        return shell::json_text_answer(backtest_run_answer_json(*answer));
    });
    d.register_handler("backtest_save", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(raw, a.value("result"));
        auto result = backtest_model::backtest_result_from_value(**raw);
        if (!result) return std::unexpected(a.invalid("result", result.error().message));
        CORVANE_TRY(draft_id, a.opt_i64("draftId"));
        CORVANE_TRY(strat_ref_id, a.opt_i64("stratRefId"));
        if (*draft_id) return fail(std::string(kNoDrafts));
        CORVANE_TRY(id, save_backtest(*c, *result, *strat_ref_id));
        return Json(*id);
    });
    d.register_handler("backtest_rerun", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(answer, backtest_rerun(*c, *id));
        return shell::json_text_answer(*answer);
    });
    d.register_handler("backtest_walk_forward", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(spec, spec_arg(a));
        CORVANE_TRY(answer, walk_forward_job(*c, std::move(*spec)));
        return shell::json_text_answer(*answer);
    });
    d.register_handler("backtest_wf_rerun", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(answer, walk_forward_rerun(*c, *id));
        return shell::json_text_answer(*answer);
    });
    d.register_handler("backtest_default_spread", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(symbol, a.text("symbol"));
        const auto now = c->now_ms ? c->now_ms() : records::now_ms();
        return shell::json_text_answer(backtest::typical_spread_json(backtest::typical_spread(*c->history_db, *symbol, now)));
    });
    d.register_handler("backtest_trade_picture", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(symbol, a.text("symbol"));
        CORVANE_TRY(timeframe, a.text("timeframe"));
        CORVANE_TRY(raw, a.value("trade"));
        auto trade = json_io::read_value<backtest_model::Trade>(**raw);
        if (!trade) return std::unexpected(a.invalid("trade", trade.error().message));
        CORVANE_TRY(picture, backtest::backtest_trade_picture(*c->history_db, *symbol, *timeframe, *trade));
        return shell::json_text_answer(backtest::write_trade_picture_json(*picture));
    });
}

}  // namespace corvane::app
