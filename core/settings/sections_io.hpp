#pragma once
// Readers and writers of the section records, shared by the files of core/settings.
#include "core/settings/record_io.hpp"
#include "core/settings/risk_limits.hpp"

using corvane::settings::RiskLimits;
CORVANE_RECORD_IO(RiskLimits)
