// corvane-dev day: the trading day's pure pieces, JSON in and out.
//   day context DAY [--offset S] [--now MS]   the day's frame (DAY "" = the broker's today)
//   day check DAY [--offset S] [--now MS]     whether the day may receive a plan
//   day plan [FILE]                           a plan's JSON read and written back as stored
//   day positions DAY [FILE]                  the window's open positions placed against the day
// Over a data folder's history.db (opened, and upgraded when older, as corvane opens it), reading only:
//   day candidate DIR ID                      one Setup Radar candidate row
//   day marks DIR ID...                       journal marks of closed trades
//   day checks DIR TICKET [--account N]       the pre-trade check of a ticket
//   day moods DIR SINCE_MS                    mood check-ins since a time
//   day day DIR DAY [--login L]               the stored day of the working account, or null
//   day review-context DIR DAY [--login L] [POSITIONS_FILE]   the day review context
//   day journal-trades DIR --ids ID,ID...     closed trades with their journal state, in the order given
//   day compare DIR DAY [--login L] [POSITIONS_FILE]          the day against its latest plan, or null
//   day summary-request DIR --day D [--login L]               the AI day summary request as it would be sent
//   day plan-version DIR DAY [--login L]      the latest plan version number, or null
//   day earlier-lesson DIR DAY [--login L]    the most recent confirmed lesson before the day, or null
// Pure, JSON in:
//   day journal-stats [FILE]                  {"since_ms","trades":[...],"marks":{"ID":{...}},"mixed_currency"}
//   day trend-guard [FILE]                    {"symbol","timeframe","now_ms","offset_s","closes":[...],"events":[...]}:
//                                             the waiting sentence, or null
// Writing, under the data folder's single-instance claim (refused while corvane runs on it):
//   day commit DIR DAY [--login L] [PLAN_FILE]                the trader's plan commit
// --now defaults to the computer's clock; a refusal prints its sentence (status 1).
#include <charconv>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "agents/journal/journal_trades.hpp"
#include "agents/journal/stats.hpp"
#include "agents/records_db/open.hpp"
#include "agents/trading_day/day_facts.hpp"
#include "agents/trading_day/day_queries.hpp"
#include "agents/trading_day/day_summary.hpp"
#include "agents/trend/entry_guard.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/day_reads.hpp"
#include "agents/trading_day/day_view.hpp"
#include "agents/trading_day/radar_candidate.hpp"
#include "agents/day_labels/timing_labels.hpp"
#include "agents/trade_filter/day_set.hpp"
#include "agents/trading_day/plan_commit.hpp"
#include "agents/trading_day/review_context.hpp"
#include "app/trading_day/trading_day_commands.hpp"
#include "platform/shell/single_instance.hpp"
#include "agents/trading_day/plan_content.hpp"
#include "agents/trading_day/positions.hpp"
#include "core/json/json.hpp"
#include "core/time/clock.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

constexpr std::string_view kContextUsage = "context DAY [--offset S] [--now MS]";
constexpr std::string_view kCheckUsage = "check DAY [--offset S] [--now MS]";
constexpr std::string_view kPlanUsage = "plan [FILE]";
constexpr std::string_view kPositionsUsage = "positions DAY [FILE]";
constexpr std::string_view kCandidateUsage = "candidate DIR ID";
constexpr std::string_view kMarksUsage = "marks DIR ID...";
constexpr std::string_view kChecksUsage = "checks DIR TICKET [--account N]";
constexpr std::string_view kMoodsUsage = "moods DIR SINCE_MS";
constexpr std::string_view kDayUsage = "day DIR DAY [--login L]";
constexpr std::string_view kReviewUsage = "review-context DIR DAY [--login L] [POSITIONS_FILE]";
constexpr std::string_view kCommitUsage = "commit DIR DAY [--login L] [PLAN_FILE]";
constexpr std::string_view kJournalTradesUsage = "journal-trades DIR --ids ID,ID...";
constexpr std::string_view kCompareUsage = "compare DIR DAY [--login L] [POSITIONS_FILE]";
constexpr std::string_view kSummaryUsage = "summary-request DIR --day D [--login L]";
constexpr std::string_view kPlanVersionUsage = "plan-version DIR DAY [--login L]";
constexpr std::string_view kEarlierLessonUsage = "earlier-lesson DIR DAY [--login L]";
constexpr std::string_view kJournalStatsUsage = "journal-stats [FILE]";
constexpr std::string_view kTrendGuardUsage = "trend-guard [FILE]";

