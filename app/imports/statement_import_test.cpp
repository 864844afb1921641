#include "app/imports/statement_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "agents/activation/usage.hpp"
#include "agents/imports/apply.hpp"
#include "agents/imports/preview_cache.hpp"
#include "agents/records/test_db.hpp"
#include "core/text/text.hpp"
#include "core/time/clock.hpp"
#include "tools/statement_fixtures/statement_fixtures.hpp"

namespace corvane::imports {
namespace {

namespace fx = corvane::statement_fixtures;

struct Event {
    std::string text;
    Json value;
};

class StatementImport : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        import_preview_cache().clear();
        shared_db = std::shared_ptr<records::SharedDb>(shared_.get(), [](records::SharedDb*) {});
        ctx.history_db = shared_db;
        ctx.clock = clock;
        ctx.emit = [this](std::string_view name, std::string_view text, const Json& value) {
            std::lock_guard lk(events_mu);
            if (name == "import-progress") events.push_back({std::string(text), value});
        };
        statement = fx::render_mt5_html(fx::random_mt5_model(5, 6));
    }
    void TearDown() override {
        import_preview_cache().clear();
        HistoryDbTest::TearDown();
    }
    PreviewRequest data_request(std::string id = "r1", std::string decimal = "") {
        PreviewRequest r;
        r.source.kind = PreviewSource::Kind::Data;
        r.source.name = "report.html";
        r.source.data_b64 = text::base64_encode(statement);
        r.settings.decimal = std::move(decimal);
        r.request_id = std::move(id);
        return r;
    }
    PreviewRequest path_request(const std::string& path) {
        PreviewRequest r;
        r.source.kind = PreviewSource::Kind::Path;
        r.source.path = path;
        r.request_id = "p1";
        return r;
    }
    Json preview(PreviewRequest r) {
        auto got = import_preview(ctx, std::move(r));
        EXPECT_TRUE(got.has_value()) << got.error().message;
        return got ? parse_json(*got).value_or(Json()) : Json();
    }
    std::string refusal(PreviewRequest r) {
        auto got = import_preview(ctx, std::move(r));
        return got ? "<answered>" : got.error().message;
    }
    std::vector<std::string> stages() {
        std::lock_guard lk(events_mu);
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.value["stage"].get<std::string>());
        return out;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'760'000'000'000);
    std::shared_ptr<records::SharedDb> shared_db;
    ImportContext ctx;
    std::mutex events_mu;
    std::vector<Event> events;
    std::string statement;
};

TEST_F(StatementImport, PreviewAnswerTokenAndProgress) {
    const Json first = preview(data_request());
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["file_name"], "report.html");
    EXPECT_EQ(first["format"], "mt5_html");
    EXPECT_EQ(first["size"], statement.size());
    EXPECT_EQ(first["token"].get<std::string>().size(), 32u);
    // The answer keeps its members in their fixed order.
    const std::string text = *import_preview(ctx, data_request());
    EXPECT_EQ(text.rfind(R"({"token":")", 0), 0u);
    EXPECT_LT(text.find(R"("fingerprint":)"), text.find(R"("size":)"));
    EXPECT_LT(text.find(R"("rows_total":)"), text.find(R"("closing_balance":)"));

    // The same file with nothing changed gives the same token; another setting another one.
    EXPECT_EQ(parse_json(text)->at("token"), first["token"]);
    const Json comma = preview(data_request("r2", "comma"));
    EXPECT_NE(comma["token"], first["token"]);

    // The first preview: reading from the start to the end, then checking twice over its trades.
    {
        std::lock_guard lk(events_mu);
        std::vector<Json> own;
        for (const auto& e : events)
            if (e.value["request_id"] == "r1") own.push_back(e.value);
        ASSERT_GE(own.size(), 4u);
        const auto size = own[0]["total"].get<std::uint64_t>();
        EXPECT_EQ(events[0].text, fmt::format(R"({{"request_id":"r1","stage":"reading","done":0,"total":{}}})", size));
        const auto n = first["counts"]["trades"].get<std::uint64_t>();
        EXPECT_EQ(own[own.size() - 3], (Json{{"request_id", "r1"}, {"stage", "reading"}, {"done", size}, {"total", size}}));
        EXPECT_EQ(own[own.size() - 2], (Json{{"request_id", "r1"}, {"stage", "checking"}, {"done", 0}, {"total", n}}));
        EXPECT_EQ(own[own.size() - 1], (Json{{"request_id", "r1"}, {"stage", "checking"}, {"done", n}, {"total", n}}));
    }
}

