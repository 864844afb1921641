#include "agents/playbooks/playbook_forms.hpp"

#include "core/json/json.hpp"

namespace corvane::playbooks {

void write_playbook(JsonWriter& w, const journal::Playbook& p) {
    w.begin_object()
        .field("id", p.id)
        .field("archived", p.archived)
        .field("example", p.example_key)
        .field("created_ms", p.created_ms)
        .field("updated_ms", p.updated_ms);
    w.key("current");
    trading_day::write_playbook_version(w, p.current);
    w.key("versions").begin_array();
    for (const auto& v : p.versions)
        w.begin_object()
            .field("id", v.id)
            .field("version", v.version)
            .field("created_ms", v.created_ms)
            .field("trades", v.trades)
            .end_object();
    w.end_array();
    w.field("trades", p.trades).end_object();
}

std::string playbook_json(const journal::Playbook& playbook) {
    JsonWriter w;
    write_playbook(w, playbook);
    return w.take();
}

std::string playbook_version_json(const trading_day::PlaybookVersion& version) {
    JsonWriter w;
    trading_day::write_playbook_version(w, version);
    return w.take();
}

}  // namespace corvane::playbooks
