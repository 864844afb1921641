#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/price_alerts/store.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::price_alerts {
namespace {

class PriceAlertStore : public records::testing::HistoryDbTest {
protected:
    static NewAlert cross(double level, std::string symbol = "EURUSD") {
        NewAlert a;
        a.symbol = std::move(symbol);
        a.kind = "cross_above";
        a.level = level;
        return a;
    }
    Result<AlertRow> store(const NewAlert& a, std::optional<double> price = std::nullopt, std::int64_t now = 1000) {
        return store_alert(shared(), a, price, "app", now);
    }
};

TEST(PriceAlertChecks, InputBecomesAStorableAlertOrASentence) {
    auto with = [](auto edit) {
        NewAlert a;
        a.symbol = "EURUSD";
        a.kind = "touch";
        a.level = 1.1;
        edit(a);
        return a;
    };
    struct Case {
        NewAlert in;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {with([](NewAlert& a) { a.symbol = " eurusd "; }), nullptr},
        {with([](NewAlert& a) { a.symbol = " EUR/USD "; }), "'EUR/USD' is not a symbol name"},
        {with([](NewAlert& a) { a.symbol = std::string(25, 'A'); }), "'AAAAAAAAAAAAAAAAAAAAAAAAA' is not a symbol name"},
        {with([](NewAlert& a) { a.symbol = "US30.cash#&-_"; }), nullptr},
        {with([](NewAlert& a) { a.kind = "wave"; }), "Choose what the alert watches for."},
        {with([](NewAlert& a) { a.kind = "RSI_Above"; a.timeframe = "h1"; a.level = 99.5; }), nullptr},
        {with([](NewAlert& a) { a.kind = "rsi_above"; a.timeframe = "H1"; a.level = 100; }),
         "RSI goes from 0 to 100: type a value in between, like 70 or 30."},
        {with([](NewAlert& a) { a.kind = "rsi_below"; a.timeframe = "H1"; a.level = 0; }),
         "RSI goes from 0 to 100: type a value in between, like 70 or 30."},
        {with([](NewAlert& a) { a.kind = "pin_bull"; a.timeframe = "M1"; }), "Choose the timeframe the indicator reads."},
        {with([](NewAlert& a) { a.kind = "ma_cross_above"; a.timeframe = "D1"; a.period = 1; }),
         "The moving average needs a period from 2 to 200."},
        {with([](NewAlert& a) { a.kind = "ma_cross_above"; a.timeframe = "D1"; a.period = 201; }),
         "The moving average needs a period from 2 to 200."},
        {with([](NewAlert& a) { a.level = std::nullopt; }), "Type the price level."},
        {with([](NewAlert& a) { a.level = -1; }), "Type the price level."},
        {with([](NewAlert& a) { a.expires_at = 1000; }), "The expiry is in the past."},
    };
    for (const auto& c : cases) {
        auto r = check_new_alert(c.in, 1000);
        EXPECT_EQ(r ? std::string("ok") : r.error().message, c.error ? c.error : "ok") << c.in.symbol << " " << c.in.kind;
    }
    auto ma = check_new_alert(with([](NewAlert& a) { a.kind = "ma_cross_below"; a.timeframe = " h4 "; a.period = 200; a.ma_type = "SMA"; a.level = 3; }), 0);
    ASSERT_TRUE(ma);
    EXPECT_EQ(ma->ma_type, "sma");
    EXPECT_EQ(ma->timeframe, "H4");
    EXPECT_FALSE(ma->level);
    EXPECT_EQ(check_new_alert(with([](NewAlert& a) { a.kind = "ma_cross_below"; a.timeframe = "H4"; a.period = 2; a.ma_type = "wma"; }), 0)->ma_type, "ema");
    auto touch = check_new_alert(with([](NewAlert& a) { a.timeframe = "H1"; a.period = 50; a.cooldown_min = -5; a.id = "  "; }), 0);
    EXPECT_EQ(touch->timeframe, "");
    EXPECT_FALSE(touch->period || touch->id);
    EXPECT_EQ(touch->cooldown_min, 60);
    EXPECT_EQ(check_new_alert(with([](NewAlert& a) { a.cooldown_min = 20000; a.note = std::string(400, 'n'); }), 0)->cooldown_min, 10080);
    EXPECT_EQ(check_new_alert(with([](NewAlert& a) { a.note = "  " + std::string(400, 'n'); }), 0)->note.size(), 300u);
    EXPECT_EQ(new_alert_from_value(*parse_json(R"({"level":"1"})")).error().message, "invalid type: string \"1\", expected f64");
    EXPECT_EQ(new_alert_from_value(*parse_json(R"({"period":1.5})")).error().message,
              "invalid type: floating point `1.5`, expected i64");
}

TEST_F(PriceAlertStore, StoresEditsAndKeepsTheTestStateOfAnUnchangedCondition) {
    reset_alert_id_counter_for_tests();
    auto a = store(cross(1.1), 1.05, 36 * 36);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->id, "a1000");
    EXPECT_EQ(a->status, "active");
    EXPECT_EQ(a->last_price, 1.05);
    EXPECT_EQ(store(cross(1.2), 1.05, 0)->id, "a01");
    run("UPDATE price_alerts SET last_bar = 77, last_price = 1.06 WHERE id = 'a1000'");
    NewAlert note = cross(1.1);
    note.id = "a1000";
    note.note = "only the note";
    auto edited = store(note, 1.09, 2000);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->last_price, 1.06);
    EXPECT_EQ(edited->last_bar, 77);
    EXPECT_EQ(edited->created_at, 36 * 36);
    EXPECT_EQ(edited->updated_at, 2000);
    NewAlert level = cross(1.2);
    level.id = "a1000";
    auto moved = store(level, 1.09, 3000);
    EXPECT_EQ(moved->last_price, 1.09);
    EXPECT_FALSE(moved->last_bar);
    NewAlert gone = cross(1.2);
    gone.id = "nope";
    EXPECT_EQ(store(gone).error().message, "That alert no longer exists.");
    // A bar kind never takes a price.
    NewAlert bar;
    bar.symbol = "EURUSD";
    bar.kind = "inside_bar";
    bar.timeframe = "H1";
    EXPECT_FALSE(store(bar, 1.1)->last_price);
}

