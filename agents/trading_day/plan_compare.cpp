#include "agents/trading_day/plan_compare.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::trading_day {
namespace {

// Below this a realised loss is rounding noise past the planned limit.
constexpr double kLossTolerance = 0.000000001;

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string joined(const std::set<std::string>& items) {
    return text::strings_join(std::vector<std::string>(items.begin(), items.end()), ", ");
}

std::string opened_text(std::size_t entries) {
    return entries == 0 ? std::string("No trades opened") : counted(entries, "trade", "trades") + " opened";
}

bool symbol_planned(const std::string& traded_upper, const std::vector<std::string>& planned) {
    for (const auto& p : planned)
        if (traded_upper == p || traded_upper.starts_with(p) || p.starts_with(traded_upper)) return true;
    return false;
}

int hour_of(std::int64_t ms) {
    if (!utc_in_calendar_range(ms)) return 0;
    std::int64_t in_day = ms % 86'400'000;
    if (in_day < 0) in_day += 86'400'000;
    return static_cast<int>(in_day / 3'600'000);
}

bool session_covers(const SessionPlan& s, int h) {
    if (s.from_hour < s.to_hour) return s.from_hour <= h && h < s.to_hour;
    return h >= s.from_hour || h < s.to_hour;
}

bool fully_answered(const journal::TradePlaybookLink& link) {
    const auto& a = link.adherence;
    return a.followed + a.missed + a.na > 0 && a.unreviewed == 0;
}

}  // namespace

std::vector<std::string> format_session_plans(const std::vector<SessionPlan>& sessions) {
    std::vector<std::string> out;
    for (const auto& s : sessions) {
        std::string hours = fmt::format("{:02}:00-{:02}:00", s.from_hour, s.to_hour);
        out.push_back(s.label.empty() ? std::move(hours) : fmt::format("{} ({})", s.label, hours));
    }
    return out;
}

