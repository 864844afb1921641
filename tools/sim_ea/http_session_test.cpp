// The simulated Expert Advisor against the real bridge and the real engine queue over 127.0.0.1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "engine/bridge/bridge_router.hpp"
#include "engine/bridge/engine_link.hpp"
#include "engine/bridge/http_server.hpp"
#include "engine/bridge/key_check.hpp"
#include "engine/bridge/testing/raw_http.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/engine.hpp"
#include "engine/test_support/temp_dir.hpp"
#include "tools/sim_ea/http_link.hpp"
#include "tools/sim_ea/sim_ea_terminal.hpp"

namespace corvane::sim_ea {
namespace {

namespace eng = corvane::engine;
namespace br = corvane::bridge;

constexpr const char* kKey = "session-key-9f3a";

std::string hex_of(const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s.push_back(d[c >> 4]);
        s.push_back(d[c & 15]);
    }
    return s;
}

// The same known-answer vectors the bridge's own tests hold, checked against the EA's crypto.
TEST(SimEaLink, KnownAnswerVectors) {
    EXPECT_EQ(link_hello_proof("test-key-0123", "12345678", "Broker-Demo", "MT5"),
              "342ef2961ca2248c3db4bc7a02d76bf080622a6ec750391cf3e6d8c858f4ac1b");
    auto secret_bytes = *br::hex_decode("46fc62106420ff012e54a434fbdd2d25ccc5852060561e68040dd7778997bd7b");
    std::array<std::uint8_t, 32> secret{};
    std::copy(secret_bytes.begin(), secret_bytes.end(), secret.begin());
    auto opener = *br::hex_decode(
        "700c48f77f56584c5cc632ca65640db91b6bacce3a4df6b42ce7cc838833d287"
        "db71e509e3fd9b060ddb20ba5c51dcc5948d46fbf640dfe0441782cab85fa4ac");
    LinkKeys keys = link_session_keys(secret, opener);
    EXPECT_EQ(hex_of(Bytes(keys.id.begin(), keys.id.end())), "5381c8019c2f49f0");
    EXPECT_EQ(hex_of(link_seal(keys, kDirFromEa, 0, "test-key-0123\n12345678\nMT5\n3.05\nEURUSD")),
              "5381c8019c2f49f00000000000000000e5523d817ec1eb03fba2d4c5dd780daebb5ad7fbc5a1adc499e5049287559d258a2f07"
              "fd9518a74a902ccba0f421c88e70eb823eabe2");
    auto frame = *br::hex_decode(
        "5381c8019c2f49f00000000000000007130cdfaf5d47bb1fdaf09887e2482ab9f59649b515f949349e779b4a5197a203d580"
        "2b6c2a8af1d846894515e850b894fa06d25a0c60768cde13079d5530044f76b2ec22d33549964915");
    auto opened = link_open(keys, kDirFromApp, std::string(frame.begin(), frame.end()));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first, 7u);
    EXPECT_EQ(opened->second, "@19b2c3d4e5f001|BUY|EURUSD|0.1|200|400|7|qz-19b2c3d4e5f001");
    EXPECT_FALSE(link_open(keys, kDirFromEa, std::string(frame.begin(), frame.end())));
}

// A well-formed open whose key is wrong.
std::string wrong_open_body(const br::LinkKeyPair& link) {
    auto ea = br::LinkKeyPair::generate();
    auto keys = br::derive_session_keys(*ea->agree(link.public_xy()), ea->public_xy());
    std::string body(ea->public_xy().begin(), ea->public_xy().end());
    auto frame = br::seal_frame_dir(keys, br::kDirEa, 0, br::as_bytes("wrong\n1\nMT5\n3.05\nX"));
    body.append(frame.begin(), frame.end());
    return body;
}

