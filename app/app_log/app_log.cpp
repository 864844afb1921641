#include "app/app_log/app_log.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::app {
namespace {

thread_local bool t_in_writer = false;

bool is_own_module_path(std::string_view target) {
    for (std::string_view lib : {"corvane_desktop_lib", "corvane_engine", "corvane_agents"}) {
        if (target == lib) return true;
        if (target.size() > lib.size() + 2 && target.starts_with(lib) && target.substr(lib.size(), 2) == "::")
            return true;
    }
    return target == "corvane::panic" || target == "corvane::backup";
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// "desk" anywhere except as the start of "desktop".
bool contains_desk(std::string_view s) {
    for (auto pos = s.find("desk"); pos != std::string_view::npos; pos = s.find("desk", pos + 1)) {
        if (s.substr(pos, 7) != "desktop") return true;
    }
    return false;
}

}  // namespace

bool app_log_accepts(log::Level level, std::string_view target) {
    switch (level) {
        case log::Level::Trace:
        case log::Level::Debug: return false;
        case log::Level::Info: return target == "executor" || target == "alerts";
        case log::Level::Warn: {
            if (is_own_module_path(target)) return true;
            static constexpr std::array<std::string_view, 8> kAreas{"journal", "executor", "risk",   "orders",
                                                                    "bridge",  "alerts",   "notify", "health"};
            for (auto a : kAreas)
                if (target == a) return true;
            return false;
        }
        case log::Level::Error: return true;
    }
    return false;
}

std::string_view app_log_source(std::string_view t) {
    if (t == "executor") return "Executor";
    if (t == "risk") return "Risk";
    if (t == "orders") return "Orders";
    if (t == "alerts") return "Alerts";
    if (t == "notify") return "Notifications";
    if (t == "health") return "Strategy health";
    if (t == "bridge") return "MetaTrader";
    if (t == "journal") return "Trade journal";
    if (contains(t, "bridge") || contains(t, "engine")) return "MetaTrader";
    if (contains(t, "brief") || t.ends_with("::ai")) return "Brief";
    if (contains(t, "news")) return "News";
    if (contains_desk(t)) return "Lead";
    if (contains(t, "deepdive") || contains(t, "markets")) return "Deep dive";
    if (contains(t, "history")) return "Review";
    if (contains(t, "memory") || contains(t, "onnx")) return "Memory";
    if (contains(t, "llm")) return "AI provider";
    if (contains(t, "account")) return "Account";
    return "App";
}

std::int64_t store_app_log_row(sql::Db& db, const AppLogRow& row) {
    static constexpr std::string_view kInsert =
        "INSERT INTO app_log (at_ms, level, source, message) VALUES (?1, ?2, ?3, ?4)";
    static constexpr std::string_view kPrune = "DELETE FROM app_log WHERE id <= ?1";
    if (!db.run(kInsert, row.at_ms, row.level, row.source, row.message)) return 0;
    std::int64_t id = db.last_insert_rowid();
    if (id % 500 == 0) (void)db.run(kPrune, id - 10'000);
    return id;
}

std::vector<std::int64_t> store_app_log_rows(sql::Db& db, std::span<const AppLogRow> rows) {
    static constexpr std::string_view kInsert =
        "INSERT INTO app_log (at_ms, level, source, message) VALUES (?1, ?2, ?3, ?4)";
    static constexpr std::string_view kPrune = "DELETE FROM app_log WHERE id <= ?1";
    std::vector<std::int64_t> ids(rows.size(), 0);
    if (rows.empty()) return ids;
    auto stored = sql::in_transaction(db, [&]() -> Status {
        auto insert = db.prepare(kInsert);
        if (!insert) return std::unexpected(insert.error());
        std::int64_t prune_to = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& row = rows[i];
            insert->reset();
            insert->bind_all(row.at_ms, row.level, row.source, row.message);
            if (auto r = insert->run(); !r) return r;
            ids[i] = db.last_insert_rowid();
            if (ids[i] % 500 == 0) prune_to = ids[i];
        }
        if (prune_to > 0) return db.run(kPrune, prune_to - 10'000);
        return {};
    });
    if (!stored) std::fill(ids.begin(), ids.end(), 0);
    return ids;
}

std::string log_event_json(std::int64_t id, const AppLogRow& row) {
    return fmt::format(R"({{"id":{},"at_ms":{},"level":{},"source":{},"message":{}}})", id, row.at_ms,
                       to_json(Json(row.level)), to_json(Json(row.source)), to_json(Json(row.message)));
}

void AppLogQueue::offer(log::Level level, std::string_view target, std::string_view message, std::int64_t at_ms) {
    if (!app_log_accepts(level, target)) return;
    if (t_in_writer) return;  // a "log-event" listener's own lines go to the file only
    push(AppLogRow{std::max<std::int64_t>(at_ms, 0), std::string(log::level_name(level)),
                   std::string(app_log_source(target)), std::string(text::trim(message))});
}

namespace {
std::string row_key(const AppLogRow& row) {
    std::string key;
    key.reserve(row.level.size() + row.source.size() + row.message.size() + 2);
    key.append(row.level).push_back('\x1f');
    key.append(row.source).push_back('\x1f');
    key.append(row.message);
    return key;
}
}  // namespace

AppLogQueue::AppLogQueue(std::size_t capacity, std::size_t drain_limit)
    : capacity_(std::max<std::size_t>(capacity, 1)), drain_limit_(drain_limit) {}

void AppLogQueue::push(AppLogRow row) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        std::string key = row_key(row);
        if (auto it = waiting_.find(key); it != waiting_.end()) {
            it->second->repeats += 1 + row.repeats;
            return;
        }
        if (rows_.size() >= capacity_) {
            ++dropped_;
            ++unreported_drops_;
            last_drop_ms_ = std::max(last_drop_ms_, row.at_ms);
            return;
        }
        rows_.push_back(std::move(row));
        waiting_.emplace(std::move(key), std::prev(rows_.end()));
    }
    cv_.notify_one();
}

