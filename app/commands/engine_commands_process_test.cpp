// The order road of a started corvane: a window's call over the gateway, the engine, the bridge and
// the simulated Expert Advisor, and back.
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/terms/terms.hpp"
#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out,
            const fs::path& err) {
    pid_t child = spawn_process(args, env, {out}, {err});
    EXPECT_GT(child, 0);
    return child;
}

class OrderRoad : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-order-road");
        data = root / "data";
    }
    void TearDown() override {
        kill_and_reap(ea);
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void start_app() {
        app = spawn(corvane_args(data), process_env(root), "/dev/null", root / "app.err");
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(data, app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        // The gateway comes up before the commands are served: wait for them.
        ASSERT_TRUE(eventually([&] {
            auto r = net::http_request(port, "POST", "/ipc/get_status", {{"Authorization", "Bearer " + token}}, "{}");
            return r && r->status != 404;
        })) << "get_status never served";
    }

    // The answer of one command: the HTTP status and the parsed body.
    std::pair<int, Json> call(const std::string& command, const Json& args = Json::object()) {
        auto r = net::http_request(port, "POST", "/ipc/" + command, {{"Authorization", "Bearer " + token}},
                                   to_json(args));
        EXPECT_TRUE(r) << command;
        if (!r) return {0, Json()};
        return {r->status, parse_json(r->body).value_or(Json(r->body))};
    }

    Json status() {
        auto [code, body] = call("get_status");
        EXPECT_EQ(code, 200) << to_json(body);
        return body;
    }

    // Waits (polling, bounded) until the status shows cond.
    Json status_until(const std::function<bool(const Json&)>& cond) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            Json s = status();
            if (cond(s) || std::chrono::steady_clock::now() > deadline) return s;
            std::this_thread::sleep_for(10ms);
        }
    }

    void start_ea(std::uint16_t bridge_port, const std::string& key) {
        ea = spawn({CORVANE_SIM_EA_BIN, "--url", "http://127.0.0.1:" + std::to_string(bridge_port), "--key", key,
                    "--login", "5551234", "--poll-ms", "20"},
                   {"PATH=/usr/bin:/bin"}, root / "ea.out", root / "ea.err");
    }

    int wire_lines_starting(const std::string& head) {
        std::istringstream in(read_file(root / "ea.out"));
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(head)) ++n;
        return n;
    }

    fs::path root, data;
    pid_t app = -1, ea = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(OrderRoad, StatusAndOrderThroughTheBridgeToTheSimulatedExpertAdvisor) {
    start_app();
    Json s = status();
    // The answer keeps its key order, so read it as text.
    auto raw = net::http_request(port, "POST", "/ipc/get_status", {{"Authorization", "Bearer " + token}}, "{}");
    ASSERT_TRUE(raw);
    const std::vector<std::string> expected = {
        "ea_online", "last_seen_ms_ago", "account", "queued", "limits", "day", "risk",
        "ea_instances", "account_locked", "other_accounts", "ea_refused", "challenge", "emergency",
        "protection", "ea_base_url", "magic", "bridge_error", "bridge_port", "listen_port",
        "forward_needed", "bundled_ea_version"};
    std::size_t at = 0;
    for (const auto& k : expected) {
        auto pos = raw->body.find("\"" + k + "\":", at);
        ASSERT_NE(pos, std::string::npos) << k << " missing or out of order in " << raw->body;
        at = pos;
    }
    EXPECT_EQ(s["bundled_ea_version"], "3.05");
    EXPECT_EQ(s["bridge_port"], 80);  // the setting; --bridge-port 0 only changes where it listens
    EXPECT_EQ(s["ea_base_url"], "http://corvane.localhost");
    EXPECT_EQ(s["ea_online"], false);
    EXPECT_TRUE(s["last_seen_ms_ago"].is_null());

    // Before the bridge listens on its port the status may still show 0.
    s = status_until([](const Json& j) { return j["listen_port"].get<int>() != 0; });
    const auto listen = s["listen_port"].get<std::uint16_t>();
    ASSERT_NE(listen, 0) << to_json(s);
    EXPECT_EQ(s["forward_needed"], true);  // listening on another port than the configured 80

    // No Expert Advisor yet: a query is answered "EA is offline".
    auto [offline_code, offline] = call("get_account");
    EXPECT_EQ(offline_code, 400);
    EXPECT_EQ(offline, "EA is offline");

    const Json order = {{"side", "BUY"}, {"symbol", "EURUSD"}, {"lots", 0.1}, {"slPoints", 200}, {"tpPoints", 400}};
    // Terms first: nothing is sent before they are accepted.
    auto [terms_code, terms_answer] = call("place_order", order);
    EXPECT_EQ(terms_code, 400);
    EXPECT_EQ(terms_answer,
              "Accept the Terms of Use and Risk Disclosure first (shown when the app starts; also under Help).");
    auto [bad_side_code, bad_side] = call("place_order", Json{{"side", "buy"}, {"symbol", "EURUSD"}, {"lots", 0.1},
                                                              {"slPoints", 200}, {"tpPoints", 400}});
    EXPECT_EQ(bad_side_code, 400);
    EXPECT_NE(bad_side.get<std::string>().find("invalid args `side` for command `place_order`"), std::string::npos);

    ASSERT_EQ(call("accept_terms", Json{{"version", std::string(terms::kTermsVersion)}}).first, 200);
    auto [two_code, two] = call("place_order", Json{{"side", "BUY"}, {"symbol", "EURUSD"}, {"lots", 0.1},
                                                    {"slPoints", 200}, {"tpPoints", 400},
                                                    {"approach", {{"ref_id", 5}, {"plan_id", 7}}}});
    EXPECT_EQ(two_code, 400);
    EXPECT_EQ(two, "choose one approach: a saved one, a quick plan, no planned strategy, or skip");

    auto settings = parse_json(read_file(data / "settings.json"));
    ASSERT_TRUE(settings);
    start_ea(listen, (*settings)["api_key"].get<std::string>());
    s = status_until([](const Json& j) { return j["ea_online"] == true; });
    ASSERT_EQ(s["ea_online"], true) << read_file(root / "ea.err");
    EXPECT_EQ(s["account"], "5551234");

    // A query goes to the terminal and its reply comes back in the seven-key form.
    auto [account_code, account] = call("get_account");
    ASSERT_EQ(account_code, 200) << to_json(account);
    EXPECT_EQ(account["status"], "ok");
    EXPECT_EQ(account["kind"], "ACCOUNT");
    EXPECT_EQ(account.size(), 7u);

    auto [order_code, placed] = call("place_order", order);
    ASSERT_EQ(order_code, 200) << to_json(placed);
    EXPECT_EQ(placed["status"], "ok");
    EXPECT_EQ(placed["kind"], "ORDER");
    EXPECT_FALSE(placed["req_id"].is_null());
    EXPECT_EQ(wire_lines_starting("BUY|"), 1) << read_file(root / "ea.out");
}

