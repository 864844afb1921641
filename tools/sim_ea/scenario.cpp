#include "tools/sim_ea/scenario.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"

namespace corvane::sim_ea {

Result<Scenario> read_scenario(std::string_view text) {
    CORVANE_TRY(doc, parse_json_strict(text));
    if (!doc->is_object()) return fail("the scenario must be a JSON object");
    Scenario s;
    if (auto it = doc->find("bars"); it != doc->end()) {
        if (!it->is_object()) return fail("`bars` must be an object");
        const Json& b = *it;
        if (auto d = b.find("depth"); d != b.end()) {
            CORVANE_TRY(v, json_as_i64(*d));
            s.bars.depth = std::max<std::int64_t>(*v, 0);
        }
        if (auto p = b.find("paging"); p != b.end()) {
            CORVANE_TRY(v, json_as_bool(*p));
            s.bars.paging = *v;
        }
        if (auto r = b.find("revised"); r != b.end()) {
            CORVANE_TRY(v, json_as_bool(*r));
            s.bars.revised = *v;
        }
        if (auto u = b.find("unreadable_every"); u != b.end()) {
            CORVANE_TRY(v, json_as_i64(*u));
            s.bars.unreadable_every = std::max<std::int64_t>(*v, 0);
        }
    }
    return s;
}

ScenarioFile::ScenarioFile(std::filesystem::path path) : path_(std::move(path)) {}

Scenario ScenarioFile::current(std::string* problem) {
    std::error_code ec;
    auto mtime = std::filesystem::last_write_time(path_, ec);
    if (ec) return scenario_;
    auto size = std::filesystem::file_size(path_, ec);
    if (ec) return scenario_;
    if (mtime_ && *mtime_ == mtime && size_ == size) return scenario_;
    mtime_ = mtime;
    size_ = size;
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    auto s = read_scenario(ss.str());
    if (s) scenario_ = *s;
    else if (problem) *problem = s.error().message;
    return scenario_;
}

}  // namespace corvane::sim_ea