bool AppLogQueue::pop_batch(std::vector<AppLogRow>& out, std::size_t max) {
    out.clear();
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return closed_ || !rows_.empty() || unreported_drops_ > 0; });
    while (!rows_.empty() && out.size() < std::max<std::size_t>(max, 1)) {
        auto node = rows_.begin();
        waiting_.erase(row_key(*node));
        out.push_back(std::move(*node));
        rows_.erase(node);
        auto& row = out.back();
        if (row.repeats > 0) row.message += fmt::format(" (repeated {} times)", row.repeats + 1);
    }
    if (unreported_drops_ > 0 && rows_.empty()) {
        out.push_back(AppLogRow{last_drop_ms_, "WARN", "App",
                                fmt::format("{} problem-log rows were not kept: too many arrived at once",
                                            unreported_drops_),
                                0});
        unreported_drops_ = 0;
    }
    return !out.empty();
}

void AppLogQueue::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        // The writer's last batches take what fits in the drain; the newest of the rest are dropped.
        while (rows_.size() > drain_limit_) {
            auto last = std::prev(rows_.end());
            waiting_.erase(row_key(*last));
            last_drop_ms_ = std::max(last_drop_ms_, last->at_ms);
            rows_.erase(last);
            ++dropped_;
            ++unreported_drops_;
        }
    }
    cv_.notify_all();
}

std::size_t AppLogQueue::size() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

std::uint64_t AppLogQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

AppLogWriter::AppLogWriter(AppLogQueue& queue, Store store, Broadcast broadcast) : queue_(queue) {
    thread_ = std::thread([this, store = std::move(store), broadcast = std::move(broadcast)] {
        t_in_writer = true;
        std::vector<AppLogRow> batch;
        while (queue_.pop_batch(batch, kBatch)) {
            std::vector<std::int64_t> ids = store ? store(batch) : std::vector<std::int64_t>{};
            ids.resize(batch.size(), 0);
            if (!broadcast) continue;
            for (std::size_t i = 0; i < batch.size(); ++i) broadcast(log_event_json(ids[i], batch[i]), batch[i], ids[i]);
        }
    });
}

AppLogWriter::~AppLogWriter() { stop(); }

void AppLogWriter::stop() {
    queue_.close();
    if (thread_.joinable()) thread_.join();
}

bool app_log_in_writer() { return t_in_writer; }

std::shared_ptr<AppLogQueue> app_log_queue() {
    static auto queue = std::make_shared<AppLogQueue>();
    return queue;
}

}  // namespace corvane::app