// The four position commands of the web UI, each one request to the terminal and its reply back:
// a partial close, a whole close without lots (or with null), a stop move, cancelling pending
// orders and closing everything.
TEST_F(OrderRoad, PositionCommandsReachTheTerminalAndChangeItsPositions) {
    start_app();
    ASSERT_EQ(call("accept_terms", Json{{"version", std::string(terms::kTermsVersion)}}).first, 200);
    Json s = status_until([](const Json& j) { return j["listen_port"].get<int>() != 0; });
    auto settings = parse_json(read_file(data / "settings.json"));
    ASSERT_TRUE(settings);
    start_ea(s["listen_port"].get<std::uint16_t>(), (*settings)["api_key"].get<std::string>());
    ASSERT_EQ(status_until([](const Json& j) { return j["ea_online"] == true; })["ea_online"], true)
        << read_file(root / "ea.err");

    std::vector<std::string> tickets;
    for (const auto& [side, symbol] : {std::pair{"BUY", "EURUSD"}, {"SELL", "EURUSD"}, {"BUY", "XAUUSD"}}) {
        auto [code, placed] = call("place_order", Json{{"side", side}, {"symbol", symbol}, {"lots", 0.03},
                                                       {"slPoints", 200}, {"tpPoints", 400}});
        ASSERT_EQ(code, 200) << to_json(placed);
        tickets.push_back(placed["fields"]["TICKET"].get<std::string>());
    }
    auto lots_of = [&](const std::string& ticket) -> std::optional<std::string> {
        auto [code, positions] = call("get_positions");
        EXPECT_EQ(code, 200) << to_json(positions);
        for (const auto& r : positions["records"])
            if (r["TICKET"] == ticket) return r["LOTS"].get<std::string>();
        return std::nullopt;
    };
    ASSERT_EQ(lots_of(tickets[0]), "0.03");

    auto [part_code, part] = call("close_position", Json{{"ticket", std::stoll(tickets[0])}, {"lots", 0.01}});
    ASSERT_EQ(part_code, 200) << to_json(part);
    EXPECT_EQ(part["kind"], "CLOSEPARTIAL");
    EXPECT_EQ(wire_lines_starting("CLOSEPARTIAL|" + tickets[0] + "|0.01"), 1) << read_file(root / "ea.out");
    EXPECT_EQ(lots_of(tickets[0]), "0.02");

    auto [whole_code, whole] = call("close_position", Json{{"ticket", std::stoll(tickets[0])}});
    ASSERT_EQ(whole_code, 200) << to_json(whole);
    EXPECT_EQ(wire_lines_starting("CLOSEPARTIAL|" + tickets[0] + "|1000000000"), 1) << read_file(root / "ea.out");
    EXPECT_EQ(lots_of(tickets[0]), std::nullopt);
    ASSERT_EQ(call("close_position", Json{{"ticket", std::stoll(tickets[1])}, {"lots", nullptr}}).first, 200);
    EXPECT_EQ(lots_of(tickets[1]), std::nullopt);

    // A ticket the terminal does not hold: its refusal comes back as the reply record.
    auto [gone_code, gone] = call("close_position", Json{{"ticket", std::stoll(tickets[0])}});
    EXPECT_EQ(gone_code, 200);
    EXPECT_EQ(gone["status"], "err");
    EXPECT_NE(to_json(gone).find("position not found"), std::string::npos) << to_json(gone);

    auto [modify_code, modified] = call("modify_position", Json{{"ticket", std::stoll(tickets[2])}, {"sl", 1900.5}});
    ASSERT_EQ(modify_code, 200) << to_json(modified);
    EXPECT_EQ(modified["fields"]["SL"], "1900.5");
    EXPECT_EQ(call("modify_position", Json{{"ticket", std::stoll(tickets[2])}, {"sl", -1}}),
              (std::pair<int, Json>{400, Json("prices must be positive numbers")}));

    auto [pending_code, pending] = call("cancel_pending_orders");
    ASSERT_EQ(pending_code, 200) << to_json(pending);
    EXPECT_EQ(pending["fields"]["CLOSED"], "0");
    EXPECT_EQ(wire_lines_starting("CLOSEALL|ALL|PENDING"), 1) << read_file(root / "ea.out");
    EXPECT_TRUE(lots_of(tickets[2]));

    auto [all_code, all] = call("close_all");
    ASSERT_EQ(all_code, 200) << to_json(all);
    EXPECT_EQ(all["fields"]["CLOSED"], "1");
    EXPECT_EQ(wire_lines_starting("CLOSEALL|ALL|OPEN"), 1) << read_file(root / "ea.out");
    auto [list_code, positions] = call("get_positions");
    ASSERT_EQ(list_code, 200);
    EXPECT_TRUE(positions["records"].empty()) << to_json(positions);
}

