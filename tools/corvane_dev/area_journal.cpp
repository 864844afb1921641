// corvane-dev journal: the trade filter language and the journal's reads.
//   journal filter read       filter JSON on standard input -> the record as read (written form)
//   journal filter normalize  -> the normal form (written form)
//   journal filter validate   -> "ok" or the first problem of the normal form (status 1)
//   journal filter write      -> the written form of the record as read, not normalised
//   journal filter period --ref MS -> the window of the normal form: {"start_ms","end_ms"} or null
// A filter that does not read prints the reader's sentence on the error stream (status 1).
// Over a data folder's history.db (opened, and upgraded when older, as corvane opens it):
//   journal describe DIR                 filter on stdin -> its phrases (JSON array)
//   journal run DIR [--accounts 1,2] [--now MS]
//                                        filter on stdin -> {"where","params","ids","notes","origins"}
//   journal day-set DIR ACCOUNT DATE [--offset S] [--login L]
//                                        -> {"closed":[ids],"carried":[ids],"notes":[...]}
//   journal entry DIR TRADE_ID           -> the journal entry
//   journal fingerprint DIR [--day ID] [--text] TRADE_ID...
//                                        -> the categories fingerprint (or the text it digests)
//   journal fixture DIR [--trades N] [--seed S]
//                                        a data folder with a generated history.db
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "agents/journal/assignments.hpp"
#include "agents/journal/entry.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/day_set.hpp"
#include "agents/trade_filter/describe.hpp"
#include "agents/trade_filter/filter.hpp"
#include "agents/trade_filter/query.hpp"
#include "core/json/json.hpp"
#include "core/time/time.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/fixtures/journal_fixture.hpp"

namespace corvane::dev {
namespace {

constexpr std::string_view kFilterUsage = "filter read|normalize|validate|write|period [--ref MS] (filter JSON on stdin)";

int filter(Dev& dev, Args args) {
    const Command self{"filter", kFilterUsage, nullptr};
    if (args.empty()) return usage(dev, "journal", self);
    const std::string& what = args[0];
    std::int64_t ref = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--ref" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            auto r = std::from_chars(v.data(), v.data() + v.size(), ref);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return usage(dev, "journal", self);
        } else {
            return usage(dev, "journal", self);
        }
    }
    auto input = read_input(dev, "-");
    if (!input) return refuse(dev, input.error().message);
    auto read = trade_filter::read_trade_filter(*input);
    if (!read) return refuse(dev, read.error().message);
    if (what == "read" || what == "write") {
        dev.out << trade_filter::trade_filter_to_json(*read) << '\n';
        return kOk;
    }
    const trade_filter::TradeFilter normal = trade_filter::normalize_trade_filter(*read);
    if (what == "normalize") {
        dev.out << trade_filter::trade_filter_to_json(normal) << '\n';
        return kOk;
    }
    if (what == "validate") {
        if (auto problem = trade_filter::validate_trade_filter(normal)) return refuse(dev, *problem);
        dev.out << "ok\n";
        return kOk;
    }
    if (what == "period") {
        auto window = trade_filter::resolve_filter_period(normal, ref);
        if (!window) return refuse(dev, window.error().message);
        if (!*window) {
            dev.out << "null\n";
            return kOk;
        }
        JsonWriter w;
        w.begin_object().field("start_ms", (*window)->start_ms).field("end_ms", (*window)->end_ms).end_object();
        dev.out << w.str() << '\n';
        return kOk;
    }
    return usage(dev, "journal", self);
}

std::optional<std::int64_t> integer(const std::string& v) {
    std::int64_t out = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
    return out;
}

Result<std::unique_ptr<records::SharedDb>> open_folder(const std::string& dir) {
    CORVANE_TRY(db, records::open_history_db(std::filesystem::path(dir) / "history.db"));
    return std::make_unique<records::SharedDb>(std::move(*db));
}

Result<trade_filter::TradeFilter> filter_from_stdin(Dev& dev) {
    CORVANE_TRY(input, read_input(dev, "-"));
    return trade_filter::read_trade_filter(*input);
}

constexpr std::string_view kDescribeUsage = "describe DIR (filter JSON on stdin)";
constexpr std::string_view kRunUsage = "run DIR [--accounts ID,ID...] [--now MS] (filter JSON on stdin)";
constexpr std::string_view kDaySetUsage = "day-set DIR ACCOUNT YYYY-MM-DD [--offset S] [--login L]";
constexpr std::string_view kEntryUsage = "entry DIR TRADE_ID";
constexpr std::string_view kFingerprintUsage = "fingerprint DIR [--day ID] [--text] TRADE_ID...";

int describe(Dev& dev, Args args) {
    if (args.size() != 1) return usage(dev, "journal", Command{"describe", kDescribeUsage, nullptr});
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    auto f = filter_from_stdin(dev);
    if (!f) return refuse(dev, f.error().message);
    JsonWriter w;
    w.strings(trade_filter::describe_trade_filter(**db, *f));
    dev.out << w.str() << '\n';
    return kOk;
}

