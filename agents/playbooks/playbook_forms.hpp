#pragma once
// The answer forms of a playbook read whole (its latest version, its version list and trade counts)
// and of one version with its checklist and use counts.
#include <string>

#include "agents/journal/lookups.hpp"

namespace corvane {
class JsonWriter;
}

namespace corvane::playbooks {

// {"id","archived","example","created_ms","updated_ms","current":{version},
//  "versions":[{"id","version","created_ms","trades"}],"trades"}; "example" is the example's key.
void write_playbook(JsonWriter& w, const journal::Playbook& playbook);
std::string playbook_json(const journal::Playbook& playbook);
std::string playbook_version_json(const trading_day::PlaybookVersion& version);

}  // namespace corvane::playbooks