TEST_F(StatementImport, RowsFilterPageAndClamp) {
    const Json p = preview(data_request());
    const std::string token = p["token"];
    const auto total = p["rows_total"].get<std::uint64_t>();
    ASSERT_GT(total, 2u);
    auto page = [&](std::vector<std::string> statuses, std::uint64_t offset, std::uint64_t limit) {
        auto got = import_preview_rows(token, statuses, offset, limit);
        EXPECT_TRUE(got.has_value());
        return parse_json(*got).value_or(Json());
    };
    EXPECT_EQ(page({}, 0, 0)["rows"].size(), 1u);
    EXPECT_EQ(page({}, 0, 10000)["rows"].size(), std::min<std::uint64_t>(total, 500));
    EXPECT_EQ(page({}, 0, 10000)["total"], total);
    EXPECT_TRUE(page({}, total, 5)["rows"].empty());
    EXPECT_EQ(page({}, total, 5)["total"], total);
    EXPECT_EQ(page({}, 1, 1)["rows"][0]["n"], 2);
    EXPECT_EQ(page({"NEW"}, 0, 5)["total"], 0);
    EXPECT_EQ(page({"new", "new"}, 0, 500)["total"], page({"new"}, 0, 500)["total"]);
    const auto news = page({"new"}, 0, 500)["total"].get<std::uint64_t>();
    const auto cash = page({"cash_new"}, 0, 500)["total"].get<std::uint64_t>();
    EXPECT_EQ(page({"new", "cash_new"}, 0, 500)["total"], news + cash);

    auto stale = import_preview_rows("0123", {}, 0, 5);
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error().message, "This preview has been replaced; refresh it.");
}

TEST_F(StatementImport, CancelWhileReadingKeepsTheCachedPreview) {
    const Json earlier = preview(data_request("first"));
    EXPECT_FALSE(import_cancel("first"));  // finished
    bool cancelled = false;
    ctx.reading_hook = [&](std::string_view id) {
        if (!cancelled) cancelled = import_cancel(id);
    };
    activation::ActivationConfig on;
    on.enabled = true;
    {
        auto g = shared().lock();
        ASSERT_TRUE(activation::save_activation_config(g.db(), on).has_value());
    }
    EXPECT_EQ(refusal(data_request("second", "comma")), "Reading the file was cancelled; nothing was imported.");
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(import_cancel("second"));
    EXPECT_EQ(import_preview_cache().get()->token, earlier["token"]);
    EXPECT_EQ(num("SELECT COUNT(*) FROM usage_events"), 0);

    // An unsupported file is refused with the reader's sentence and measured once.
    ctx.reading_hook = {};
    auto r = data_request("third");
    r.source.data_b64 = text::base64_encode("%PDF-1.4 a report");
    EXPECT_EQ(refusal(std::move(r)).rfind("That is a PDF", 0), 0u);
    EXPECT_EQ(text("SELECT dedup_key FROM usage_events"), "step_failed:b1_trades:import_unsupported:0");
}

