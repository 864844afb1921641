// An IPC call's arguments: the body read as the gateway reads it (strict JSON, naming the member a
// repeated key is in) and every argument reader of the handler frame on what it read. Rules: a
// refusal is the frame's sentence for that key and command; an optional argument is absent exactly
// when it is missing or null; a number that reads is finite; a byte payload refuses every key.
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "core/json/json.hpp"
#include "tests/fuzz/driver.hpp"

namespace {

using corvane::Json;
using corvane::dispatch::Args;
using corvane::fuzz::require;

constexpr std::string_view kCommand = "fuzz_command";

template <class R>
void check_refusal(const R& r, std::string_view key) {
    if (r) return;
    std::string head = "invalid args `" + std::string(key) + "` for command `" + std::string(kCommand) + "`: ";
    require(r.error().message.starts_with(head) && r.error().message.size() > head.size(),
            "a refusal is the frame's sentence", r.error().message);
}

void read_key(const Args& args, const Json& payload, std::string_view key) {
    const Json* given = nullptr;
    if (payload.is_object()) {
        auto it = payload.find(key);
        if (it != payload.end() && !it->is_null()) given = &*it;
    }
    auto i = args.i64(key);
    check_refusal(i, key);
    auto u = args.u32(key);
    check_refusal(u, key);
    auto f = args.f64(key);
    check_refusal(f, key);
    if (f) require(std::isfinite(*f), "a number that reads is finite");
    auto b = args.flag(key);
    check_refusal(b, key);
    auto t = args.text(key);
    check_refusal(t, key);
    auto l = args.text_list(key);
    check_refusal(l, key);
    auto r = args.record(key, "struct FuzzRecord");
    check_refusal(r, key);
    if (r) require((*r)->is_object(), "a record argument is an object");

    auto oi = args.opt_i64(key);
    check_refusal(oi, key);
    auto ou = args.opt_u32(key);
    check_refusal(ou, key);
    auto of = args.opt_f64(key);
    check_refusal(of, key);
    auto ob = args.opt_flag(key);
    check_refusal(ob, key);
    auto ot = args.opt_text(key);
    check_refusal(ot, key);
    if (!given) {
        require(oi && !*oi && ou && !*ou && of && !*of && ob && !*ob && ot && !*ot,
                "an optional argument not given reads as absent");
    } else {
        require(!oi || oi->has_value(), "an optional argument given reads as given");
        require(oi.has_value() == i.has_value() && ot.has_value() == t.has_value(),
                "an optional argument given reads as the required one");
    }
}

}  // namespace

void fuzz_one(std::string_view data) {
    std::string member;
    auto body = corvane::parse_json_strict(data, member);
    if (!body) {
        require(!body.error().message.empty(), "a refusal has a sentence");
        return;
    }
    std::vector<std::string> keys = {"symbol", "lots", "enabled", "ids", "settings"};
    if (body->is_object())
        for (auto it = body->begin(); it != body->end() && keys.size() < 64; ++it) keys.push_back(it.key());

    Args args(kCommand, *body, false);
    for (const auto& key : keys) read_key(args, *body, key);

    (void)corvane::dispatch::read_f64(*body);
    (void)corvane::dispatch::read_string_list(*body);
    (void)corvane::dispatch::read_u32_list(*body);

    Args raw(kCommand, *body, true);
    auto refused = raw.opt_text(keys.front());
    require(!refused, "a byte payload refuses a JSON argument");
    check_refusal(refused, keys.front());
}