TEST_F(PriceAlertStore, AtMostAHundredLiveAlerts) {
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(store(cross(1 + i)));
    auto last = store(cross(500));
    ASSERT_TRUE(last);
    EXPECT_EQ(store(cross(501)).error().message, "100 alerts are already on: delete or let some finish first.");
    NewAlert edit = cross(502);
    edit.id = last->id;
    EXPECT_TRUE(store(edit));
    run("UPDATE price_alerts SET status = 'triggered' WHERE id = '" + last->id + "'");
    EXPECT_TRUE(store(cross(503)));
    EXPECT_EQ(store(edit).error().message, "100 alerts are already on: delete or let some finish first.");
}

TEST_F(PriceAlertStore, PauseResumeDeleteAndExpire) {
    auto a = store(cross(1.1), 1.05);
    ASSERT_TRUE(a);
    ASSERT_TRUE(set_alert_paused(shared(), a->id, true, 2000));
    EXPECT_EQ(set_alert_paused(shared(), a->id, true, 2000).error().message, "Only an active alert can be paused.");
    ASSERT_TRUE(set_alert_paused(shared(), a->id, false, 3000));
    EXPECT_EQ(set_alert_paused(shared(), a->id, false, 3000).error().message, "Only a paused alert can be resumed.");
    EXPECT_EQ(text("SELECT IFNULL(last_price, 'null') FROM price_alerts"), "null");
    NewAlert later = cross(1.2);
    later.expires_at = 5000;
    ASSERT_TRUE(store(later));
    EXPECT_EQ(list_active_alerts(shared(), 4999).size(), 2u);
    EXPECT_EQ(list_active_alerts(shared(), 5000).size(), 1u);
    EXPECT_EQ(expire_alerts(shared(), 5000), 1);
    EXPECT_EQ(list_alerts(shared()).back().status, "expired");
    EXPECT_TRUE(delete_alert(shared(), a->id));
    EXPECT_FALSE(delete_alert(shared(), a->id));
}

