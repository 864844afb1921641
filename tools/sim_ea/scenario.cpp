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
    if (auto it = doc->find("account"); it != doc->end()) {
        if (!it->is_object()) return fail("`account` must be an object");
        for (auto [key, member] : {std::pair{"login", &AccountScenario::login}, std::pair{"server", &AccountScenario::server},
                                   std::pair{"company", &AccountScenario::company},
                                   std::pair{"currency", &AccountScenario::currency},
                                   std::pair{"platform", &AccountScenario::platform}}) {
            if (auto v = it->find(key); v != it->end()) {
                CORVANE_TRY(text, json_as_string(*v));
                s.account.*member = *text;
            }
        }
        if (auto v = it->find("balance"); v != it->end()) {
            CORVANE_TRY(b, json_as_f64(*v));
            s.account.balance = *b;
        }
    }
    if (auto it = doc->find("quotes"); it != doc->end()) {
        if (!it->is_object()) return fail("`quotes` must be an object");
        for (auto q = it->begin(); q != it->end(); ++q) {
            if (!q->is_object()) return fail("each of `quotes` must be an object");
            QuoteScenario qs;
            for (auto [key, member] : {std::pair{"swap_unit", &QuoteScenario::swap_unit},
                                       std::pair{"swap_long", &QuoteScenario::swap_long},
                                       std::pair{"swap_short", &QuoteScenario::swap_short}}) {
                if (auto v = q->find(key); v != q->end()) {
                    CORVANE_TRY(text, json_as_string(*v));
                    qs.*member = *text;
                }
            }
            for (auto [key, member] : {std::pair{"drop", &QuoteScenario::drop}, std::pair{"garble", &QuoteScenario::garble}}) {
                if (auto v = q->find(key); v != q->end()) {
                    if (!v->is_array()) return fail(std::string("`") + key + "` must be a list of field names");
                    for (const auto& name : *v) {
                        CORVANE_TRY(text, json_as_string(name));
                        (qs.*member).push_back(*text);
                    }
                }
            }
            if (auto v = q->find("err"); v != q->end()) {
                CORVANE_TRY(b, json_as_bool(*v));
                qs.err = *b;
            }
            if (auto v = q->find("bids"); v != q->end()) {
                if (!v->is_array()) return fail("`bids` must be a list of prices");
                for (const auto& b : *v) {
                    CORVANE_TRY(bid, json_as_f64(b));
                    qs.bids.push_back(*bid);
                }
            }
            s.quotes[q.key()] = std::move(qs);
        }
    }
    if (auto it = doc->find("clock_offset_s"); it != doc->end()) {
        CORVANE_TRY(v, json_as_i64(*it));
        s.clock_offset_s = *v;
    }
    if (auto it = doc->find("history"); it != doc->end()) {
        if (!it->is_object()) return fail("`history` must be an object");
        s.history.book = true;
        if (auto v = it->find("hist2"); v != it->end()) {
            CORVANE_TRY(b, json_as_bool(*v));
            s.history.hist2 = *b;
        }
        if (auto v = it->find("older_ea"); v != it->end()) {
            CORVANE_TRY(b, json_as_bool(*v));
            s.history.older_ea = *b;
        }
        if (auto deals = it->find("deals"); deals != it->end()) {
            if (!deals->is_array()) return fail("`history.deals` must be an array");
            for (const auto& d : *deals) {
                if (!d.is_object()) return fail("a history deal must be an object");
                BookDeal deal;
                for (auto [key, member] : {std::pair{"ticket", &BookDeal::ticket}, std::pair{"position", &BookDeal::position},
                                           std::pair{"magic", &BookDeal::magic}}) {
                    if (auto v = d.find(key); v != d.end()) {
                        CORVANE_TRY(n, json_as_i64(*v));
                        deal.*member = *n;
                    }
                }
                for (auto [key, member] :
                     {std::pair{"lots", &BookDeal::lots}, std::pair{"open_price", &BookDeal::open_price},
                      std::pair{"close_price", &BookDeal::close_price}, std::pair{"sl", &BookDeal::sl},
                      std::pair{"tp", &BookDeal::tp}, std::pair{"profit", &BookDeal::profit},
                      std::pair{"swap", &BookDeal::swap}, std::pair{"commission", &BookDeal::commission}}) {
                    if (auto v = d.find(key); v != d.end()) {
                        CORVANE_TRY(n, json_as_f64(*v));
                        deal.*member = *n;
                    }
                }
                for (auto [key, member] :
                     {std::pair{"state", &BookDeal::state}, std::pair{"side", &BookDeal::side},
                      std::pair{"symbol", &BookDeal::symbol}, std::pair{"open_time", &BookDeal::open_time},
                      std::pair{"close_time", &BookDeal::close_time}, std::pair{"comment", &BookDeal::comment}}) {
                    if (auto v = d.find(key); v != d.end()) {
                        CORVANE_TRY(t, json_as_string(*v));
                        deal.*member = *t;
                    }
                }
                s.history.deals.push_back(std::move(deal));
            }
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
