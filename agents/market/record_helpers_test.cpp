#include "agents/market/record_helpers.hpp"

#include <gtest/gtest.h>

namespace corvane::market {
namespace {

TEST(RecordHelpers, SmallRules) {
    EXPECT_EQ(ext_kind_for_platform("MT5"), "mt5_close");
    EXPECT_EQ(ext_kind_for_platform("mt5"), "mt5_close");
    EXPECT_EQ(ext_kind_for_platform("MT4"), "mt4_ticket");
    EXPECT_EQ(ext_kind_for_platform("MT5 "), "mt4_ticket");
    EXPECT_EQ(ext_kind_for_platform(""), "mt4_ticket");
    EXPECT_EQ(research_source_from_name("  SEC_EDGAR "), ResearchSource::SecEdgar);
    EXPECT_EQ(research_source_from_name("TIINGO"), ResearchSource::Tiingo);
    EXPECT_FALSE(research_source_from_name("sec edgar"));
    EXPECT_EQ(receipt_error_text(ReceiptIdReused{}), "This request id was already used for something else.");
    EXPECT_EQ(receipt_error_text(ReceiptAfterQuery{}),
              "This request arrived after your phone asked about it. Nothing was changed.");
    EXPECT_EQ(receipt_error_text(std::string("the plan is closed")), "the plan is closed");
    std::map<std::string, std::string> steps = {{"connect", "skipped"}, {"risk", "Skipped"}, {"ai", "skipped "}};
    EXPECT_TRUE(step_is_skipped(steps, "connect"));
    EXPECT_FALSE(step_is_skipped(steps, "risk"));
    EXPECT_FALSE(step_is_skipped(steps, "ai"));
    EXPECT_FALSE(step_is_skipped({}, "connect"));
}

TEST(RecordHelpers, ModelsHolderStartsEmpty) {
    auto store = models_store("/data");
    EXPECT_EQ(store->models_dir(), std::filesystem::path("/data/models"));
    EXPECT_FALSE(store->status().loaded);
    store->set_busy(true);
    store->set_failed("no model files");
    EXPECT_FALSE(store->status().busy);
    EXPECT_EQ(store->status().last_error, "no model files");
    store->set_model(std::make_shared<int>(1));
    EXPECT_TRUE(store->status().loaded);
    EXPECT_FALSE(store->status().last_error);
}

}  // namespace
}  // namespace corvane::market
