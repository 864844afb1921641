#pragma once
// Test fixture of the records stores: a real history.db in a temporary folder, at the newest
// schema (or built to an older version with the real upgrade runner), behind the shared connection.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "agents/records_db/migrate.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::records::testing {

class HistoryDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() / fmt::format("records_store_{}_{}", ::getpid(), counter++);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        open_at(-1);
    }
    void TearDown() override {
        shared_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Reopens a fresh database built by the runner to `version` (-1: newest) with no hooks. The
    // newest one is built once per process and copied.
    void open_at(int version) {
        shared_.reset();
        const auto path = dir_ / "history.db";
        std::filesystem::remove(path);
        if (version < 0) {
            std::filesystem::copy_file(newest_template(), path);
        } else {
            auto db = open_history_connection(path);
            ASSERT_TRUE(db.has_value());
            ASSERT_TRUE(migrate_history_db(*db, 0, UpgradeHooks{}, version).has_value());
        }
        auto db = open_history_connection(path);
        ASSERT_TRUE(db.has_value());
        shared_ = std::make_unique<SharedDb>(std::move(*db));
    }

    static std::filesystem::path newest_template() {
        static const std::filesystem::path path = [] {
            auto dir = std::filesystem::temp_directory_path() / fmt::format("records_store_template_{}", ::getpid());
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            auto file = dir / "history.db";
            {
                auto db = open_history_connection(file);
                if (!db || !migrate_history_db(*db, 0, UpgradeHooks{}, -1)) throw std::runtime_error("template");
                (void)db->exec("PRAGMA journal_mode = DELETE");
            }
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                                fmt::format("records_store_template_{}", ::getpid()),
                                            ec);
            });
            return file;
        }();
        return path;
    }

    SharedDb& shared() { return *shared_; }
    void run(const std::string& sql) {
        auto g = shared_->lock();
        auto r = g->exec(sql);
        ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().message;
    }
    std::int64_t num(const std::string& sql) {
        auto g = shared_->lock();
        auto r = g->query_int(sql);
        if (!r) return -999;
        return r->value_or(-998);
    }
    std::string text(const std::string& sql) {
        auto g = shared_->lock();
        auto r = g->query_text(sql);
        if (!r) return "<error " + r.error().message + ">";
        return r->value_or("<null>");
    }

    std::filesystem::path dir_;
    std::unique_ptr<SharedDb> shared_;
};

}  // namespace corvane::records::testing

#include <fstream>
#include <sstream>

namespace corvane::records::testing {

// A seed script from agents/records/testdata.
inline std::string seed_script(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TESTDATA_DIR) + "/agents/records/testdata/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace corvane::records::testing
