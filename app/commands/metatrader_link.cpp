#include "app/commands/metatrader_link.hpp"

#include "engine/queue/queue.hpp"

namespace corvane::commands {

market::MetaTraderLink metatrader_link(std::shared_ptr<engine::Engine> engine) {
    market::MetaTraderLink link;
    link.connected = [engine] { return engine && engine::ea_online(*engine); };
    link.request_bars = [engine](const std::string& symbol, const std::string& timeframe, std::uint32_t count,
                                 std::uint32_t shift) -> Result<market::BarsReply> {
        if (!engine) return fail("MetaTrader is not connected");
        engine::EngineCommand command = engine::cmd::Bars{symbol, timeframe, count, shift};
        CORVANE_TRY(reply, engine::engine_request(*engine, command, "tools"));
        market::BarsReply r;
        r.ok = reply->ok();
        r.code = reply->kind;
        r.message = reply->detail;
        r.fields = std::move(reply->fields);
        r.records = std::move(reply->records);
        return r;
    };
    return link;
}

}  // namespace corvane::commands
