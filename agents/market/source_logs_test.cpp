#include "agents/market/source_logs.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::market {
namespace {

class SourceLogs : public records::testing::HistoryDbTest {
protected:
    SourceLog read(const std::string& source) {
        auto g = shared().lock();
        return *source_log_read(g.db(), source);
    }
};

TEST_F(SourceLogs, RecordReadModifyWrite) {
    EXPECT_EQ(read("calendar"), SourceLog{});
    source_log_record(shared(), "calendar", SourceFetched{5, {}}, 1000);
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'dq.src.calendar'"),
              R"({"last_attempt_ms":1000,"last_ok_ms":1000,"last_error":null,"last_error_ms":null,"items":5,"partial":[]})");
    source_log_record(shared(), "calendar", SourceFailed{"  could not\n connect:\ttimed   out "}, 2000);
    auto failed = read("calendar");
    EXPECT_EQ(failed.last_ok_ms, 1000);
    EXPECT_EQ(failed.items, 5u);
    EXPECT_EQ(failed.last_error, "could not connect: timed out");
    EXPECT_EQ(failed.last_error_ms, 2000);
    EXPECT_EQ(failed.last_attempt_ms, 2000);

    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back("part " + std::to_string(i));
    source_log_record(shared(), "calendar", SourceFetched{0, twelve}, 3000);
    auto again = read("calendar");
    EXPECT_EQ(again.partial.size(), 10u);
    EXPECT_EQ(again.last_error, "could not connect: timed out");  // a success keeps the last error
    EXPECT_EQ(again.items, 0u);
}

TEST_F(SourceLogs, UnreadableValuesReadEmpty) {
    for (const char* v : {"not json", R"({"items":1})", R"({"items":-1,"partial":[]})", R"({"partial":[],"partial":[]})",
                          R"({"partial":[1]})", R"({"partial":[]} x)"}) {
        run(fmt::format("INSERT OR REPLACE INTO app_kv (k, v) VALUES ('dq.src.flows', '{}')", v));
        EXPECT_EQ(read("flows"), SourceLog{}) << v;
    }
    run(R"(INSERT OR REPLACE INTO app_kv (k, v) VALUES ('dq.src.flows', '{"items":3,"partial":["a"],"other":true}'))");
    EXPECT_EQ(read("flows").items, 3u);
    EXPECT_EQ(read("flows").partial, std::vector<std::string>{"a"});
}

TEST(SourceText, Cleaning) {
    EXPECT_EQ(clean_source_text("\u00a0a \t b\r\nc\u3000"), "a b c");
    std::string exact(300, 'x');
    EXPECT_EQ(clean_source_text(exact), exact);
    EXPECT_EQ(clean_source_text(exact + "y"), exact + "…");
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "é";
    EXPECT_EQ(clean_source_text(wide), wide);
}

}  // namespace
}  // namespace corvane::market