// Engine + bridge on a free loopback port; the simulated EA polls it from its own thread.
class LiveSession : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = eng::open_trading_db_file((dir.path() / "trading.db").string());
        ASSERT_TRUE(db) << db.error().message;
        engine = std::make_shared<eng::Engine>(std::move(*db), eng::EngineDurations{}, nullptr);
        link_keys = br::LinkKeyPair::generate();
        lockout = std::make_shared<br::Lockout>();
        start_bridge();
    }
    void TearDown() override {
        stop_ea();
        stop_bridge();
    }

    void start_bridge(br::ServeOptions options = {}) {
        router = br::bridge_router(br::engine_link(engine), kKey, link_keys, lockout, nullptr);
        auto sock = br::system_binder()->bind_loopback(port);  // same port again after a restart
        ASSERT_TRUE(sock) << sock.error().message();
        port = sock->port();
        server = std::make_unique<br::HttpServer>(std::move(*sock), br::router_handler(router), options);
        server_thread = std::thread([this] { server->serve(); });
    }
    void stop_bridge() {
        if (server) server->stop();
        if (server_thread.joinable()) server_thread.join();
        server.reset();
    }

    void start_ea(std::string login = "10001") {
        LinkConfig config;
        config.base = BaseUrl{"127.0.0.1", port};
        config.api_key = kKey;
        config.login = login;
        Account a = terminal.account();
        a.login = login;
        terminal.set_account(a);
        ea = std::make_unique<EaLink>(config);
        ServeHooks hooks;
        hooks.poll_interval = std::chrono::milliseconds(5);
        hooks.execute = [this](const std::string& line) {
            Response r = terminal.handle(line);
            return Execution{std::move(r.replies), r.delay_ms, r.disconnect};
        };
        hooks.on_command = [this](const std::string& wire) {
            std::lock_guard g(mu);
            commands.push_back(wire);
        };
        hooks.on_note = [this](const std::string& note) {
            std::lock_guard g(mu);
            notes.push_back(note);
        };
        stop_flag = false;
        ea_thread = std::thread([this, hooks] { serve_link(*ea, hooks, stop_flag); });
        // Online once the first poll set the heartbeat.
        for (int i = 0; i < 2000 && !eng::ea_online(*engine); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(eng::ea_online(*engine));
    }
    void stop_ea() {
        stop_flag = true;
        if (ea_thread.joinable()) ea_thread.join();
    }

    eng::Outcome order(double lots, eng::Side side = eng::Side::Buy) {
        eng::cmd::Order o;
        o.symbol = "EURUSD";
        o.side = side;
        o.lots = lots;
        o.sl_points = 200;
        o.tp_points = 400;
        o.magic = 7;
        return eng::engine_send(*engine, o, "test");
    }

    std::vector<std::string> notes_copy() {
        std::lock_guard g(mu);
        return notes;
    }

    eng::TempDir dir;
    std::shared_ptr<eng::Engine> engine;
    std::shared_ptr<br::LinkKeyPair> link_keys;
    std::shared_ptr<br::Lockout> lockout;
    std::shared_ptr<br::BridgeRouter> router;
    std::unique_ptr<br::HttpServer> server;
    std::thread server_thread;
    std::uint16_t port = 0;
    SimTerminal terminal;
    std::unique_ptr<EaLink> ea;
    std::thread ea_thread;
    std::atomic<bool> stop_flag{false};
    std::mutex mu;
    std::vector<std::string> commands;
    std::vector<std::string> notes;
};

TEST_F(LiveSession, ScriptedSessionQueriesFillsPartialAndPlacedThenFilled) {
    start_ea();
    EXPECT_EQ(eng::heartbeat_account(*engine), "10001");

    auto account = eng::engine_request(*engine, eng::cmd::Account{}, "test");
    ASSERT_TRUE(account) << account.error().message;
    EXPECT_EQ(account->kind, "ACCOUNT");
    EXPECT_EQ(eng::field_text(account->fields, "LOGIN").value_or(eng::field_text(account->fields, "ACCOUNT").value_or("")),
              "10001");
    auto quote = eng::engine_request(*engine, eng::cmd::Quote{"EURUSD"}, "test");
    ASSERT_TRUE(quote) << quote.error().message;
    EXPECT_TRUE(eng::field_f64(quote->fields, "BID"));

    std::vector<std::string> trade_ids;
    auto filled = order(0.2);
    ASSERT_TRUE(filled) << filled.error().message;
    EXPECT_EQ(eng::field_text(filled->fields, "FILL_STATE"), "FILLED");
    EXPECT_EQ(br::reply_filled_lots(filled->fields), 0.2);
    trade_ids.push_back(*filled->req_id);

    Faults f;
    f.partial_fill = true;
    terminal.set_faults(f);
    auto partial = order(0.4, eng::Side::Sell);
    ASSERT_TRUE(partial) << partial.error().message;
    EXPECT_EQ(eng::field_text(partial->fields, "FILL_STATE"), "PARTIAL");
    EXPECT_EQ(br::reply_filled_lots(partial->fields), 0.2);
    trade_ids.push_back(*partial->req_id);

    f = Faults{};
    f.placed_then_filled = true;
    terminal.set_faults(f);
    auto placed = order(0.3);
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(eng::field_text(placed->fields, "FILL_STATE"), "PLACED");
    EXPECT_EQ(br::reply_filled_lots(placed->fields), 0.0);
    trade_ids.push_back(*placed->req_id);
    terminal.set_faults(Faults{});
    terminal.fill_working_orders();
    auto positions = eng::engine_request(*engine, eng::cmd::Positions{std::nullopt, eng::Scope::Open}, "test");
    ASSERT_TRUE(positions) << positions.error().message;
    EXPECT_EQ(positions->records.size(), 3u);  // the placed order filled later

    auto close = eng::engine_send(*engine, eng::cmd::ClosePartial{*eng::field_i64(filled->fields, "TICKET"), 0.1}, "test");
    ASSERT_TRUE(close) << close.error().message;
    trade_ids.push_back(*close->req_id);

    // Every trade ran exactly once at the terminal and its row is settled.
    EXPECT_EQ(terminal.executed().size(), trade_ids.size());
    for (const auto& id : trade_ids) {
        EXPECT_EQ(terminal.executed_count(id), 1) << id;
        auto guard = engine->db.lock();
        auto row = eng::command_by_id(*guard, id);
        ASSERT_TRUE(row && *row) << id;
        EXPECT_NE((*row)->state, "queued");
        EXPECT_NE((*row)->state, "dispatched");
    }
    // The EA printed each command's wire line, which the engine stored.
    std::lock_guard g(mu);
    EXPECT_EQ(commands.size(), 7u);  // account, quote, three orders, positions, close
    EXPECT_EQ(commands[0], "ACCOUNT");
    EXPECT_EQ(commands[2].rfind("BUY|EURUSD|0.2|200|400|7|qz-", 0), 0u) << commands[2];
    EXPECT_TRUE(notes.empty()) << notes.front();
}