TEST_F(PriceAlertStore, AFireIsRecordedWholeOrNotAtAll) {
    NewAlert again = cross(1.1);
    again.every_time = true;
    auto rearm = store(again);
    auto once = store(cross(1.2));
    ASSERT_TRUE(rearm && once);
    EXPECT_TRUE(record_alert_fire(shared(), *rearm, "t", "b", 5000, 1.11));
    EXPECT_TRUE(record_alert_fire(shared(), *once, "t", "b", 5001, 1.21));
    EXPECT_FALSE(record_alert_fire(shared(), *once, "t", "b", 5002, 1.21));  // no longer active
    EXPECT_EQ(text("SELECT status || ':' || fired_count || ':' || last_fired_at FROM price_alerts WHERE id = '" + rearm->id + "'"),
              "active:1:5000");
    EXPECT_EQ(text("SELECT status FROM price_alerts WHERE id = '" + once->id + "'"), "triggered");
    // A failing fire insert leaves the alert active and unchanged.
    run("CREATE TRIGGER no_fire BEFORE INSERT ON price_alert_fires BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    EXPECT_FALSE(record_alert_fire(shared(), *rearm, "t", "b", 6000, 1.11));
    EXPECT_EQ(text("SELECT status || ':' || fired_count || ':' || last_fired_at FROM price_alerts WHERE id = '" + rearm->id + "'"),
              "active:1:5000");
    run("DROP TRIGGER no_fire");
    for (int i = 0; i < 501; ++i) ASSERT_TRUE(record_alert_fire(shared(), *rearm, "t", "b", 10000 + i, 1.11));
    EXPECT_EQ(num("SELECT COUNT(*) FROM price_alert_fires"), 500);
    EXPECT_EQ(num("SELECT MIN(at) FROM price_alert_fires"), 10001);
    auto fires = list_alert_fires(shared(), 200);
    ASSERT_EQ(fires.size(), 200u);
    EXPECT_EQ(fires.front().at, 10500);
    EXPECT_EQ(alert_fire_json(fires.front()).substr(0, 10), "{\"id\":503,");
    clear_alert_fires(shared());
    EXPECT_EQ(num("SELECT COUNT(*) FROM price_alert_fires"), 0);
}

TEST_F(PriceAlertStore, SqlExecuteTextBindsExactlyOneValue) {
    ASSERT_TRUE(store(cross(1.1, "GBPUSD")));
    auto g = shared().lock();
    EXPECT_EQ(sql_execute_text(g.db(), "DELETE FROM price_alerts WHERE symbol = ?1 AND kind = ?2", "GBPUSD").error().message,
              "Wrong number of parameters passed to query. Got 1, needed 2");
    EXPECT_EQ(*sql_execute_text(g.db(), "DELETE FROM price_alerts WHERE symbol = ?1", "GBPUSD"), 1);
}

TEST_F(PriceAlertStore, AlertViewKeepsItsKeyOrder) {
    NewAlert a = cross(1.085);
    a.note = "<b>not markup</b>";
    auto row = store(a, 1.08, 1700000000000);
    ASSERT_TRUE(row);
    EXPECT_EQ(alert_view_json(*row),
              fmt::format(R"({{"id":"{}","created_at":1700000000000,"updated_at":1700000000000,"symbol":"EURUSD","kind":"cross_above","level":1.085,"timeframe":"","ma_type":"","period":null,"note":"<b>not markup</b>","every_time":false,"cooldown_min":60,"expires_at":null,"status":"active","source":"app","last_price":1.08,"last_bar":null,"last_fired_at":null,"fired_count":0,"condition":"crosses above 1.085"}})",
                          row->id));
}

}  // namespace
}  // namespace corvane::price_alerts