TEST_F(OrderRoad, HaltShowsInStatusAndSettingsFile) {
    start_app();
    ASSERT_EQ(call("set_trading_halted", Json{{"halted", true}}).first, 200);
    EXPECT_EQ(status()["limits"]["trading_halted"], true);
    auto stored = parse_json(read_file(data / "settings.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["limits"]["trading_halted"], true);
    ASSERT_EQ(call("set_trading_halted", Json{{"halted", false}}).first, 200);
    EXPECT_EQ(status()["limits"]["trading_halted"], false);

    // A repeated key, in a record argument or among the arguments, is refused as the record readers
    // refuse it; nothing changes.
    auto raw = [&](const std::string& command, const std::string& body) {
        auto r = net::http_request(port, "POST", "/ipc/" + command, {{"Authorization", "Bearer " + token}}, body);
        EXPECT_TRUE(r);
        return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
    };
    EXPECT_EQ(raw("set_risk_limits", R"({"limits": {"max_lots": 0.5, "max_lots": 9}})"),
              std::make_pair(400, std::string(R"("invalid args `limits` for command `set_risk_limits`: duplicate )"
                                               R"(field `max_lots` at line 1 column 39")")));
    EXPECT_EQ(raw("set_trading_halted", R"({"halted": true, "halted": false})"),
              std::make_pair(400, std::string(R"("invalid args `halted` for command `set_trading_halted`: )"
                                               R"(duplicate field `halted` at line 1 column 25")")));
    EXPECT_EQ(status()["limits"]["trading_halted"], false);
    EXPECT_EQ(status()["limits"]["max_lots"], 1.0);
    EXPECT_EQ((*parse_json(read_file(data / "settings.json")))["limits"]["trading_halted"], false);
}

// The ticket's road with an approach: the preview hands out the token, the order carries it back and
// its entry intent is settled from the terminal's answer; the order log, the risk book and the risk
// limits commands around it.
TEST_F(OrderRoad, PreviewTokenOrderIntentAndTheCommandsAroundIt) {
    start_app();
    ASSERT_EQ(call("accept_terms", Json{{"version", std::string(terms::kTermsVersion)}}).first, 200);
    Json s = status_until([](const Json& j) { return j["listen_port"].get<int>() != 0; });
    auto settings = parse_json(read_file(data / "settings.json"));
    ASSERT_TRUE(settings);
    start_ea(s["listen_port"].get<std::uint16_t>(), (*settings)["api_key"].get<std::string>());
    ASSERT_EQ(status_until([](const Json& j) { return j["ea_online"] == true; })["ea_online"], true);

    const Json none_planned = {{"none_planned", true}};
    auto [preview_code, preview] = call("preview_order", Json{{"side", "BUY"}, {"symbol", " eurusd "}, {"lots", 0.1},
                                                              {"slPoints", 200}, {"approach", none_planned}});
    ASSERT_EQ(preview_code, 200) << to_json(preview);
    EXPECT_EQ(preview["symbol"], "EURUSD");
    EXPECT_EQ(preview["lots"], 0.1);
    EXPECT_EQ(preview["side"], "BUY");
    EXPECT_TRUE(preview["blocked"].is_null()) << to_json(preview);
    EXPECT_TRUE(preview["approach_error"].is_null());
    ASSERT_TRUE(preview["approach_token"].is_string());
    const std::string token = preview["approach_token"];
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(call("preview_order", Json{{"side", "BUY"}, {"symbol", "  "}, {"slPoints", 200}}).second,
              "enter a symbol");
    EXPECT_EQ(wire_lines_starting("BUY|"), 0);  // the preview places nothing

    // A token from another side is stale: nothing is sent.
    Json order = {{"side", "SELL"}, {"symbol", "EURUSD"}, {"lots", 0.1}, {"slPoints", 200}, {"tpPoints", 400},
                  {"approach", none_planned}, {"approachToken", token}};
    auto [stale_code, stale] = call("place_order", order);
    EXPECT_EQ(stale_code, 400);
    EXPECT_EQ(stale, "APPROACH_STALE: the approach, symbol or side changed since the preview; check the order again");
    EXPECT_EQ(wire_lines_starting("SELL|"), 0);

    order["side"] = "BUY";
    order["approachToken"] = " " + token + " ";
    auto [order_code, placed] = call("place_order", order);
    ASSERT_EQ(order_code, 200) << to_json(placed);
    ASSERT_EQ(placed["status"], "ok") << to_json(placed);
    EXPECT_EQ(wire_lines_starting("BUY|"), 1);
    const std::string command_id = placed["req_id"];
    {
        auto db = sql::Db::open((data / "history.db").string(), false, true);
        ASSERT_TRUE(db) << db.error().message;
        auto row = db->query_text(
            "SELECT state || ' ' || ticket || ' ' || none_planned || ' ' || symbol FROM strat_intents WHERE "
            "command_id = ?1",
            command_id);
        ASSERT_TRUE(row && *row) << "no intent for " << command_id;
        EXPECT_EQ(**row, "filled " + placed["fields"]["TICKET"].get<std::string>() + " 1 EURUSD");
    }

    // The order log (trade commands only: the snapshots leave no row).
    auto [recent_code, recent] = call("recent_commands");
    ASSERT_EQ(recent_code, 200) << to_json(recent);
    ASSERT_EQ(recent.size(), 1u) << to_json(recent);
    EXPECT_EQ(recent[0]["id"], command_id);
    EXPECT_EQ(recent[0]["state"], "done");
    EXPECT_EQ(recent[0]["source"], "manual");
    EXPECT_EQ(call("recent_commands", Json{{"limit", 0}}).second, Json::array());

    // The risk book of the open position.
    auto [book_code, book] = call("risk_book", Json{{"symbol", "eurusd"}});
    ASSERT_EQ(book_code, 200) << to_json(book);
    EXPECT_EQ(book["account"], "5551234");
    ASSERT_EQ(book["positions"].size(), 1u) << to_json(book);
    EXPECT_EQ(book["positions"][0]["symbol"], "EURUSD");
    EXPECT_EQ(book["positions"][0]["side"], "BUY");
    EXPECT_EQ(book["age_ms"], 0);
    EXPECT_EQ(call("risk_book").second["measured_at_ms"], book["measured_at_ms"]);  // reused within 10 s

    // Risk limits: the halt flag is never changed here; invalid limits change nothing.
    auto [bad_code, bad] = call("set_risk_limits", Json{{"limits", {{"max_lots", 0}}}});
    EXPECT_EQ(bad_code, 400);
    EXPECT_EQ(bad, "max lots must be > 0");
    ASSERT_EQ(call("set_risk_limits", Json{{"limits", {{"max_lots", 3.5}, {"trading_halted", true}}}}).first, 200);
    s = status();
    EXPECT_EQ(s["limits"]["max_lots"], 3.5);
    EXPECT_EQ(s["limits"]["trading_halted"], false);
    auto stored = parse_json(read_file(data / "settings.json"));
    EXPECT_EQ((*stored)["limits"]["max_lots"], 3.5);
    EXPECT_EQ((*stored)["limits"]["trading_halted"], false);
    EXPECT_EQ(call("clear_loss_halt").first, 200);

    // Sizing from the risk policy needs a stop; with the open-risk cap on, the preview measures the
    // order in a second snapshot and shows the book with it added.
    auto [unsized_code, unsized] =
        call("preview_order", Json{{"side", "SELL"}, {"symbol", "EURUSD"}, {"lots", nullptr}, {"slPoints", 0}});
    ASSERT_EQ(unsized_code, 200) << to_json(unsized);
    EXPECT_EQ(unsized["lots"], 0);
    EXPECT_TRUE(unsized["cannot_size"].is_string()) << to_json(unsized);
    EXPECT_TRUE(unsized["blocked"].is_null());
    EXPECT_TRUE(unsized["stop_risk"].is_null());
    EXPECT_EQ(unsized["unchecked"], Json::array());
    EXPECT_TRUE(unsized["approach_token"].is_null());
    ASSERT_EQ(call("set_risk_limits", Json{{"limits", {{"max_lots", 3.5}, {"max_open_risk_pct", 50}}}}).first, 200);
    auto [measured_code, measured] =
        call("preview_order", Json{{"side", "SELL"}, {"symbol", "EURUSD"}, {"lots", 0.37}, {"slPoints", 150},
                                   {"approach", {{"ref_id", 1}, {"plan_id", 2}}}});
    ASSERT_EQ(measured_code, 200) << to_json(measured);
    EXPECT_EQ(measured["lots"], 0.37);
    EXPECT_EQ(measured["approach_error"],
              "choose one approach: a saved one, a quick plan, no planned strategy, or skip");
    ASSERT_TRUE(measured["stop_risk"].is_object()) << to_json(measured);
    EXPECT_EQ(measured["stop_risk"]["max_open_risk_pct"], 50);
    EXPECT_EQ(measured["stop_risk"]["after"]["positions"].size(), 2u) << to_json(measured["stop_risk"]);
    EXPECT_EQ(wire_lines_starting("SELL|"), 0);

    // The trading account the engine expects.
    EXPECT_EQ(call("set_trading_account", Json{{"account", "55-51234"}}).second, "an account number has digits only");
    EXPECT_EQ(call("set_trading_account", Json{{"account", std::string(21, '1')}}).second,
              "an account number has digits only");
    ASSERT_EQ(call("set_trading_account", Json{{"account", " 5551234 "}}).first, 200);
    EXPECT_EQ((*parse_json(read_file(data / "settings.json")))["trading_account"], "5551234");
    EXPECT_EQ(status()["account_locked"], "5551234");
}

}  // namespace
}  // namespace corvane::commands