TEST_F(LiveSession, LostSessionsReconnectAndNothingRunsTwice) {
    start_ea();
    ASSERT_TRUE(order(0.1));
    // A new serving period drops every session: the EA gets 401, says hello and opens again.
    stop_bridge();
    start_bridge();
    auto again = order(0.1);
    ASSERT_TRUE(again) << again.error().message;
    // A reply whose delivery failed is sent again, never executed again.
    Faults f;
    f.reply_delay_ms = 50;
    terminal.set_faults(f);
    std::thread restart([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop_bridge();
        start_bridge();
    });
    auto delayed = order(0.1);
    restart.join();
    ASSERT_TRUE(delayed) << delayed.error().message;
    EXPECT_EQ(terminal.executed().size(), 3u);
    for (const auto& t : terminal.executed()) EXPECT_EQ(terminal.executed_count(t.id), 1);
}

// A forked corvane-sim-ea serves a queued order and prints its wire line.
TEST_F(LiveSession, ProgramPrintsEachExecutedCommand) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(port);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(CORVANE_SIM_EA_BIN, "corvane-sim-ea", "--url", url.c_str(), "--key", kKey, "--login", "20002",
              "--poll-ms", "10", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    for (int i = 0; i < 5000 && !eng::ea_online(*engine); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto r = order(0.5);
    std::string printed;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') printed.push_back(c);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(printed, "BUY|EURUSD|0.5|200|400|7|qz-" + *r->req_id);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Bounded load: wrong-key floods and silent clients while the EA polls and trades.
TEST_F(LiveSession, WrongKeyFloodAndSlowClientsDoNotStallPolls) {
    start_ea();
    std::atomic<bool> flooding{true};
    std::atomic<int> flood_401{0}, flood_429{0}, flood_other{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 3; ++t)
        flood.emplace_back([&, t] {
            auto wrong = wrong_open_body(*link_keys);
            for (int i = 0; i < 400 && flooding; ++i) {
                auto a = (i + t) % 2 ? br::testing::http(port, "POST", "/open", wrong)
                                     : br::testing::http(port, "GET", "/hello?login=1&server=s&proof=00");
                (a.status == 401 ? flood_401 : a.status == 429 ? flood_429 : flood_other)++;
            }
        });
    // Silent clients: connected, a partial header, then nothing.
    std::vector<int> silent;
    for (int i = 0; i < 64; ++i) {
        int fd = br::testing::connect_loopback(port);
        if (fd >= 0) {
            br::testing::send_all(fd, "GET /health HTTP/1.1\r\nHost: x");
            silent.push_back(fd);
        }
    }
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) {
        auto r = order(0.01);
        ASSERT_TRUE(r) << r.error().message;
        ids.push_back(*r->req_id);
    }
    flooding = false;
    for (auto& t : flood) t.join();
    for (int fd : silent) close(fd);
    EXPECT_GT(flood_429.load(), 0);
    EXPECT_GE(flood_401.load(), 10);
    EXPECT_EQ(flood_other.load(), 0);
    for (const auto& id : ids) EXPECT_EQ(terminal.executed_count(id), 1);
    EXPECT_EQ(terminal.executed().size(), ids.size());
    EXPECT_TRUE(notes_copy().empty()) << notes_copy().front();  // no poll refused or lost
}

TEST_F(LiveSession, ConnectionCapQueuesPollsInsteadOfRefusingThem) {
    stop_bridge();
    br::ServeOptions small;
    small.max_connections = 4;
    small.header_timeout = std::chrono::milliseconds(150);
    start_bridge(small);
    std::vector<int> silent;
    for (int i = 0; i < 8; ++i) {
        int fd = br::testing::connect_loopback(port);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    start_ea();
    auto r = order(0.02);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(terminal.executed_count(*r->req_id), 1);
    for (int fd : silent) close(fd);
    EXPECT_TRUE(notes_copy().empty()) << notes_copy().front();
}

}  // namespace
}  // namespace corvane::sim_ea
