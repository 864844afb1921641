#pragma once
// Readers and writers of the section records, shared by the files of core/settings.
#include "core/json/record_io.hpp"
#include "core/settings/risk_limits.hpp"
#include "core/settings/sections.hpp"

namespace corvane::settings {
using json_io::Kind;
using json_io::ReadFailure;
using json_io::Source;
using json_io::ValueSource;
namespace io = json_io;
}  // namespace corvane::settings

using corvane::settings::AgentsConfig;
using corvane::settings::AppPrefs;
using corvane::settings::BriefSettings;
using corvane::settings::CalendarSettings;
using corvane::settings::CompanionSettings;
using corvane::settings::DeskSettings;
using corvane::settings::IndicatorPrefs;
using corvane::settings::MobileSettings;
using corvane::settings::NewsSettings;
using corvane::settings::NotifySettings;
using corvane::settings::ProviderConfig;
using corvane::settings::RiskLimits;
using corvane::settings::TrendSettings;

CORVANE_RECORD_IO(RiskLimits)
CORVANE_RECORD_IO(ProviderConfig)
CORVANE_RECORD_IO(BriefSettings)
CORVANE_RECORD_IO(NewsSettings)
CORVANE_RECORD_IO(DeskSettings)
CORVANE_RECORD_IO(AgentsConfig)
CORVANE_RECORD_IO(AppPrefs)
CORVANE_RECORD_IO(CompanionSettings)
CORVANE_RECORD_IO(IndicatorPrefs)
CORVANE_RECORD_IO(CalendarSettings)
CORVANE_RECORD_IO(MobileSettings)
CORVANE_RECORD_IO(TrendSettings)
CORVANE_RECORD_IO(NotifySettings)
