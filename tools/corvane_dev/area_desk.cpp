// corvane-dev desk: the desk's execution side on a data folder, with the real engine on the folder's
// trading.db and the simulated terminal answering in-process (its default symbols and account).
//   desk plan DATA_DIR ID [--source auto|lead]          the order plan of an open proposal, or the
//                                                       refusal (the drift check only for "auto")
//   desk execute DATA_DIR ID [--by user|phone|auto] [--fault reject|partial|placed]
//                                                       executes the proposal; prints it as stored
//                                                       afterwards and the terminal's trade lines
#include <atomic>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "agents/desk/proposals.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/desk/desk_order.hpp"
#include "app/desk/execute.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/queue/dispatch.hpp"
#include "engine/state/recovery.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/sim_ea/sim_ea_terminal.hpp"

namespace corvane::dev {
namespace {

// The engine of a data folder with the simulated terminal polling it on its own thread.
struct SimDesk {
    std::shared_ptr<engine::Engine> engine;
    sim_ea::SimTerminal sim;
    std::atomic<bool> stop{false};
    std::thread poller;

    bool poll() {
        auto line = engine::dispatch_next_command(*engine, sim.account().login, "3.05", "EURUSD-H1", "MT5");
        if (!line) return false;
        for (const auto& reply : sim.handle(*line).replies) engine::process_ack(*engine, reply);
        return true;
    }
    void start() {
        poll();
        poller = std::thread([this] {
            while (!stop)
                if (!poll()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~SimDesk() {
        stop = true;
        if (poller.joinable()) poller.join();
    }
};

struct Folder {
    std::unique_ptr<records::SharedDb> history;
    std::unique_ptr<SimDesk> desk;
};

Result<Folder> open_folder(const std::string& dir) {
    Folder f;
    auto db = records::open_history_db(std::filesystem::path(dir) / "history.db", {});
    if (!db) return std::unexpected(db.error());
    f.history = std::make_unique<records::SharedDb>(std::move(*db));
    auto trading = engine::open_trading_db(dir);
    if (!trading) return std::unexpected(trading.error());
    f.desk = std::make_unique<SimDesk>();
    f.desk->engine = engine::make_engine(std::move(*trading));
    f.desk->start();
    return f;
}

// The words after DATA_DIR ID: --name value pairs.
std::optional<std::string> option(Args args, std::string_view name) {
    for (std::size_t i = 2; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return std::nullopt;
}

std::optional<std::int64_t> read_id(const std::string& s) {
    try {
        std::size_t used = 0;
        const long long v = std::stoll(s, &used);
        if (used == s.size()) return v;
    } catch (...) {
    }
    return std::nullopt;
}

int cmd_plan(Dev& dev, Args args) {
    static constexpr Command self{"plan", "plan DATA_DIR ID [--source auto|lead]", cmd_plan};
    if (args.size() < 2) return usage(dev, "desk", self);
    const auto id = read_id(args[1]);
    const std::string source = option(args, "--source").value_or("lead");
    if (!id || (source != "auto" && source != "lead")) return usage(dev, "desk", self);
    auto folder = open_folder(args[0]);
    if (!folder) return refuse(dev, folder.error().message);
    auto p = desk::load_proposal(*folder->history, *id);
    if (!p) return refuse(dev, p.error().message);
    if (!*p) return refuse(dev, "proposal not found");
    const auto entry = desk::proposal_entry_price(*folder->history, *id);
    auto plan = desk::prepare_desk_order(*folder->desk->engine, settings::DeskSettings{}, **p, source, std::nullopt, entry);
    if (!plan) return refuse(dev, plan.error().message);
    JsonWriter w(2);
    w.begin_object()
        .field("symbol", plan->order.symbol)
        .field("side", plan->order.side == engine::Side::Buy ? "BUY" : "SELL")
        .field("lots", plan->lots)
        .field("sl_points", plan->order.sl_points)
        .field("tp_points", plan->order.tp_points)
        .field("magic", static_cast<long long>(plan->order.magic))
        .field("risk_pct", plan->risk_pct)
        .field("expected_price", plan->expected_price)
        .field("equity", plan->equity)
        .end_object();
    dev.out << w.take() << "\n";
    return kOk;
}

int cmd_execute(Dev& dev, Args args) {
    static constexpr Command self{"execute", "execute DATA_DIR ID [--by user|phone|auto] [--fault reject|partial|placed]",
                                  cmd_execute};
    if (args.size() < 2) return usage(dev, "desk", self);
    const auto id = read_id(args[1]);
    const std::string by = option(args, "--by").value_or("user");
    const auto fault = option(args, "--fault");
    if (!id || (by != "user" && by != "phone" && by != "auto")) return usage(dev, "desk", self);
    sim_ea::Faults faults;
    if (fault == "reject") faults.reject = true;
    else if (fault == "partial") faults.partial_fill = true;
    else if (fault == "placed") faults.placed_then_filled = true;
    else if (fault) return usage(dev, "desk", self);
    auto folder = open_folder(args[0]);
    if (!folder) return refuse(dev, folder.error().message);
    folder->desk->sim.set_faults(faults);
    auto p = desk::execute_proposal(*folder->history, *folder->desk->engine, settings::DeskSettings{}, *id, by);
    if (!p) return refuse(dev, p.error().message);
    dev.out << desk::proposal_json(*p) << "\n";
    for (const auto& t : folder->desk->sim.executed()) dev.out << "sent: " << t.wire << "\n";
    return kOk;
}

constexpr Command kCommands[] = {
    {"plan", "plan DATA_DIR ID [--source auto|lead]", cmd_plan},
    {"execute", "execute DATA_DIR ID [--by user|phone|auto] [--fault reject|partial|placed]", cmd_execute},
};

}  // namespace

int area_desk(Dev& dev, Args args) { return run_commands(dev, "desk", kCommands, args); }

}  // namespace corvane::dev
