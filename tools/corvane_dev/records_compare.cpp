// corvane-dev records compare: the saved comparison reports of a data folder's history.db and runs
// of a definition file over its journal. A definition file holds a report definition in its stored
// form (as `compare list` shows under "def"); one that needs any repair is refused with the
// problems, one a line, so a typing mistake never runs a default report.
//   records compare list --data DIR                       the saved reports as read
// Runs, with RUN = --data DIR [--now MS] [--legacy-login L] [--accounts ID,ID...]:
//   records compare run RUN DEF.json                        the result
//   records compare drill RUN DEF.json [--row KEY] [--col KEY]
//       {"title":...,"trades":[...]} of a cell, a row, a column or the whole report
//   records compare export RUN DEF.json [--money]
//       the CSV header and the lines of every cell, row total, column total and the total, then
//       the HTML cell of each in the same order, one a line
// Writing, under the data folder's single-instance claim (refused while corvane runs on it):
//   records compare save --data DIR --name NAME [--id ID] [--now MS] DEF.json
//   records compare rename --data DIR ID NAME [--now MS]
//   records compare duplicate --data DIR ID [--now MS]
//   records compare delete --data DIR ID
// --now (the run's clock and the stamp of what is written) defaults to the computer's clock;
// --accounts limits a run to those trading accounts (all by default), --legacy-login names the
// earlier history's login whose trading days count.
#include "tools/corvane_dev/records_compare.hpp"

#include <iostream>

#include "agents/compare/compute.hpp"
#include "agents/compare/export.hpp"
#include "agents/compare/store.hpp"
#include "agents/performance/trades.hpp"
#include "agents/trade_filter/query.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "core/time/clock.hpp"
#include "tools/corvane_dev/records_exec.hpp"

