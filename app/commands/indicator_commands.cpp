#include "app/commands/indicator_commands.hpp"

#include "agents/indicators/catalogue.hpp"
#include "agents/indicators/reading.hpp"
#include "core/json/json_writer.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

using namespace corvane::indicators;

void write_texts(JsonTextWriter& w, const std::vector<std::string>& texts) {
    w.begin_array();
    for (const std::string& t : texts) w.string(t);
    w.end_array();
}

void write_entries(JsonTextWriter& w) {
    w.begin_array();
    for (const IndicatorInfo& info : indicator_infos()) {
        w.begin_object();
        w.key("id");
        w.string(info.id);
        w.key("name");
        w.string(info.name);
        w.key("category");
        w.string(group_key(info.group));
        w.key("category_label");
        w.string(info.category_label);
        w.key("style");
        w.string(style_key(info.style));
        w.key("description");
        w.string(info.description);
        w.key("params");
        w.begin_array();
        for (const ParamSpec& p : info.params) {
            w.begin_object();
            w.key("key");
            w.string(p.key);
            w.key("label");
            w.string(p.label);
            w.key("default");
            w.real(p.default_value);
            w.key("min");
            w.real(p.min);
            w.key("max");
            w.real(p.max);
            w.end_object();
        }
        w.end_array();
        w.key("lines");
        w.begin_array();
        for (std::string_view l : info.outputs) w.string(l);
        w.end_array();
        w.key("volume");
        w.boolean(info.needs_volume);
        w.end_object();
    }
    w.end_array();
}

}  // namespace

std::string indicator_entries_text() {
    JsonTextWriter w(false, NumberForm::Stored);
    write_entries(w);
    return w.take();
}

void register_indicator_commands(dispatch::Dispatcher& d, IndicatorContext ctx) {
    d.register_handler("indicator_catalog", [ctx](const dispatch::Args&) -> Result<Json> {
        std::vector<std::string> agent_set, watchlist;
        ctx.with_settings([&](settings::Settings& s) {
            agent_set = s.indicators.agent_set;
            watchlist = s.brief.symbols;
        });
        JsonTextWriter w(false, NumberForm::Stored);
        w.begin_object();
        w.key("indicators");
        write_entries(w);
        w.key("categories");
        w.begin_array();
        for (int g = 0; g <= static_cast<int>(IndicatorGroup::SmartMoney); ++g) {
            w.begin_array();
            w.string(group_key(static_cast<IndicatorGroup>(g)));
            w.string(group_label(static_cast<IndicatorGroup>(g)));
            w.end_array();
        }
        w.end_array();
        w.key("unavailable");
        w.begin_array();
        for (const NotOffered& n : indicators_not_offered()) {
            w.begin_object();
            w.key("name");
            w.string(n.names);
            w.key("category");
            w.string(n.category);
            w.key("reason");
            w.string(n.reason);
            w.end_object();
        }
        w.end_array();
        w.key("agent_set");
        write_texts(w, agent_set);
        w.key("default_set");
        write_texts(w, settings::default_agent_indicator_set());
        w.key("watchlist");
        write_texts(w, watchlist);
        w.end_object();
        return shell::json_text_answer(w.take());
    });
    // The research screens' copy of the catalogue: the same entries as indicator_catalog's list.
    d.register_handler("research_indicator_catalog", [](const dispatch::Args&) -> Result<Json> {
        return shell::json_text_answer(indicator_entries_text());
    });
    d.register_handler("set_agent_indicators", [ctx](const dispatch::Args& a) -> Result<Json> {
        auto ids = a.text_list("ids");
        if (!ids) return std::unexpected(ids.error());
        std::vector<std::string> kept;
        for (const std::string& id : *ids)
            if (find_indicator(id)) kept.push_back(id);
        Status saved;
        ctx.with_settings([&](settings::Settings& s) {
            s.indicators.agent_set = kept;
            set_agent_indicator_set(kept);
            saved = ctx.save(s);
        });
        if (!saved) return std::unexpected(saved.error());
        Json out = Json::array();
        for (const std::string& id : kept) out.push_back(id);
        return out;
    });
}

}  // namespace corvane::commands
