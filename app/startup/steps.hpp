#pragma once
// The start-up steps, one function per step (each in its own file). sequence.cpp calls them in
// order. A step fails only where its failure must end the start-up.
#include "app/startup/context.hpp"
#include "core/result/result.hpp"

namespace corvane::app::startup {

// Every step of the sequence, in order; a step whose subsystem is not built yet is declared but
// not defined (and not listed in sequence.cpp).
Status step_01_folders(SetupContext& cx);
Status step_02_logging(SetupContext& cx);
Status step_03_crash_folder(SetupContext& cx);
Status step_04_markers(SetupContext& cx);
Status step_05_settings(SetupContext& cx);
Status step_06_indicators(SetupContext& cx);
Status step_07_engine_db(SetupContext& cx);
Status step_08_risk_limits(SetupContext& cx);
Status step_09_1_engine(SetupContext& cx);
Status step_09_2_engine_account(SetupContext& cx);
Status step_09_3_risk_monitor(SetupContext& cx);
Status step_09_3_bridge(SetupContext& cx);
Status step_09_4_engine_events(SetupContext& cx);
Status step_09_5_risk_limits_alert(SetupContext& cx);
Status step_10_app_version(SetupContext& cx);
Status step_11_records(SetupContext& cx);
Status step_12_feeds(SetupContext& cx);
Status step_13_1_restore_challenge(SetupContext& cx);
Status step_13_2_interrupted_runs(SetupContext& cx);
Status step_13_3_unknown_intents(SetupContext& cx);
Status step_13_4_settings_reset(SetupContext& cx);
Status step_13_5_active_account(SetupContext& cx);
Status step_14_1_models(SetupContext& cx);
Status step_14_2_state(SetupContext& cx);
Status step_14_3_commands(SetupContext& cx);
Status step_14_4_gateway(SetupContext& cx);
Status step_15_ready(SetupContext& cx);
Status step_16_1_memory_task(SetupContext& cx);
Status step_16_2_app_log_writer(SetupContext& cx);
Status step_16_3_started(SetupContext& cx);
Status step_17_tray(SetupContext& cx);
Status step_18_main_window(SetupContext& cx);
Status step_19_1_tray_task(SetupContext& cx);
Status step_19_2_forwarders(SetupContext& cx);
Status step_19_3_companion_window(SetupContext& cx);
Status step_19_4_show_companion(SetupContext& cx);
Status step_20_tasks(SetupContext& cx);
Status step_20_usage_recorder(SetupContext& cx);
Status step_21_crash_check(SetupContext& cx);

}  // namespace corvane::app::startup