namespace corvane::dev {
namespace {

constexpr Command kListUsage{"list", "compare list --data DIR", nullptr};
#define RUN_OPTIONS "--data DIR [--now MS] [--legacy-login L] [--accounts ID,ID...] "
constexpr Command kRunUsage{"run", "compare run " RUN_OPTIONS "DEF.json", nullptr};
constexpr Command kDrillUsage{"drill", "compare drill " RUN_OPTIONS "DEF.json [--row KEY] [--col KEY]", nullptr};
constexpr Command kExportUsage{"export", "compare export " RUN_OPTIONS "DEF.json [--money]", nullptr};
#undef RUN_OPTIONS
constexpr Command kSaveUsage{"save", "compare save --data DIR --name NAME [--id ID] [--now MS] DEF.json", nullptr};
constexpr Command kRenameUsage{"rename", "compare rename --data DIR ID NAME [--now MS]", nullptr};
constexpr Command kDuplicateUsage{"duplicate", "compare duplicate --data DIR ID [--now MS]", nullptr};
constexpr Command kDeleteUsage{"delete", "compare delete --data DIR ID", nullptr};

// The options and bare words of a command, the data folder and the numbers checked; none on misuse.
std::optional<std::pair<Options, std::vector<std::string>>> parse(Args args, std::initializer_list<std::string_view> allowed,
                                                                  std::size_t words,
                                                                  std::initializer_list<std::string_view> flags = {}) {
    std::vector<std::string> rest;
    auto o = options(args, allowed, &rest, flags);
    if (!o || !o->contains("--data") || rest.size() != words) return std::nullopt;
    for (std::string_view n : {"--now", "--id"})
        if (o->contains(n) && !number(*o, n)) return std::nullopt;
    if (auto it = o->find("--accounts"); it != o->end() && !whole_list(it->second)) return std::nullopt;
    return std::pair{std::move(*o), std::move(rest)};
}

std::int64_t now_of(const Options& o) { return number(o, "--now").value_or(now_ms()); }

std::optional<std::string> text_option(const Options& o, std::string_view name) {
    auto it = o.find(name);
    if (it == o.end()) return std::nullopt;
    return it->second;
}

// The definition of a file; any repair the stored-form reader would make refuses it.
Result<compare::ReportDef> read_def_file(Dev& dev, records::SharedDb& shared, const std::string& path) {
    CORVANE_TRY(text, read_input(dev, path));
    auto read = compare::read_report_def(shared, compare::kReportDefVersion, *text);
    if (!read.problems.empty()) return fail(path + " needs changes first:\n" + text::strings_join(read.problems, "\n"));
    return read.def;
}

struct Opened {
    std::unique_ptr<records::SharedDb> db;
    compare::ReportDef def;
    trade_filter::TradeFilterContext context;
};

Result<Opened> open_for_run(Dev& dev, const Options& o, const std::string& def_path) {
    CORVANE_TRY(db, open_folder(o.at("--data")));
    CORVANE_TRY(def, read_def_file(dev, **db, def_path));
    const auto accounts = o.find("--accounts");
    auto context = trade_filter::build_filter_context(
        **db, text_option(o, "--legacy-login").value_or(""),
        accounts == o.end() ? std::nullopt : whole_list(accounts->second), now_of(o));
    return Opened{std::move(*db), std::move(*def), std::move(context)};
}

int list(Dev& dev, Args args) {
    auto p = parse(args, {"--data"}, 0);
    if (!p) return usage(dev, "records", kListUsage);
    auto db = open_folder(p->first.at("--data"));
    if (!db) return refuse(dev, db.error().message);
    dev.out << compare::saved_reports_json(compare::saved_reports(**db)) << '\n';
    return kOk;
}

int run_report(Dev& dev, Args args) {
    auto p = parse(args, {"--data", "--now", "--legacy-login", "--accounts"}, 1);
    if (!p) return usage(dev, "records", kRunUsage);
    auto opened = open_for_run(dev, p->first, p->second[0]);
    if (!opened) return refuse(dev, opened.error().message);
    auto result = compare::run_compare_report(*opened->db, opened->def, opened->context);
    if (!result) return refuse(dev, result.error().message);
    dev.out << compare::compare_result_json(*result) << '\n';
    return kOk;
}

int drill(Dev& dev, Args args) {
    auto p = parse(args, {"--data", "--now", "--legacy-login", "--accounts", "--row", "--col"}, 1);
    if (!p) return usage(dev, "records", kDrillUsage);
    auto opened = open_for_run(dev, p->first, p->second[0]);
    if (!opened) return refuse(dev, opened.error().message);
    auto cell = compare::cell_trades(*opened->db, opened->def, opened->context, text_option(p->first, "--row"),
                                     text_option(p->first, "--col"));
    if (!cell) return refuse(dev, cell.error().message);
    JsonWriter w;
    w.begin_object().field("title", cell->title).key("trades").begin_array();
    for (const auto& t : cell->trades) {
        w.begin_object();
        performance::write_trade_row_fields(w, t);
        w.end_object();
    }
    w.end_array().end_object();
    dev.out << w.str() << '\n';
    return kOk;
}

int export_pieces(Dev& dev, Args args) {
    auto p = parse(args, {"--data", "--now", "--legacy-login", "--accounts"}, 1, {"--money"});
    if (!p) return usage(dev, "records", kExportUsage);
    auto opened = open_for_run(dev, p->first, p->second[0]);
    if (!opened) return refuse(dev, opened.error().message);
    auto result = compare::run_compare_report(*opened->db, opened->def, opened->context);
    if (!result) return refuse(dev, result.error().message);
    const bool money = p->first.contains("--money");
    std::vector<std::pair<const compare::CompareCell*, std::string_view>> all;
    for (const auto& c : result->cells) all.emplace_back(&c, "cell");
    for (const auto& c : result->row_totals) all.emplace_back(&c, "row_total");
    for (const auto& c : result->col_totals) all.emplace_back(&c, "column_total");
    all.emplace_back(&result->total, "total");
    std::string out = compare::compare_csv_header(money);
    for (const auto& [cell, kind] : all) compare::compare_csv_row(out, *result, money, *cell, kind);
    for (const auto& [cell, kind] : all)
        out += compare::compare_cell_html(*cell, result->def.metric, result->currency) + "\n";
    dev.out << out;
    return kOk;
}

int answer(Dev& dev, const Result<compare::SavedReport>& r) {
    if (!r) return refuse(dev, r.error().message);
    dev.out << compare::saved_report_json(*r) << '\n';
    return kOk;
}

std::optional<std::int64_t> id_word(const std::vector<std::string>& words) { return whole(words[0]); }

int save(Dev& dev, Args args) {
    auto p = parse(args, {"--data", "--name", "--id", "--now"}, 1);
    if (!p || !p->first.contains("--name")) return usage(dev, "records", kSaveUsage);
    return with_claim(dev, p->first.at("--data"), [&](records::SharedDb& shared) {
        auto def = read_def_file(dev, shared, p->second[0]);
        if (!def) return refuse(dev, def.error().message);
        return answer(dev, compare::save_compare_report(shared, number(p->first, "--id"), p->first.at("--name"), *def,
                                                        now_of(p->first)));
    });
}

int rename(Dev& dev, Args args) {
    auto p = parse(args, {"--data", "--now"}, 2);
    if (!p || !id_word(p->second)) return usage(dev, "records", kRenameUsage);
    return with_claim(dev, p->first.at("--data"), [&](records::SharedDb& shared) {
        return answer(dev, compare::rename_compare_report(shared, *id_word(p->second), p->second[1], now_of(p->first)));
    });
}

int duplicate(Dev& dev, Args args) {
    auto p = parse(args, {"--data", "--now"}, 1);
    if (!p || !id_word(p->second)) return usage(dev, "records", kDuplicateUsage);
    return with_claim(dev, p->first.at("--data"), [&](records::SharedDb& shared) {
        return answer(dev, compare::duplicate_compare_report(shared, *id_word(p->second), now_of(p->first)));
    });
}

int remove(Dev& dev, Args args) {
    auto p = parse(args, {"--data"}, 1);
    if (!p || !id_word(p->second)) return usage(dev, "records", kDeleteUsage);
    return with_claim(dev, p->first.at("--data"), [&](records::SharedDb& shared) {
        auto done = compare::delete_compare_report(shared, *id_word(p->second));
        if (!done) return refuse(dev, done.error().message);
        return kOk;
    });
}

int compare_area(Dev& dev, Args args) {
    static const Command commands[] = {
        {"list", kListUsage.usage, &list},
        {"run", kRunUsage.usage, &run_report},
        {"drill", kDrillUsage.usage, &drill},
        {"export", kExportUsage.usage, &export_pieces},
        {"save", kSaveUsage.usage, &save},
        {"rename", kRenameUsage.usage, &rename},
        {"duplicate", kDuplicateUsage.usage, &duplicate},
        {"delete", kDeleteUsage.usage, &remove},
    };
    return run_commands(dev, "records compare", commands, args);
}

}  // namespace

std::span<const Command> records_compare_commands() {
    static const Command commands[] = {
        {"compare", "compare list|run|drill|export|save|rename|duplicate|delete ...", &compare_area},
    };
    return commands;
}

}  // namespace corvane::dev