int run(Dev& dev, Args args) {
    const Command self{"run", kRunUsage, nullptr};
    if (args.empty()) return usage(dev, "journal", self);
    std::optional<std::vector<std::int64_t>> accounts;
    std::optional<std::int64_t> now;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--accounts" && i + 1 < args.size()) {
            accounts.emplace();
            std::string list = args[++i];
            std::size_t start = 0;
            while (start <= list.size()) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                const std::string item = list.substr(start, comma - start);
                if (!item.empty()) {
                    auto id = integer(item);
                    if (!id) return usage(dev, "journal", self);
                    accounts->push_back(*id);
                }
                start = comma + 1;
            }
        } else if (args[i] == "--now" && i + 1 < args.size()) {
            now = integer(args[++i]);
            if (!now) return usage(dev, "journal", self);
        } else {
            return usage(dev, "journal", self);
        }
    }
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    auto f = filter_from_stdin(dev);
    if (!f) return refuse(dev, f.error().message);
    trade_filter::TradeFilterContext cx =
        trade_filter::build_filter_context(**db, "", accounts, static_cast<std::int64_t>(now_us() / 1000));
    if (now) cx.now_ms = *now;
    auto sql = trade_filter::trade_filter_sql(**db, *f, cx);
    if (!sql) return refuse(dev, sql.error().message);
    auto result = trade_filter::trade_filter_where(**db, *f, cx);
    if (!result) return refuse(dev, result.error().message);
    JsonWriter w;
    w.begin_object().field("where", sql->where).key("params").begin_array();
    for (const auto& p : sql->params)
        std::visit([&](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::nullptr_t>) w.null();
            else w.value(v);
        }, p);
    w.end_array().key("ids").begin_array();
    for (const auto& t : result->trades) w.value(t.id);
    w.end_array().key("notes").strings(result->notes);
    w.key("origins").begin_object();
    for (const auto& [id, origin] : result->origins) w.field(std::to_string(id), origin);
    w.end_object().end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int day_set(Dev& dev, Args args) {
    const Command self{"day-set", kDaySetUsage, nullptr};
    if (args.size() < 3) return usage(dev, "journal", self);
    auto account = integer(args[1]);
    auto date = trade_filter::parse_filter_date(args[2], "day");
    if (!account || !date) return usage(dev, "journal", self);
    trading_day::TradingDayRecord day{args[2], std::nullopt, trade_filter::day_start_ms(*date) + 86'400'000};
    std::string login;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--offset" && i + 1 < args.size()) {
            day.offset_s = integer(args[++i]);
            if (!day.offset_s) return usage(dev, "journal", self);
        } else if (args[i] == "--login" && i + 1 < args.size()) {
            login = args[++i];
        } else {
            return usage(dev, "journal", self);
        }
    }
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    auto set = trade_filter::trades_for_filter(**db, *account, login, day);
    if (!set) return refuse(dev, set.error().message);
    JsonWriter w;
    w.begin_object().key("closed").begin_array();
    for (const auto& t : set->closed) w.value(t.id);
    w.end_array().key("carried").begin_array();
    for (const auto& t : set->carried) w.value(t.id);
    w.end_array().key("notes").strings(set->notes).end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int entry(Dev& dev, Args args) {
    if (args.size() != 2 || !integer(args[1])) return usage(dev, "journal", Command{"entry", kEntryUsage, nullptr});
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    dev.out << journal::journal_entry_json(journal::get_journal_entry(**db, *integer(args[1]))) << '\n';
    return kOk;
}

int fingerprint(Dev& dev, Args args) {
    const Command self{"fingerprint", kFingerprintUsage, nullptr};
    if (args.empty()) return usage(dev, "journal", self);
    std::optional<std::int64_t> day;
    bool show_text = false;
    std::vector<std::int64_t> trades;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--day" && i + 1 < args.size()) {
            day = integer(args[++i]);
            if (!day) return usage(dev, "journal", self);
        } else if (args[i] == "--text") {
            show_text = true;
        } else if (auto id = integer(args[i])) {
            trades.push_back(*id);
        } else {
            return usage(dev, "journal", self);
        }
    }
    auto db = open_folder(args[0]);
    if (!db) return refuse(dev, db.error().message);
    auto r = show_text ? journal::categories_fingerprint_text(**db, day, trades)
                       : journal::categories_fingerprint(**db, day, trades);
    if (!r) return refuse(dev, r.error().message);
    dev.out << *r;
    if (!show_text) dev.out << '\n';
    return kOk;
}

constexpr std::string_view kFixtureUsage = "fixture DIR [--trades N] [--seed S]";

int fixture(Dev& dev, Args args) {
    const Command self{"fixture", kFixtureUsage, nullptr};
    if (args.empty()) return usage(dev, "journal", self);
    fixtures::JournalFixture options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto value = i + 1 < args.size() ? integer(args[i + 1]) : std::nullopt;
        if (!value || *value < 0) return usage(dev, "journal", self);
        if (args[i] == "--trades") options.trades = static_cast<int>(std::min<std::int64_t>(*value, 1'000'000));
        else if (args[i] == "--seed") options.seed = static_cast<std::uint64_t>(*value);
        else return usage(dev, "journal", self);
        ++i;
    }
    auto written = fixtures::write_journal_fixture_folder(args[0], options);
    if (!written) return refuse(dev, written.error().message);
    dev.out << "ok\n";
    return kOk;
}

}  // namespace

int area_journal(Dev& dev, Args args) {
    static const Command commands[] = {{"filter", kFilterUsage, &filter},
                                       {"describe", kDescribeUsage, &describe},
                                       {"run", kRunUsage, &run},
                                       {"day-set", kDaySetUsage, &day_set},
                                       {"entry", kEntryUsage, &entry},
                                       {"fingerprint", kFingerprintUsage, &fingerprint},
                                       {"fixture", kFixtureUsage, &fixture}};
    return run_commands(dev, "journal", commands, args);
}

}  // namespace corvane::dev
