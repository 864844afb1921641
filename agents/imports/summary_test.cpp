#include "agents/imports/summary.hpp"

#include <gtest/gtest.h>

namespace corvane::imports {
namespace {

TEST(ImportSummarySentence, Parts) {
    auto r = [](auto edit) {
        ImportResult x;
        x.label = "MT5 1 \u00b7 S";
        edit(x);
        return import_summary_sentence(x);
    };
    EXPECT_EQ(r([](ImportResult& x) { x.added = 3; }), "Imported into MT5 1 \u00b7 S: 3 trades added.");
    EXPECT_EQ(r([](ImportResult& x) {
                  x.added = 1;
                  x.matched = 4;
                  x.enriched = 1;
                  x.conflicts = 2;
                  x.cash_conflicts = 1;
                  x.cash_added = 2;
                  x.cash_matched = 5;  // no part of its own
                  x.skipped = 3;       // likewise
              }),
              "Imported into MT5 1 \u00b7 S: 1 trade added, 4 already there, 1 filled in, 3 conflicts to decide, 2 cash "
              "flows recorded.");
    EXPECT_EQ(r([](ImportResult& x) { x.reactivated = 2; }),
              "Imported into MT5 1 \u00b7 S: 0 trades added, 2 brought back with your journal work (an undo had "
              "withdrawn them).");
    EXPECT_EQ(r([](ImportResult& x) { x.reactivated = 1; x.legacy_confirmed = 1; x.rejected = 1; x.cash_conflicts = 1; }),
              "Imported into MT5 1 \u00b7 S: 0 trades added, 1 brought back with your journal work (an undo had "
              "withdrawn it), 1 conflict to decide, 1 earlier-history trade confirmed, 1 row not read.");
    EXPECT_EQ(r([](ImportResult& x) { x.legacy_confirmed = 2; x.cash_added = 1; x.rejected = 2; }),
              "Imported into MT5 1 \u00b7 S: 0 trades added, 2 earlier-history trades confirmed, 1 cash flow recorded, 2 "
              "rows not read.");
    EXPECT_EQ(r([](ImportResult& x) {
                  x.nothing_new = true;
                  x.matched = 5;
                  x.legacy_confirmed = 1;
                  x.cash_matched = 1;
              }),
              "Nothing new: all 6 trades and 1 cash flow in this statement were already in the journal for MT5 1 \u00b7 "
              "S.");
    EXPECT_EQ(r([](ImportResult& x) { x.nothing_new = true; x.matched = 1; }),
              "Nothing new: all 1 trade and 0 cash flows in this statement were already in the journal for MT5 1 \u00b7 "
              "S.");
}

}  // namespace
}  // namespace corvane::imports
