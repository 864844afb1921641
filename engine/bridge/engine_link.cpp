#include "engine/bridge/engine_link.hpp"

#include "engine/queue/dispatch.hpp"
#include "engine/state/engine.hpp"

namespace corvane::bridge {

EngineLink engine_link(std::shared_ptr<engine::Engine> e) {
    EngineLink link;
    link.dispatch_next_command = [e](const PollFacts& f) {
        return engine::dispatch_next_command(*e, f.account, f.version, f.chart, f.platform);
    };
    link.process_ack = [e](const std::string& payload) { engine::process_ack(*e, payload); };
    link.record_ea_refused = [e](const EaRefused& r) {
        engine::EaRefused out;
        out.account = r.account;
        out.platform = r.platform;
        out.chart = r.chart;
        out.empty_key = r.empty_key;
        out.outdated = r.outdated;
        engine::record_ea_refused(*e, std::move(out));
    };
    return link;
}

}  // namespace corvane::bridge
