#pragma once
// The start-up steps, one function per step (each in its own file). sequence.cpp calls them in
// order. A step fails only where its failure must end the start-up.
#include "app/startup/context.hpp"
#include "core/result/result.hpp"

namespace corvane::app::startup {

Status step_01_folders(SetupContext& cx);
Status step_02_logging(SetupContext& cx);
Status step_02_1_gateway(SetupContext& cx);
Status step_05_settings(SetupContext& cx);
Status step_07_engine_db(SetupContext& cx);
Status step_08_risk_limits(SetupContext& cx);
Status step_09_1_engine(SetupContext& cx);
Status step_09_2_account(SetupContext& cx);
Status step_09_3_bridge(SetupContext& cx);
Status step_09_4_engine_events(SetupContext& cx);
Status step_09_5_risk_limits_alert(SetupContext& cx);
Status step_14_2_state(SetupContext& cx);
Status step_14_3_commands(SetupContext& cx);
Status step_15_ready(SetupContext& cx);
Status step_16_3_started(SetupContext& cx);
Status step_18_main_window(SetupContext& cx);

}  // namespace corvane::app::startup