// DIR DAY [--login L] [FILE]
struct FolderDay {
    std::string dir, day, login, file = "-";
    bool has_file = false;
};
std::optional<FolderDay> folder_day_args(Args args) {
    if (args.size() < 2) return std::nullopt;
    FolderDay f{args[0], args[1], "", "-", false};
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--login" && i + 1 < args.size()) {
            f.login = args[++i];
        } else if (!f.has_file) {
            f.file = args[i];
            f.has_file = true;
        } else {
            return std::nullopt;
        }
    }
    return f;
}

Result<std::vector<trading_day::PositionFields>> positions_of(const std::string& text) {
    std::vector<trading_day::PositionFields> list;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return list;
    CORVANE_TRY(doc, parse_json_strict(text));
    const std::string refusal = "positions are a list of objects of texts";
    if (!doc->is_array()) return fail(refusal);
    for (const auto& p : *doc) {
        if (!p.is_object()) return fail(refusal);
        trading_day::PositionFields fields;
        for (const auto& [k, v] : p.items()) {
            if (!v.is_string()) return fail(refusal);
            fields[k] = v.get<std::string>();
        }
        list.push_back(std::move(fields));
    }
    return list;
}

Result<std::unique_ptr<records::SharedDb>> open_folder(const std::string& dir) {
    CORVANE_TRY(db, records::open_history_db(std::filesystem::path(dir) / "history.db"));
    return std::make_unique<records::SharedDb>(std::move(*db));
}

std::optional<std::int64_t> integer(const std::string& s) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

struct Frame {
    std::string day;
    std::optional<std::int64_t> offset;
    std::int64_t now = 0;
};

std::optional<Frame> frame_args(Args args) {
    if (args.empty()) return std::nullopt;
    Frame f{args[0], std::nullopt, corvane::now_ms()};
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return std::nullopt;
        auto v = integer(args[i + 1]);
        if (!v) return std::nullopt;
        if (args[i] == "--offset")
            f.offset = *v;
        else if (args[i] == "--now")
            f.now = *v;
        else
            return std::nullopt;
        ++i;
    }
    return f;
}

Result<trading_day::DayContext> context_of(const Frame& f) {
    CORVANE_TRY(day, trading_day::resolve_day_text(f.day, f.offset, f.now));
    return trading_day::broker_clock_notes(*day, f.offset, f.now);
}

int context(Dev& dev, Args args) {
    auto f = frame_args(args);
    if (!f) return usage(dev, "day", Command{"context", kContextUsage, nullptr});
    auto ctx = context_of(*f);
    if (!ctx) return refuse(dev, ctx.error().message);
    dev.out << trading_day::day_context_json(*ctx) << '\n';
    return kOk;
}

int check(Dev& dev, Args args) {
    auto f = frame_args(args);
    if (!f) return usage(dev, "day", Command{"check", kCheckUsage, nullptr});
    auto ctx = context_of(*f);
    if (!ctx) return refuse(dev, ctx.error().message);
    if (auto ok = trading_day::check_plan_day(*ctx); !ok) return refuse(dev, ok.error().message);
    dev.out << "{\"day\":" << json_quote(ctx->day) << ",\"ok\":true}\n";
    return kOk;
}

int plan(Dev& dev, Args args) {
    if (args.size() > 1) return usage(dev, "day", Command{"plan", kPlanUsage, nullptr});
    auto text = read_input(dev, args.empty() ? "-" : args[0]);
    if (!text) return refuse(dev, text.error().message);
    auto p = trading_day::plan_content_from_json(*text);
    if (!p) return refuse(dev, p.error().message);
    dev.out << trading_day::plan_content_to_json(*p) << '\n';
    return kOk;
}

