#include "app/tray/tray.hpp"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

TEST(TrayStatus, TooltipAndLabelsFollowTheEngineStatusAndTheCompanion) {
    struct Case {
        TrayStatusInput in;
        std::string tooltip, status, halt, companion;
    };
    const Case cases[] = {
        // connected, +0.50 %, halted: three lines; the status item holds the second only
        {{true, 10000.0, 10050.0, false, true, true, "tobble"},
         "Orrelby Corvane\nMetaTrader connected \u00b7 +0.50% today\nTrading halted",
         "MetaTrader connected \u00b7 +0.50% today", "Resume trading", "Hide Tobble"},
        // no day data: nothing after the link
        {{false, std::nullopt, 10.0, false, false, false, "bear"}, "Orrelby Corvane\nMetaTrader offline",
         "MetaTrader offline", "Halt trading", "Show Tobble Bear"},
        // start equity 0: no percentage; the loss flag alone shows
        {{true, 0.0, 10.0, true, false, true, "bull"}, "Orrelby Corvane\nMetaTrader connected\nDaily loss limit hit",
         "MetaTrader connected", "Halt trading", "Hide Tobble Bull"},
        // a loss of 1.234 % and no change
        {{true, 1000.0, 987.66, false, false, true, "Bear"},
         "Orrelby Corvane\nMetaTrader connected \u00b7 -1.23% today", "MetaTrader connected \u00b7 -1.23% today",
         "Halt trading", "Hide Tobble"},
        {{true, 500.0, 500.0, true, true, true, ""}, "Orrelby Corvane\nMetaTrader connected \u00b7 +0.00% today\nTrading halted",
         "MetaTrader connected \u00b7 +0.00% today", "Resume trading", "Hide Tobble"},
    };
    for (const auto& c : cases) {
        TrayStatusText t = tray_status_text(c.in);
        EXPECT_EQ(t.tooltip, c.tooltip);
        EXPECT_EQ(t.status_label, c.status);
        EXPECT_EQ(t.halt_label, c.halt);
        EXPECT_EQ(t.companion_label, c.companion);
    }
}

}  // namespace
}  // namespace corvane::app