PlanComparison compare_day_with_plan(const DayPlanVersion& plan, const DayTradeInput& day, const DayContext& ctx,
                                     const std::map<std::int64_t, PretradeCheck>& checks,
                                     const std::map<std::int64_t, JournalMark>& marks) {
    const PlanContent& content = plan.content;
    PlanComparison c;
    c.plan_id = plan.id;
    c.plan_version = static_cast<std::int32_t>(plan.version);
    const std::vector<DayOpenedEntry> entries = day_opened_entries(day, ctx);

    // 1. Symbols.
    if (!content.symbols.empty()) {
        ComparisonItem item{"symbols", "Symbols", text::strings_join(content.symbols, ", "), "", true, {}};
        std::set<std::string> traded, off;
        for (const auto& e : entries) {
            traded.insert(e.symbol);
            if (!symbol_planned(text::to_upper_unicode(e.symbol), content.symbols)) {
                off.insert(e.symbol);
                item.ids.push_back(e.key);
            }
        }
        if (entries.empty())
            item.actual = "No trades opened";
        else if (item.ids.empty())
            item.actual = fmt::format("Traded {}: all planned", joined(traded));
        else
            item.actual = fmt::format("{} on symbols not in the plan ({})", counted(item.ids.size(), "trade", "trades"),
                                      joined(off));
        item.within_plan = item.ids.empty();
        c.items.push_back(std::move(item));
    } else {
        c.not_measurable.push_back("No symbols were planned, so the symbols traded aren't compared.");
    }

    // 2. Sessions (broker time).
    if (!content.sessions.empty()) {
        ComparisonItem item{"sessions", "Sessions (broker time)",
                            text::strings_join(format_session_plans(content.sessions), ", "), "", true, {}};
        std::size_t untimed = 0, timed = 0;
        std::vector<std::string> times;
        for (const auto& e : entries) {
            if (!e.timed) {
                ++untimed;
                continue;
            }
            ++timed;
            const int h = hour_of(e.open_ms);
            if (std::none_of(content.sessions.begin(), content.sessions.end(),
                             [&](const SessionPlan& s) { return session_covers(s, h); })) {
                item.ids.push_back(e.key);
                times.push_back(utc_in_calendar_range(e.open_ms) ? format_utc(e.open_ms, "%H:%M") : "00:00");
            }
        }
        if (untimed)
            c.not_measurable.push_back(fmt::format(
                "{} without an opening time from MetaTrader: not compared with the sessions.",
                counted(untimed, "open position", "open positions")));
        if (!item.ids.empty())
            item.actual = fmt::format("{} outside the planned hours (at {})", counted(item.ids.size(), "entry", "entries"),
                                      text::strings_join(times, ", "));
        else if (timed)
            item.actual = fmt::format("{} inside the planned hours", counted(timed, "entry", "entries"));
        else
            item.actual = opened_text(entries.size());
        item.within_plan = item.ids.empty();
        c.items.push_back(std::move(item));
    } else {
        c.not_measurable.push_back("No sessions were planned, so entry times aren't compared.");
    }

    // 3. Playbooks.
    if (!content.playbooks.empty()) {
        std::vector<std::string> picked_names;
        std::set<std::int64_t> picked;
        for (const auto& p : content.playbooks) {
            picked_names.push_back(fmt::format("{} v{}", p.name, p.version));
            picked.insert(p.playbook_id);
        }
        ComparisonItem item{"playbooks", "Playbooks", text::strings_join(picked_names, ", "), "", std::nullopt, {}};
        std::size_t linked = 0, unlinked = 0;
        std::set<std::string> other_names;
        for (const auto& e : entries) {
            if (!e.closed) continue;
            auto link = day.links.find(e.key);
            if (link == day.links.end()) {
                ++unlinked;
                continue;
            }
            ++linked;
            if (!picked.contains(link->second.playbook_id)) {
                item.ids.push_back(e.key);
                other_names.insert(link->second.name);
            }
        }
        if (linked == 0) {
            item.actual = "No closed trade of the day has a playbook assigned yet";
        } else if (item.ids.empty()) {
            item.actual = fmt::format("{} reviewed against a picked playbook", counted(linked, "trade", "trades"));
            item.within_plan = true;
        } else {
            item.actual = fmt::format("{} reviewed against another playbook ({})",
                                      counted(item.ids.size(), "trade", "trades"), joined(other_names));
            item.within_plan = false;
        }
        c.items.push_back(std::move(item));
        if (unlinked)
            c.suggestions.push_back(
                fmt::format("{} of the day without a playbook assigned yet: assign one to compare it with the plan.",
                            counted(unlinked, "closed trade", "closed trades")));
    } else {
        c.not_measurable.push_back("No playbooks were picked for the day, so the playbooks used aren't compared.");
    }

    // 4. Entries still open.
    const std::size_t still_open =
        std::count_if(entries.begin(), entries.end(), [](const DayOpenedEntry& e) { return !e.closed; });
    if (still_open)
        c.not_measurable.push_back(fmt::format("{} still open: playbooks and the journal come once closed.",
                                               counted(still_open, "trade is", "trades are")));

    // 5. Pre-trade checklist.
    if (!entries.empty()) {
        std::size_t checked = 0;
        std::vector<std::int64_t> broke;
        for (const auto& e : entries) {
            auto check = checks.find(e.key);
            if (check == checks.end()) continue;
            ++checked;
            if (std::any_of(check->second.items.begin(), check->second.items.end(),
                            [](const records::CheckItem& i) { return i.state == "no" || i.state == "fail"; }))
                broke.push_back(e.key);
        }
        if (checked == 0) {
            c.not_measurable.push_back("None of the day's entries went through the app's pre-trade checklist.");
        } else {
            c.items.push_back(ComparisonItem{
                "checklist", "Pre-trade checklist", "Your checklist",
                fmt::format("{} of {} went through it; {} broke a rule", checked,
                            counted(entries.size(), "entry", "entries"),
                            broke.empty() ? std::string("none") : std::to_string(broke.size())),
                std::nullopt, std::move(broke)});
        }
    }

    // 6. Journal and playbook reviews.
    if (!day.closed.empty()) {
        std::size_t journaled = 0, answered = 0;
        std::uint64_t suggested = 0;
        std::vector<std::int64_t> missing;
        for (const auto& t : day.closed) {
            auto m = marks.find(t.id);
            if (m != marks.end() && m->second.reviewed)
                ++journaled;
            else
                missing.push_back(t.id);
            if (m != marks.end()) suggested += m->second.suggested;
            if (auto link = day.links.find(t.id); link != day.links.end() && fully_answered(link->second)) ++answered;
        }
        c.items.push_back(ComparisonItem{
            "journal", "Journal and playbook reviews", counted(day.closed.size(), "trade", "trades") + " closed",
            fmt::format("{} journaled, {} with the playbook checklist fully answered", journaled, answered), std::nullopt,
            std::move(missing)});
        if (suggested)
            c.suggestions.push_back(
                fmt::format("{} waiting for your confirmation in the journal: they aren't counted here.",
                            counted(suggested, "suggested tag is", "suggested tags are")));
    }

    // 7. Most trades.
    if (content.max_trades) {
        const std::size_t limit = *content.max_trades;
        ComparisonItem item{"max_trades", "Most trades", "At most " + counted(limit, "trade", "trades"),
                            opened_text(entries.size()), entries.size() <= limit, {}};
        for (std::size_t i = limit; i < entries.size(); ++i) item.ids.push_back(entries[i].key);
        c.items.push_back(std::move(item));
    }

    // 8. Most realised loss.
    if (content.max_loss) {
        double realised = 0;
        for (const auto& t : day.closed) realised += t.net();
        c.items.push_back(ComparisonItem{"max_loss", "Most realised loss",
                                         fmt::format("Stop at a loss of {:.2f}", *content.max_loss),
                                         fmt::format("Realised {:+.2f} (open positions not counted)", realised),
                                         realised >= -*content.max_loss - kLossTolerance, {}});
    }
    return c;
}

void write_plan_comparison(JsonWriter& w, const PlanComparison& c) {
    w.begin_object().field("plan_id", c.plan_id).field("plan_version", c.plan_version).key("items").begin_array();
    for (const auto& i : c.items) {
        w.begin_object()
            .field("key", i.key)
            .field("label", i.label)
            .field("planned", i.planned)
            .field("actual", i.actual)
            .field("within_plan", i.within_plan)
            .key("ids")
            .begin_array();
        for (auto id : i.ids) w.value(id);
        w.end_array().end_object();
    }
    w.end_array().key("not_measurable").strings(c.not_measurable).key("suggestions").strings(c.suggestions).end_object();
}

}  // namespace corvane::trading_day