TEST_F(StatementImport, SourceRefusals) {
    auto big = data_request();
    big.source.data_b64.assign(kStatementBase64Limit + 1, 'A');
    EXPECT_EQ(refusal(std::move(big)),
              "That file is larger than 50 MB; save a shorter period from MetaTrader and import each part.");
    auto bad = data_request();
    bad.source.data_b64 = "abc";
    EXPECT_EQ(refusal(std::move(bad)), "The file couldn't be read; choose it again.");
    PreviewRequest again;
    again.request_id = "a";
    EXPECT_EQ(refusal(again), "Choose the statement file again.");

    // The path reader: regular files only, bounded, full paths.
    const std::string dir = dir_.string();
    EXPECT_EQ(refusal(path_request("report.html")), "give the file's full path");
    EXPECT_EQ(refusal(path_request(dir)), "That isn't a file.");
    EXPECT_EQ(refusal(path_request("/dev/zero")), "That isn't a file.");
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(refusal(path_request(fifo)), "That isn't a file.");
    EXPECT_EQ(refusal(path_request(dir + "/missing.html")),
              "I couldn't read " + dir + "/missing.html: No such file or directory");
    const std::string sparse = dir + "/big.html";
    {
        std::ofstream(sparse).put('x');
        ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(kStatementReadLimit) + 1), 0);
    }
    EXPECT_EQ(refusal(path_request(sparse)),
              "That file is 50.0 MB; statements up to 50 MB are read. Save a shorter period from MetaTrader and import "
              "each part.");
    ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(kStatementReadLimit)), 0);
    auto exact = read_statement_file(sparse);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), kStatementReadLimit);
    EXPECT_EQ(read_statement_file(sparse, 10).error().message.rfind("That file is 50.0 MB", 0), 0u);

    EXPECT_EQ(statement_file_name("/a/b/report.html"), "report.html");
    EXPECT_EQ(statement_file_name("/a/b/.."), "statement");
    EXPECT_EQ(statement_file_name("/"), "statement");
}

TEST_F(StatementImport, CommitOnceAndRefuseEveryStaleCase) {
    const std::string sentence(kPreviewChanged);
    EXPECT_EQ(sentence.size(), 145u);
    const std::string file = dir_.string() + "/report.html";
    std::ofstream(file) << statement;
    const Json p = preview(path_request(file));
    const std::string token = p["token"];

    EXPECT_EQ(import_commit(ctx, "another").error().message, sentence);
    // The file changed on disk.
    std::ofstream(file, std::ios::app) << " ";
    EXPECT_EQ(import_commit(ctx, token).error().message, sentence);
    std::filesystem::remove(file);
    EXPECT_EQ(import_commit(ctx, token).error().message, sentence);
    EXPECT_EQ(num("SELECT COUNT(*) FROM import_batches"), 0);

    // From data: a trade recorded for the account between preview and commit changes the token.
    auto first = preview(data_request());
    ASSERT_TRUE(first["blockers"].empty()) << first["blockers"];
    auto done = import_commit(ctx, first["token"].get<std::string>());
    ASSERT_TRUE(done.has_value()) << done.error().message;
    const Json outcome = *parse_json(*done);
    EXPECT_EQ(done->rfind(R"({"batch_id":)", 0), 0u);
    EXPECT_LT(done->find(R"("nothing_new":)"), done->find(R"("summary":)"));
    EXPECT_TRUE(outcome["reconciliation"].is_string());
    EXPECT_TRUE(parse_json(outcome["reconciliation"].get<std::string>()).value_or(Json()).is_object());
    EXPECT_EQ(num("SELECT COUNT(*) FROM import_batches"), 1);
    EXPECT_EQ(import_commit(ctx, first["token"].get<std::string>()).error().message, sentence);
    EXPECT_EQ(import_preview_cache().get(), nullptr);
    {
        std::lock_guard lk(events_mu);
        EXPECT_EQ(events.back().value["stage"], "importing");
        EXPECT_EQ(events.back().value["request_id"], first["token"]);
        EXPECT_EQ(events.back().value["done"], events.back().value["total"]);
    }

    const Json again = preview(data_request("r9"));
    run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit, "
        "swap, commission, open_ms, close_ms, source, seen_ms, status) SELECT 9000000, account_id, 'k', 99, 'EURUSD', "
        "'BUY', 1, 1, 1, 1, 0, 0, 1, 2, '', 1, 'active' FROM import_batches LIMIT 1");
    EXPECT_EQ(import_commit(ctx, again["token"].get<std::string>()).error().message, sentence);
    EXPECT_EQ(num("SELECT COUNT(*) FROM import_batches"), 1);
}

}  // namespace
}  // namespace corvane::imports
