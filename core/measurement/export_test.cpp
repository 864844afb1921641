#include "core/measurement/export.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::measurement {
namespace {

Export sample() {
    Export e;
    e.exported_ms = 1781000000000;
    e.install = Install{"inst-1", false, "0.5.76", -300, {Period{1780000000000, std::nullopt}}};
    e.events.push_back(ExportEvent{1, "onboarding_path_selected", Json::parse(R"({"path": "A", "b": 1.0, "a": 2})"),
                                   1780000001000, "0.5.76", true});
    InstallRow row;
    row.id = "inst-1";
    row.group = "main";
    for (const auto& p : onboarding_paths()) {
        InstallPath ip;
        ip.path = p.letter;
        row.per_path.push_back(ip);
    }
    e.summary.installs_total = 1;
    e.summary.as_of_ms = e.exported_ms;
    e.summary.installs.push_back(row);
    e.summary.main.installs = 1;
    PathFunnel funnel;
    funnel.path = "A";
    funnel.outcome_event = "first_plan_saved";
    e.summary.main.paths.push_back(funnel);
    e.summary.main.paths[0].repeat_use.median_days = 1.5;
    return e;
}

TEST(MeasurementExport, PrettyTextInMemberOrder) {
    std::string text = measurement_export_text(sample());
    EXPECT_EQ(text.substr(0, 103),
              "{\n  \"format\": \"corvane-pilot-measurement\",\n  \"schema_v\": 1,\n  \"exported_ms\": 1781000000000,\n  \"install\"");
    EXPECT_NE(text.find("\"utc_offset_min\": -300"), std::string::npos);
    EXPECT_NE(text.find("\"end_ms\": null"), std::string::npos);
    // Stored properties are written in byte order of their names, floats with ".0".
    EXPECT_NE(text.find("\"props\": {\n        \"a\": 2,\n        \"b\": 1.0,\n        \"path\": \"A\"\n      }"),
              std::string::npos);
    EXPECT_NE(text.find("\"median_days\": 1.5"), std::string::npos);
    EXPECT_NE(text.find("\"elapsed_ms\": null,\n            \"drop_off\": null"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
    EXPECT_LT(text.find("\"events\""), text.find("\"summary\""));

    std::string compact = summary_text(sample().summary);
    EXPECT_EQ(compact.rfind(R"({"schema_v":1,"as_of_ms":1781000000000,"installs_total":1,"test_excluded":0,"demo_only":0,"main":{"installs":1,)", 0), 0u);
    EXPECT_NE(compact.find(R"("unit":"installation"})"), std::string::npos);
}

TEST(MeasurementExport, ReadBackAndRefusals) {
    auto any_event = [](std::string_view, const Json&) -> Status { return {}; };
    Export e = sample();
    auto back = read_measurement_export(measurement_export_text(e), any_event);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, e);

    auto with = [&](auto change) {
        Json doc = Json::parse(measurement_export_text(sample()));
        change(doc);
        auto r = read_measurement_export(to_json(doc), any_event);
        return r ? std::string() : r.error().message;
    };
    EXPECT_EQ(with([](Json& d) { d["format"] = "something-else"; }), "not a pilot measurement export");
    EXPECT_EQ(with([](Json& d) { d["schema_v"] = 2; }), "made with measurement format 2, this app reads 1");
    EXPECT_EQ(with([](Json& d) { d["install"]["id"] = "  "; }), "it has no installation id");
    EXPECT_EQ(with([](Json& d) { d["events"].push_back(d["events"][0]); }), "two events have the same sequence number");
    EXPECT_EQ(with([](Json& d) { d.erase("summary"); }), "not a pilot measurement export");
    auto refuse = [](std::string_view name, const Json&) -> Status { return fail(fmt::format("unknown event \"{}\"", name)); };
    auto r = read_measurement_export(measurement_export_text(sample()), refuse);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "unknown event \"onboarding_path_selected\"");
    EXPECT_EQ(read_measurement_export("[]", any_event).error().message, "not a pilot measurement export");
}

}  // namespace
}  // namespace corvane::measurement
