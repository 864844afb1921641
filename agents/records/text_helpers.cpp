#include "agents/records/text_helpers.hpp"

#include <array>
#include <utility>

#include "core/text/text.hpp"

namespace corvane::records {
namespace {

// Searched in this order: the first phrase found anywhere in the note gives the label.
constexpr std::array<std::pair<std::string_view, std::string_view>, 43> kAutoNoteLabels{{
    {"no room:", "no room in the account (margin or position limits)"},
    {"risk manager holds new orders", "the risk manager was holding new orders"},
    {"checks can't run", "the open positions couldn't be read"},
    {"high-impact release is due", "a high-impact release was due"},
    {"economic calendar", "the economic calendar wasn't up to date"},
    {"expected value wasn't worked out", "its expected value wasn't worked out"},
    {"expected value couldn't be worked out", "no probability, so no expected value"},
    {"expected value is", "expected value too small"},
    {"measured filter", "the measured filter held it"},
    {"confidence is", "confidence below auto mode's minimum"},
    {"signal quality couldn't be graded", "the signal quality couldn't be graded"},
    {"signal quality is", "signal quality too low"},
    {"set auto mode to skip", "you set auto mode to skip this symbol"},
    {"above the auto cap", "risk above auto mode's per-trade cap"},
    {"measured signal backs", "no measured signal backs it"},
    {"cost cap", "spread and swap too large against the risk"},
    {"hourly swing", "the stop sits inside the nearest swing"},
    {"hourly ATR", "the stop is tighter than the hourly range"},
    {"reachable range", "the target is out of reach"},
    {"isn't set to trail", "no target and no trailing stop"},
    {"technical score", "the charts don't agree"},
    {"spread", "the spread is too wide for the stop"},
    {"target pays", "the target pays too little for the risk"},
    {"doesn't hedge", "it would hedge a trade already open"},
    {"cool-off", "a cool-off after losses was running"},
    {"slipped", "a recent fill on this symbol slipped too far"},
    {"per-currency cap can't be checked", "the risk on one currency couldn't be measured"},
    {"per-currency cap", "too much risk on one currency"},
    {"per currency", "too many trades on one currency"},
    {"open risk of your", "the open risk couldn't be measured"},
    {"open risk", "open risk above auto mode's cap"},
    {"no known outcome", "an earlier order's outcome wasn't known yet"},
    {"price this idea was made at", "the idea's price wasn't recorded"},
    {"how far price has moved", "no live quote to check the move since the idea"},
    {"price has moved", "price had moved away from the idea"},
    {"stop distance isn't known", "the stop distance wasn't known"},
    {"watchlist", "not on your watchlist"},
    {"deployment steps", "auto mode's deployment step holds its ideas"},
    {"wasn't opened by the desk", "not a trade the desk opened"},
    {"is not open", "the trade is no longer open"},
    {"(wider)", "it would widen a stop"},
    {"doesn't execute", "auto mode doesn't act on this kind of idea"},
    {"couldn't be read", "the open positions couldn't be read"},
}};

constexpr std::size_t kLabelChars = 60;

}  // namespace

std::string strategy_source_key(const StrategySource& s) {
    switch (s.kind) {
        case StrategySource::Kind::Rule: return "rule:" + text::i64_to_string(s.id);
        case StrategySource::Kind::Playbook: return "playbook:" + text::i64_to_string(s.id);
        case StrategySource::Kind::Described: return "described:" + text::i64_to_string(s.id);
        case StrategySource::Kind::Trend: return "trend";
    }
    return "trend";
}

std::string_view evidence_step_text(std::string_view key) {
    if (key == "backtest") return "no saved backtest";
    if (key == "criteria") return "no promotion criteria set (the bar it must clear, decided in advance)";
    if (key == "walk_forward") return "no walk-forward (a test on periods it wasn't tuned on)";
    if (key == "holdout") return "the final holdout hasn't been looked at";
    if (key == "shadow") return "no shadow (a run forward on new prices without trading)";
    return "something unknown";
}

std::vector<std::string> pending_evidence_steps(const std::vector<EvidenceStep>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps)
        if (!s.done) out.push_back(s.key);
    return out;
}

std::string auto_note_label(std::string_view note) {
    const std::string_view trimmed = text::trim(note);
    for (const auto& [phrase, label] : kAutoNoteLabels)
        if (trimmed.find(phrase) != std::string_view::npos) return std::string(label);
    std::string_view head = trimmed;
    if (auto cut = head.find_first_of(";("); cut != std::string_view::npos) head = head.substr(0, cut);
    head = text::trim(head);
    while (!head.empty() && (head.back() == ':' || head.back() == ',' || head.back() == '.')) head.remove_suffix(1);
    head = text::trim(head);
    if (text::char_count(head) > kLabelChars) return text::truncate_chars(head, kLabelChars) + "\u2026";
    return std::string(head);
}

AutoNoteEntry auto_note_entry(const AutoNoteIdea& idea, std::string_view note) {
    return AutoNoteEntry{idea.id,   idea.created_at,         idea.kind, std::string(text::trim(idea.symbol)),
                         idea.side, auto_note_label(note)};
}

std::optional<PracticeCheckKind> practice_check_kind(std::string_view name) {
    if (name == "documented") return PracticeCheckKind::Documented;
    if (name == "checklist_answered") return PracticeCheckKind::ChecklistAnswered;
    if (name == "valid_stop") return PracticeCheckKind::ValidStop;
    if (name == "risk_cap") return PracticeCheckKind::RiskCap;
    if (name == "several") return PracticeCheckKind::Several;
    return std::nullopt;
}

}  // namespace corvane::records