int positions(Dev& dev, Args args) {
    if (args.empty() || args.size() > 2) return usage(dev, "day", Command{"positions", kPositionsUsage, nullptr});
    auto ctx = context_of(Frame{args[0], std::nullopt, corvane::now_ms()});
    if (!ctx) return refuse(dev, ctx.error().message);
    auto text = read_input(dev, args.size() == 2 ? args[1] : "-");
    if (!text) return refuse(dev, text.error().message);
    auto doc = parse_json_strict(*text);
    if (!doc) return refuse(dev, doc.error().message);
    if (!doc->is_array()) return refuse(dev, "positions are a list of objects of texts");
    std::vector<trading_day::PositionFields> list;
    for (const auto& p : *doc) {
        if (!p.is_object()) return refuse(dev, "positions are a list of objects of texts");
        trading_day::PositionFields fields;
        for (const auto& [k, v] : p.items()) {
            if (!v.is_string()) return refuse(dev, "positions are a list of objects of texts");
            fields[k] = v.get<std::string>();
        }
        list.push_back(std::move(fields));
    }
    JsonWriter w;
    w.begin_array();
    for (const auto& r : trading_day::parse_position_rows(list, *ctx))
        w.begin_object()
            .field("ticket", r.ticket)
            .field("symbol", r.symbol)
            .field("side", r.side)
            .field("lots", r.lots)
            .field("time_ms", r.time_ms)
            .field("net", r.net)
            .field("in_day", r.in_day)
            .field("before_day", r.before_day)
            .end_object();
    w.end_array();
    dev.out << w.str() << '\n';
    return kOk;
}

