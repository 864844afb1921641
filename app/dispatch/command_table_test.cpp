#include "app/dispatch/command_table.hpp"

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::dispatch {
namespace {

// The command names as the UI knows them, per subsystem: every name, then the asynchronous ones and
// the ones kept beside the dispatcher. Kept here apart from the table so a lost or misspelt name
// shows up as a difference.
struct Group {
    int subsystem;
    std::size_t count;
    const char* names;
    const char* async;
    const char* in_dispatcher;
};

const Group kGroups[] = {
    {4, 138,
        "accept_terms acknowledge_emergency acknowledge_max_loss acknowledge_unprotected add_blackout "
        "add_feed add_manual_news approve_proposal backtest_default_spread calendar_events "
        "cancel_pending_orders challenge_end challenge_next_phase challenge_overview challenge_presets "
        "challenge_start challenge_update chat_attachment_data chat_history chat_page chat_read_file "
        "check_provider check_symbols clear_anthropic_key clear_loss_halt clear_pause close_all "
        "close_position delete_feed desk_account_check desk_apply_suggested_auto_risk "
        "desk_apply_suggested_limits desk_auto_skip_symbols desk_watch_status get_account get_ai_settings "
        "get_bridge_key get_brief get_calendar_settings get_desk_settings get_news_settings get_positions "
        "get_status get_trend_settings journal_category_value_rename journal_trade_categories_set "
        "lead_busy list_blackouts list_briefs list_feeds list_news list_proposals list_reviews "
        "mobile_accept mobile_cancel_offer mobile_pair mobile_remove mobile_set mobile_set_events "
        "mobile_set_practice mobile_set_practice_reflections mobile_set_research mobile_set_shadows "
        "mobile_set_strategy_health mobile_set_trade_strategies mobile_status modify_position "
        "new_conversation notify_connect_discord notify_connect_telegram notify_disconnect "
        "notify_set_events notify_set_options notify_set_strategy_health notify_status "
        "notify_telegram_chats notify_test notify_update place_order position_check preview_order "
        "price_alert_clear_history price_alert_delete price_alert_pause price_alert_save "
        "price_alerts_list recent_commands refresh_calendar refresh_news reject_proposal remove_blackout "
        "review_position review_unresolved_command risk_book rule_baseline_candidates rule_baseline_link "
        "rule_baseline_unlink rule_baseline_uses rule_delete rule_health rule_health_alert_seen "
        "rule_health_alerts rule_health_check rule_health_drill rule_health_settings "
        "rule_health_settings_save rule_run_now rule_save rule_versions rules_list run_brief_now "
        "run_review_now search_history send_chat set_anthropic_key set_brief_settings "
        "set_calendar_settings set_desk_settings set_feed_enabled set_news_settings set_provider "
        "set_risk_limits set_trading_halted set_trend_settings spread_profile symbol_outlook terms_status "
        "track_records trade_manager_keep trade_preset_delete trade_preset_save trade_rule_pick "
        "trade_rules_overview trade_rules_set trend_portfolio_preview trend_run_now trend_status "
        "unresolved_commands ",
        "acknowledge_emergency add_feed approve_proposal cancel_pending_orders check_provider "
        "check_symbols close_all close_position desk_account_check desk_apply_suggested_auto_risk "
        "desk_apply_suggested_limits desk_auto_skip_symbols get_account get_positions mobile_accept "
        "mobile_cancel_offer mobile_pair mobile_remove modify_position notify_connect_discord "
        "notify_connect_telegram notify_telegram_chats notify_test place_order position_check "
        "preview_order price_alert_save refresh_calendar review_position risk_book rule_run_now send_chat "
        "set_anthropic_key set_calendar_settings symbol_outlook trend_portfolio_preview trend_run_now ",
        "acknowledge_max_loss journal_category_value_rename journal_trade_categories_set "
        "mobile_set_practice_reflections mobile_set_trade_strategies rule_baseline_candidates "},
    {25, 115,
        "compare_drill compare_export compare_export_trades compare_report_delete "
        "compare_report_duplicate compare_report_rename compare_report_save compare_reports compare_run "
        "compare_starters currency_strength exec_quality exec_quality_export filter_preset_delete "
        "filter_preset_rename filter_preset_save filter_presets idea_scorecard identity_conflict_resolve "
        "identity_conflict_undo identity_conflicts import_batch import_batches import_cancel "
        "import_commit import_conflict_resolve import_conflicts import_preview import_preview_rows "
        "import_undo import_undo_preview journal_categories journal_categories_reorder "
        "journal_category_archive journal_category_save journal_category_value_add "
        "journal_category_value_archive journal_category_values_reorder journal_entry_get "
        "journal_entry_save journal_export_csv journal_image_add journal_image_add_path "
        "journal_image_caption journal_image_data journal_image_remove journal_images journal_picture "
        "journal_queue journal_refresh journal_stats journal_tag_save journal_tags journal_trades "
        "journal_trades_filtered legacy_mapping_apply legacy_mapping_dismiss legacy_mapping_plan "
        "legacy_mapping_revert market_overview myfxbook_connect myfxbook_disconnect paper_book "
        "performance_export performance_stats playbook_analytics playbook_archive playbook_assign "
        "playbook_duplicate playbook_get playbook_list playbook_review_get playbook_review_save "
        "playbook_save playbook_unassign playbook_version_get proposal_scorecard "
        "proposal_scorecard_refresh reporting_account reporting_account_set retail_sentiment signal_board "
        "strategy_actions strategy_approach_options strategy_copy_inactive strategy_create_from_trade "
        "strategy_from_trade strategy_latest_preview strategy_open_positions strategy_pin_playbook "
        "strategy_pin_ref strategy_pin_rule strategy_plan_create strategy_plan_draft_save "
        "strategy_practise strategy_retest strategy_reuse strategy_save strategy_save_latest "
        "strategy_saved_archive strategy_saved_find strategy_saved_get strategy_saved_list strategy_trade "
        "strategy_trade_assign strategy_unknown_candidates strategy_unknown_orders "
        "strategy_unknown_resolve trade_filter_options trading_account_archive trading_account_kind "
        "trading_account_rename trading_account_resolve trading_accounts trading_day_categories_set ",
        "currency_strength import_commit import_preview journal_picture journal_refresh market_overview "
        "myfxbook_connect myfxbook_disconnect performance_export performance_stats "
        "proposal_scorecard_refresh retail_sentiment signal_board strategy_unknown_candidates "
        "strategy_unknown_resolve ",
        ""},
    {32, 121,
        "backtest_batch backtest_delete backtest_get backtest_package backtest_package_delete "
        "backtest_package_usage backtest_rerun backtest_run backtest_runs backtest_save backtest_share "
        "backtest_sweep backtest_trade_picture backtest_walk_forward backtest_wf_delete backtest_wf_get "
        "backtest_wf_holdout_state backtest_wf_list backtest_wf_rerun backtest_wf_reveal "
        "costs_fill_from_mt desk_auto_place lifecycle_acknowledge lifecycle_list lifecycle_set_criteria "
        "lifecycle_start lifecycle_status lifecycle_transition lifecycle_unseen portfolio_delete "
        "portfolio_delete_data portfolio_get portfolio_holdout_reveal portfolio_holdout_state "
        "portfolio_list portfolio_rerun portfolio_run portfolio_walk_forward practice_abandon "
        "practice_advance practice_complete practice_create practice_dataset_check practice_decide "
        "practice_decisions practice_delete_all practice_delete_attempt practice_delete_spec "
        "practice_delete_unreferenced_datasets practice_draft_discard practice_draft_save "
        "practice_history practice_lessons practice_look practice_open practice_pause practice_reflect "
        "practice_repeat practice_resume practice_risk_preview practice_setup_check practice_summary "
        "practice_tick replay_close replay_defaults replay_delete replay_finish replay_jump replay_open "
        "replay_sessions replay_start replay_step replay_trade shadow_delete shadow_get shadow_list "
        "shadow_start_portfolio shadow_start_rule shadow_step_now shadow_stop strategy_describe_busy "
        "strategy_describe_cancel strategy_describe_capabilities strategy_describe_explain "
        "strategy_describe_generate strategy_describe_get strategy_describe_lineages "
        "strategy_describe_revisions strategy_describe_run strategy_describe_save_edit "
        "strategy_evidence_config strategy_evidence_live strategy_evidence_open strategy_evidence_refs "
        "strategy_evidence_rule strategy_evidence_versions strategy_page_described "
        "strategy_page_desk_auto strategy_page_index strategy_page_key strategy_page_playbook "
        "strategy_page_rule strategy_page_trend trade_review_open trade_review_progress_get "
        "trade_review_progress_save trade_review_seek trading_day_add_note trading_day_ai_summary "
        "trading_day_brief trading_day_calendar trading_day_commit_plan trading_day_complete_review "
        "trading_day_confirm_lesson trading_day_facts trading_day_get trading_day_list trading_day_open "
        "trading_day_reopen_review trading_day_review trading_day_risk_context ",
        "backtest_batch backtest_rerun backtest_run backtest_sweep backtest_walk_forward "
        "backtest_wf_rerun costs_fill_from_mt portfolio_rerun portfolio_run portfolio_walk_forward "
        "practice_abandon practice_advance practice_complete practice_create practice_dataset_check "
        "practice_decide practice_decisions practice_delete_all practice_delete_attempt "
        "practice_delete_spec practice_delete_unreferenced_datasets practice_draft_discard "
        "practice_draft_save practice_history practice_look practice_open practice_pause practice_reflect "
        "practice_repeat practice_resume practice_risk_preview practice_setup_check practice_summary "
        "practice_tick replay_defaults replay_open replay_start shadow_step_now strategy_describe_explain "
        "strategy_describe_generate strategy_describe_run strategy_evidence_config strategy_evidence_live "
        "strategy_evidence_refs strategy_evidence_rule strategy_evidence_versions strategy_page_described "
        "strategy_page_desk_auto strategy_page_index strategy_page_playbook strategy_page_rule "
        "strategy_page_trend trade_review_open trading_day_ai_summary ",
        ""},
    {46, 54,
        "agents_overview analyze_symbol broker_symbols earnings_agenda earnings_badges earnings_check_now "
        "earnings_choose_source earnings_for_instrument earnings_manual_add earnings_manual_edit "
        "earnings_manual_remove earnings_note_use earnings_policy_get earnings_policy_set "
        "earnings_remove_key earnings_save_key earnings_status earnings_subscription_get "
        "earnings_subscription_set earnings_test_key list_deep_dives memory_status research_ai_analyze "
        "research_ai_cancel research_ai_latest research_ai_status research_brief research_brief_generate "
        "research_brief_schedule research_briefs research_changes research_changes_explain research_chart "
        "research_compare research_indicator_catalog research_open research_remove_key research_save_key "
        "research_search research_select research_set_brief_schedule research_set_financials_source "
        "research_set_plan research_status research_test_key research_thesis research_thesis_draft "
        "research_thesis_save research_watch_add research_watch_move research_watch_refresh "
        "research_watch_remove research_watchlist run_deep_dive ",
        "analyze_symbol broker_symbols earnings_check_now earnings_save_key earnings_test_key "
        "research_ai_analyze research_brief_generate research_changes_explain research_compare "
        "research_open research_save_key research_search research_select research_test_key "
        "research_watch_refresh ",
        ""},
    {52, 34,
        "radar_archive radar_candidate radar_candidate_link_thesis radar_candidate_link_trade "
        "radar_candidate_note radar_candidate_set_state radar_candidate_theses "
        "radar_candidate_unlink_thesis radar_candidate_unlink_trade radar_candidates radar_day_candidates "
        "radar_get radar_list radar_plan_add radar_plan_preview radar_preview radar_research_get "
        "radar_research_list radar_research_preview radar_research_readiness radar_research_save "
        "radar_research_scan_now radar_research_scans radar_research_set_monitoring radar_research_status "
        "radar_research_validate radar_revisions radar_save radar_scan_now radar_set_monitoring "
        "radar_set_notify radar_status radar_thesis_observations radar_validate ",
        "radar_preview radar_research_preview radar_research_scan_now radar_scan_now ",
        ""},
    {58, 107,
        "activation_delete activation_export activation_set activation_set_test activation_status "
        "activation_summary activation_summary_folder add_hosts_entry ai_usage announcements_cached "
        "announcements_list announcements_mark_all_read announcements_mark_read announcements_unread "
        "backtest_presets backup_create backup_find backup_inspect backup_open_folder backup_restart "
        "backup_restore_cancel backup_restore_seen backup_restore_stage backup_status clear_logs "
        "companion_actions companion_actions_clear companion_anchor companion_ask companion_chat_dock "
        "companion_forget companion_greet companion_history companion_hush companion_listen "
        "companion_listen_stop companion_login_delete companion_login_save companion_open "
        "companion_open_path companion_page companion_preview companion_reminder_cancel "
        "companion_reminders companion_show companion_skill_confirm companion_skills "
        "companion_skills_stop companion_spot_at companion_talk_close companion_talk_open "
        "companion_tour_open companion_voice_available connect_one_click data_quality_report "
        "diagnostics_report diagnostics_save feedback_preview get_app_prefs get_companion_settings "
        "health_report hide_to_tray history_delete history_download history_import history_series "
        "indicator_catalog indicator_panel install_ea list_logs memory_search onboarding_ack_risk "
        "onboarding_choose_path onboarding_dismiss onboarding_get onboarding_resume onboarding_skip_step "
        "open_log_folder pretrade_arm pretrade_check profile_photo profile_photo_remove "
        "profile_photo_upload profile_update quit_app readiness_report reset_agent save_agent "
        "send_feedback set_agent_indicators set_app_prefs set_companion_settings set_trading_account "
        "set_trading_style settings_reset_notice setup_status sponsored_current sponsored_hide "
        "support_attachment support_mark_read support_rate support_reply support_ticket support_tickets "
        "support_unread update_eas update_record ",
        "add_hosts_entry announcements_list backup_create backup_inspect backup_restore_stage companion_ask "
        "companion_listen companion_skill_confirm connect_one_click data_quality_report "
        "diagnostics_report diagnostics_save feedback_preview history_download history_import indicator_panel install_ea "
        "memory_search onboarding_ack_risk onboarding_choose_path onboarding_dismiss onboarding_get "
        "onboarding_resume onboarding_skip_step pretrade_check profile_photo profile_photo_remove "
        "profile_photo_upload profile_update readiness_report send_feedback setup_status "
        "support_attachment support_mark_read support_rate support_reply support_ticket support_tickets "
        "update_eas ",
        ""},
};

std::vector<std::string> words(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST(CommandTable, HoldsTheFullListWithEachNamesSubsystemAndKind) {
    std::set<std::string> all;
    std::map<int, std::size_t> per_subsystem;
    std::size_t async_total = 0;
    for (const auto& g : kGroups) {
        auto names = words(g.names);
        auto in_dispatcher = words(g.in_dispatcher);
        auto async = words(g.async);
        std::set<std::string> async_set(async.begin(), async.end());
        std::set<std::string> inline_set(in_dispatcher.begin(), in_dispatcher.end());
        EXPECT_EQ(names.size(), g.count) << "subsystem " << g.subsystem;
        for (const auto& n : names) {
            EXPECT_TRUE(all.insert(n).second) << n << " is listed twice";
            int i = find_command(n);
            ASSERT_GE(i, 0) << n;
            const auto& info = command_table()[static_cast<std::size_t>(i)];
            EXPECT_EQ(info.name, n);
            EXPECT_EQ(info.subsystem, g.subsystem) << n;
            CommandKind want = async_set.count(n)   ? CommandKind::Async
                               : inline_set.count(n) ? CommandKind::InDispatcher
                                                     : CommandKind::Blocking;
            EXPECT_EQ(info.kind, want) << n;
        }
        for (const auto& n : async) EXPECT_TRUE(std::count(names.begin(), names.end(), n)) << n;
        per_subsystem[g.subsystem] = names.size();
        async_total += async.size();
    }
    EXPECT_EQ(all.size(), kCommandCount);
    EXPECT_EQ(command_table().size(), kCommandCount);
    EXPECT_EQ(per_subsystem, (std::map<int, std::size_t>{{4, 138}, {25, 115}, {32, 121}, {46, 54}, {52, 34}, {58, 107}}));
    EXPECT_EQ(async_total, 164u);
    for (const auto& info : command_table()) {
        EXPECT_TRUE(all.count(std::string(info.name))) << info.name << " is in the table but not in the list";
        EXPECT_GE(info.name.size(), kShortestCommandName);
        EXPECT_LE(info.name.size(), kLongestCommandName);
    }
}

TEST(CommandTable, MatchesOnlyTheExactName) {
    EXPECT_GE(find_command("get_status"), 0);
    for (const char* near : {"Get_status", "get_status ", " get_status", "get_statuz", "get_statu", "get_status\n", "",
                             "companion_ask_more", "plugin:get_status"}) {
        EXPECT_EQ(find_command(near), -1) << near;
    }
    EXPECT_EQ(find_command(std::string_view("get_status\0", 11)), -1);
    for (std::size_t i = 0; i < command_table().size(); ++i) EXPECT_EQ(find_command(command_table()[i].name), static_cast<int>(i));
}

}  // namespace
}  // namespace corvane::dispatch