int candidate(Dev& dev, Args args) {
    std::optional<std::int64_t> id;
    if (args.size() != 2 || !(id = integer(args[1]))) return usage(dev, "day", Command{"candidate", kCandidateUsage, nullptr});
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    auto g = (*db)->lock();
    auto c = trading_day::get_radar_candidate(g.db(), *id);
    if (!c) return refuse(dev, c.error().message);
    if (!*c) {
        dev.out << "null\n";
        return kOk;
    }
    const auto& r = **c;
    JsonWriter w;
    w.begin_object()
        .field("id", r.id)
        .field("event_key", r.event_key)
        .field("revision_id", r.revision_id)
        .field("revision", r.revision)
        .field("setup_name", r.setup_name)
        .field("source", r.source)
        .field("symbol", r.symbol)
        .field("timeframe", r.timeframe)
        .field("state", r.state)
        .field("still_matching", r.still_matching)
        .field("evidence", r.evidence.has_value())
        .field("playbook", r.playbook.has_value())
        .field("ref", r.ref)
        .key("capabilities")
        .strings(r.capabilities)
        .end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int marks(Dev& dev, Args args) {
    if (args.size() < 2) return usage(dev, "day", Command{"marks", kMarksUsage, nullptr});
    std::vector<std::int64_t> ids;
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto id = integer(args[i]);
        if (!id) return usage(dev, "day", Command{"marks", kMarksUsage, nullptr});
        ids.push_back(*id);
    }
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    JsonWriter w;
    w.begin_object();
    for (const auto& [id, m] : trading_day::load_journal_marks(**db, ids)) {
        w.key(std::to_string(id))
            .begin_object()
            .field("reviewed", m.reviewed)
            .field("pending_reason", m.pending_reason)
            .field("plan_score", m.plan_score ? std::optional<unsigned>(*m.plan_score) : std::nullopt)
            .field("mood", m.mood)
            .field("mfe_r", m.mfe_r)
            .field("setup", m.setup)
            .key("mistakes")
            .strings(m.mistakes)
            .field("suggested", m.suggested)
            .end_object();
    }
    w.end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int checks(Dev& dev, Args args) {
    std::optional<std::int64_t> ticket, account;
    if (args.size() != 2 && args.size() != 4) return usage(dev, "day", Command{"checks", kChecksUsage, nullptr});
    ticket = integer(args[1]);
    if (args.size() == 4) {
        if (args[2] != "--account" || !(account = integer(args[3]))) ticket.reset();
    }
    if (!ticket) return usage(dev, "day", Command{"checks", kChecksUsage, nullptr});
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    auto c = trading_day::pretrade_check_for_ticket(**db, account, *ticket);
    if (!c) {
        dev.out << "null\n";
        return kOk;
    }
    JsonWriter w;
    trading_day::write_pretrade_check(w, *c);
    dev.out << w.str() << '\n';
    return kOk;
}

int moods(Dev& dev, Args args) {
    std::optional<std::int64_t> since;
    if (args.size() != 2 || !(since = integer(args[1]))) return usage(dev, "day", Command{"moods", kMoodsUsage, nullptr});
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    JsonWriter w;
    w.begin_array();
    for (const auto& m : trading_day::list_moods_since(**db, *since)) trading_day::write_mood_check_in(w, m);
    w.end_array();
    dev.out << w.str() << '\n';
    return kOk;
}

int day_view(Dev& dev, Args args) {
    std::string login;
    if (args.size() != 2 && args.size() != 4) return usage(dev, "day", Command{"day", kDayUsage, nullptr});
    if (args.size() == 4) {
        if (args[2] != "--login") return usage(dev, "day", Command{"day", kDayUsage, nullptr});
        login = args[3];
    }
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    auto resolved = trading_day_app::resolve_trading_day(**db, login, args[1], corvane::now_ms());
    if (!resolved) return refuse(dev, resolved.error().message);
    auto id = trading_day::find_trading_day_id(**db, resolved->key, resolved->context.day);
    if (!id) {
        dev.out << "null\n";
        return kOk;
    }
    auto view = trading_day::load_trading_day(**db, *id, resolved->context);
    if (!view) return refuse(dev, view.error().message);
    dev.out << trading_day::trading_day_view_json(*view) << '\n';
    return kOk;
}

int review_context(Dev& dev, Args args) {
    auto f = folder_day_args(args);
    if (!f) return usage(dev, "day", Command{"review-context", kReviewUsage, nullptr});
    auto db = open_folder(f->dir);
    if (!db) return refuse(dev, db.error().message);
    auto resolved = trading_day_app::resolve_trading_day(**db, f->login, f->day, corvane::now_ms());
    if (!resolved) return refuse(dev, resolved.error().message);
    std::string text;
    if (f->has_file) {
        auto in = read_input(dev, f->file);
        if (!in) return refuse(dev, in.error().message);
        text = std::move(*in);
    }
    auto list = positions_of(text);
    if (!list) return refuse(dev, list.error().message);
    const auto& ctx = resolved->context;
    auto trades = trade_filter::trades_for_filter(**db, resolved->key.account_id, resolved->key.legacy_login,
                                                  trading_day::TradingDayRecord{ctx.day, ctx.offset_s, ctx.end_ms});
    if (!trades) return refuse(dev, trades.error().message);
    trading_day::DayTradeInput set{std::move(trades->closed), std::move(trades->carried),
                                   trading_day::parse_position_rows(*list, ctx), std::move(trades->reviews)};
    const auto c = trading_day::day_review_context(**db, ctx, set);
    JsonWriter w;
    w.begin_object().field("fingerprint", c.fingerprint).key("snapshot");
    trading_day::write_review_snapshot(w, c.snapshot);
    w.key("moods").begin_array();
    for (const auto& m : c.moods) trading_day::write_mood_check_in(w, m);
    w.end_array().key("checks").begin_array();
    for (const auto& [key, check] : c.checks)
        w.begin_object().field("key", key).field("id", check.id).field("ticket", check.ticket).end_object();
    w.end_array().end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int commit(Dev& dev, Args args) {
    auto f = folder_day_args(args);
    if (!f) return usage(dev, "day", Command{"commit", kCommitUsage, nullptr});
    const std::filesystem::path dir(f->dir);
    auto claim = shell::claim_instance(dir, shell::instance_runtime_dir(dir), [] {}, std::chrono::seconds(2));
    if (!claim) return refuse(dev, claim.error().message);
    if (!claim->guard) return refuse(dev, "corvane is running on this data folder: close it first");
    auto db = open_folder(f->dir);
    if (!db) return refuse(dev, db.error().message);
    auto text = read_input(dev, f->file);
    if (!text) return refuse(dev, text.error().message);
    auto input = trading_day::plan_input_from_json(*text);
    if (!input) return refuse(dev, input.error().message);
    const std::int64_t now = corvane::now_ms();
    auto resolved = trading_day_app::resolve_trading_day(**db, f->login, f->day, now);
    if (!resolved) return refuse(dev, resolved.error().message);
    const auto& ctx = resolved->context;
    auto trades = trade_filter::trades_for_filter(**db, resolved->key.account_id, resolved->key.legacy_login,
                                                  trading_day::TradingDayRecord{ctx.day, ctx.offset_s, ctx.end_ms});
    if (!trades) return refuse(dev, trades.error().message);
    day_labels::DayTrading trading;
    for (const auto& t : trades->closed) trading.closed_on_day_open_ms.push_back(t.open_ms);
    for (const auto& t : trades->carried) trading.opened_on_day_open_ms.push_back(t.open_ms);
    const auto labels = day_labels::plan_timing_labels(trading, {ctx.start_ms, ctx.end_ms, ctx.offset_s}, now);
    auto g = (*db)->lock();
    auto outcome = trading_day::commit_day_plan_plain(g.db(), resolved->key, ctx, *input, labels.after_trading,
                                                      labels.after_day_end, now);
    if (!outcome) return refuse(dev, outcome.error().message);
    dev.out << trading_day::plan_commit_outcome_json(*outcome) << '\n';
    return kOk;
}

// The facts of a folder's day, with the open positions of a file when one is named.
struct FolderFacts {
    std::unique_ptr<records::SharedDb> db;
    trading_day_app::ResolvedDay resolved;
    trading_day::DayFacts facts;
};
Result<FolderFacts> folder_facts(Dev& dev, const FolderDay& f) {
    FolderFacts out;
    CORVANE_TRY(db, open_folder(f.dir));
    out.db = std::move(*db);
    const std::int64_t now = corvane::now_ms();
    CORVANE_TRY(resolved, trading_day_app::resolve_trading_day(*out.db, f.login, f.day, now));
    out.resolved = std::move(*resolved);
    std::string text;
    if (f.has_file) {
        CORVANE_TRY(in, read_input(dev, f.file));
        text = std::move(*in);
    }
    CORVANE_TRY(list, positions_of(text));
    CORVANE_TRY(facts, trading_day::build_day_facts(*out.db, out.resolved.key, out.resolved.context,
                                                    trading_day::parse_position_rows(*list, out.resolved.context), now));
    out.facts = std::move(*facts);
    return out;
}

int compare(Dev& dev, Args args) {
    auto f = folder_day_args(args);
    if (!f) return usage(dev, "day", Command{"compare", kCompareUsage, nullptr});
    auto facts = folder_facts(dev, *f);
    if (!facts) return refuse(dev, facts.error().message);
    JsonWriter w;
    if (facts->facts.comparison)
        trading_day::write_plan_comparison(w, *facts->facts.comparison);
    else
        w.null();
    dev.out << w.str() << '\n';
    return kOk;
}

int summary_request(Dev& dev, Args args) {
    if (args.size() < 3 || args[1] != "--day") return usage(dev, "day", Command{"summary-request", kSummaryUsage, nullptr});
    std::vector<std::string> rest{args[0], args[2]};
    rest.insert(rest.end(), args.begin() + 3, args.end());
    auto f = folder_day_args(rest);
    if (!f || f->has_file) return usage(dev, "day", Command{"summary-request", kSummaryUsage, nullptr});
    auto facts = folder_facts(dev, *f);
    if (!facts) return refuse(dev, facts.error().message);
    trading_day::TradingDayRow row;
    if (auto id = trading_day::find_trading_day_id(*facts->db, facts->resolved.key, facts->resolved.context.day)) {
        auto loaded = trading_day::load_trading_day_row(*facts->db, *id, facts->resolved.context);
        if (!loaded) return refuse(dev, loaded.error().message);
        row = std::move(*loaded);
    }
    const auto r = trading_day::day_summary_prompt(facts->facts, row);
    JsonWriter w;
    w.begin_object()
        .field("system", r.system)
        .field("user", r.prompt)
        .field("schema", *r.schema)
        .field("task", r.task)
        .field("timeout_s", static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(r.timeout).count()))
        .field("max_tokens", r.max_tokens)
        .end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int plan_version(Dev& dev, Args args) {
    auto f = folder_day_args(args);
    if (!f || f->has_file) return usage(dev, "day", Command{"plan-version", kPlanVersionUsage, nullptr});
    auto db = open_folder(f->dir);
    if (!db) return refuse(dev, db.error().message);
    const auto key = trading_day::current_trading_account(**db, f->login);
    auto g = (*db)->lock();
    auto v = trading_day::latest_plan_version_number(g.db(), key, f->day);
    if (!v) return refuse(dev, v.error().message);
    dev.out << (*v ? std::to_string(**v) : std::string("null")) << '\n';
    return kOk;
}

int earlier_lesson(Dev& dev, Args args) {
    auto f = folder_day_args(args);
    if (!f || f->has_file) return usage(dev, "day", Command{"earlier-lesson", kEarlierLessonUsage, nullptr});
    auto db = open_folder(f->dir);
    if (!db) return refuse(dev, db.error().message);
    const auto key = trading_day::current_trading_account(**db, f->login);
    auto lesson = trading_day::earlier_lesson(**db, key, f->day);
    if (!lesson) {
        dev.out << "null\n";
        return kOk;
    }
    JsonWriter w;
    w.begin_object().field("day", lesson->first).field("lesson", lesson->second).end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int journal_trades(Dev& dev, Args args) {
    if (args.size() != 3 || args[1] != "--ids") return usage(dev, "day", Command{"journal-trades", kJournalTradesUsage, nullptr});
    std::vector<std::int64_t> ids;
    for (std::string_view rest = args[2]; !rest.empty();) {
        const auto comma = rest.find(',');
        auto id = integer(std::string(rest.substr(0, comma)));
        if (!id) return usage(dev, "day", Command{"journal-trades", kJournalTradesUsage, nullptr});
        ids.push_back(*id);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    Result<std::vector<performance::TradeRow>> found = [&] {
        auto g = (*db)->lock();
        return performance::trade_rows_by_ids(g.db(), ids);
    }();
    if (!found) return refuse(dev, found.error().message);
    std::vector<performance::TradeRow> rows;
    for (auto id : ids)
        for (const auto& r : *found)
            if (r.id == id) rows.push_back(r);
    JsonWriter w;
    journal::write_trade_rows(w, journal::load_journal_trades(**db, std::move(rows)));
    dev.out << w.str() << '\n';
    return kOk;
}

// Members of a JSON object read by name, for the pure commands' inputs.
struct Reader {
    const Json& v;
    Status problem;
    template <class T, class F>
    void read(const char* key, T& into, F&& as) {
        if (!problem) return;
        auto it = v.find(key);
        if (it == v.end() || it->is_null()) return;
        auto r = as(*it);
        if (!r) {
            problem = fail(fmt::format("{}: {}", key, r.error().message));
            return;
        }
        into = std::move(*r);
    }
};

Result<Json> object_input(Dev& dev, Args args) {
    CORVANE_TRY(text, read_input(dev, args.empty() ? "-" : args[0]));
    CORVANE_TRY(doc, parse_json_strict(*text));
    if (!doc->is_object()) return fail("the input is one JSON object");
    return std::move(*doc);
}

int journal_stats(Dev& dev, Args args) {
    if (args.size() > 1) return usage(dev, "day", Command{"journal-stats", kJournalStatsUsage, nullptr});
    auto doc = object_input(dev, args);
    if (!doc) return refuse(dev, doc.error().message);
    std::int64_t since = 0;
    bool mixed = false;
    Reader top{*doc, {}};
    top.read("since_ms", since, json_as_i64);
    top.read("mixed_currency", mixed, json_as_bool);
    if (!top.problem) return refuse(dev, top.problem.error().message);
    std::vector<performance::TradeRow> trades;
    std::map<std::int64_t, trading_day::JournalMark> marks;
    if (auto it = doc->find("trades"); it != doc->end()) {
        if (!it->is_array()) return refuse(dev, "trades: a list of objects");
        for (const auto& t : *it) {
            if (!t.is_object()) return refuse(dev, "trades: a list of objects");
            performance::TradeRow row;
            Reader r{t, {}};
            std::optional<double> rr;
            r.read("id", row.id, json_as_i64);
            r.read("symbol", row.symbol, json_as_string);
            r.read("source", row.source, json_as_string);
            r.read("profit", row.profit, json_as_f64);
            r.read("swap", row.swap, json_as_f64);
            r.read("commission", row.commission, json_as_f64);
            r.read("open_ms", row.open_ms, json_as_i64);
            r.read("close_ms", row.close_ms, json_as_i64);
            r.read("r", rr, json_as_f64);
            if (!r.problem) return refuse(dev, r.problem.error().message);
            row.r = rr;
            trades.push_back(std::move(row));
        }
    }
    if (auto it = doc->find("marks"); it != doc->end()) {
        if (!it->is_object()) return refuse(dev, "marks: an object by trade id");
        for (const auto& [key, m] : it->items()) {
            auto id = integer(key);
            if (!id || !m.is_object()) return refuse(dev, "marks: an object by trade id");
            trading_day::JournalMark mark;
            Reader r{m, {}};
            std::optional<std::string> setup, mood;
            std::optional<std::uint8_t> plan;
            std::optional<double> mfe;
            r.read("journaled", mark.reviewed, json_as_bool);
            r.read("setup", setup, json_as_string);
            r.read("mistakes", mark.mistakes, [](const Json& v) -> Result<std::vector<std::string>> {
                return json_parse_string_list(v.dump());
            });
            r.read("plan_score", plan, json_as_u8);
            r.read("mood", mood, json_as_string);
            r.read("mfe_r", mfe, json_as_f64);
            if (!r.problem) return refuse(dev, r.problem.error().message);
            mark.setup = std::move(setup);
            mark.mood = std::move(mood);
            mark.plan_score = plan;
            mark.mfe_r = mfe;
            marks[*id] = std::move(mark);
        }
    }
    auto stats = journal::journal_stats_impl(trades, since, marks);
    if (mixed) journal::redact_mixed_currency_money(stats);
    JsonWriter w;
    journal::write_journal_stats(w, stats);
    dev.out << w.str() << '\n';
    return kOk;
}

int trend_guard(Dev& dev, Args args) {
    if (args.size() > 1) return usage(dev, "day", Command{"trend-guard", kTrendGuardUsage, nullptr});
    auto doc = object_input(dev, args);
    if (!doc) return refuse(dev, doc.error().message);
    std::string symbol, timeframe;
    std::int64_t now = corvane::now_ms();
    std::optional<std::int64_t> offset;
    trend::TrendGuardContext cx;
    Reader top{*doc, {}};
    top.read("symbol", symbol, json_as_string);
    top.read("timeframe", timeframe, json_as_string);
    top.read("now_ms", now, json_as_i64);
    top.read("offset_s", offset, json_as_i64);
    if (!top.problem) return refuse(dev, top.problem.error().message);
    cx.offset_known = offset.has_value();
    cx.offset_s = offset.value_or(0);
    auto list = [&](const char* key) -> Result<const Json*> {
        auto it = doc->find(key);
        if (it == doc->end()) return nullptr;
        if (!it->is_array()) return fail(fmt::format("{}: a list of objects", key));
        for (const auto& e : *it)
            if (!e.is_object()) return fail(fmt::format("{}: a list of objects", key));
        return &*it;
    };
    auto closes = list("closes");
    if (!closes) return refuse(dev, closes.error().message);
    if (*closes)
        for (const auto& c : **closes) {
            trend::DeskClose close;
            Reader r{c, {}};
            r.read("symbol", close.symbol, json_as_string);
            r.read("reason", close.reason, json_as_string);
            r.read("close_ms", close.close_ms, json_as_i64);
            r.read("by_lead", close.by_lead, json_as_bool);
            if (!r.problem) return refuse(dev, r.problem.error().message);
            cx.closes.push_back(std::move(close));
        }
    auto events = list("events");
    if (!events) return refuse(dev, events.error().message);
    if (*events)
        for (const auto& e : **events) {
            calendar::CalendarEvent event;
            Reader r{e, {}};
            r.read("currency", event.currency, json_as_string);
            r.read("title", event.title, json_as_string);
            r.read("impact", event.impact, json_as_string);
            r.read("at_ms", event.at_ms, json_as_i64);
            if (!r.problem) return refuse(dev, r.problem.error().message);
            cx.events.push_back(std::move(event));
        }
    auto wait = trend::trend_entry_wait(symbol, timeframe, now, cx);
    dev.out << (wait ? *wait : std::string("null")) << '\n';
    return kOk;
}

}  // namespace

int area_day(Dev& dev, Args args) {
    static const Command commands[] = {{"context", kContextUsage, &context},
                                       {"check", kCheckUsage, &check},
                                       {"plan", kPlanUsage, &plan},
                                       {"positions", kPositionsUsage, &positions},
                                       {"candidate", kCandidateUsage, &candidate},
                                       {"marks", kMarksUsage, &marks},
                                       {"checks", kChecksUsage, &checks},
                                       {"moods", kMoodsUsage, &moods},
                                       {"day", kDayUsage, &day_view},
                                       {"review-context", kReviewUsage, &review_context},
                                       {"journal-trades", kJournalTradesUsage, &journal_trades},
                                       {"compare", kCompareUsage, &compare},
                                       {"summary-request", kSummaryUsage, &summary_request},
                                       {"plan-version", kPlanVersionUsage, &plan_version},
                                       {"earlier-lesson", kEarlierLessonUsage, &earlier_lesson},
                                       {"journal-stats", kJournalStatsUsage, &journal_stats},
                                       {"trend-guard", kTrendGuardUsage, &trend_guard},
                                       {"commit", kCommitUsage, &commit}};
    return run_commands(dev, "day", commands, args);
}

}  // namespace corvane::dev
