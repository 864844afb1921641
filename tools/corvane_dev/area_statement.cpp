// corvane-dev statement: statement files read as an import reads them.
//   statement dump FILE [--decimal point|comma] [--separator tab|semicolon|comma]
//                       [--margin netting|hedging] [--html]
// prints the parsed statement as JSON (fields in the records' order), or with --html the table rows
// the HTML reader found; a refusal prints its kind and sentence on the error stream (status 1).
//
// On a data folder, under its single-instance claim (refused while corvane runs on it):
//   statement --data-dir DIR plan FILE [--mapping JSON] [reading options]
//       prints the import plan with all its rows;
//   statement --data-dir DIR apply FILE --token T [--mapping JSON] [reading options]
//       applies the import and prints its result;
//   statement --data-dir DIR conflicts [--batch N] [--all]
//   statement --data-dir DIR decide ID --statement|--keep
#include <charconv>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>

#include "agents/statement/decode.hpp"
#include "agents/statement/html/html_reader.hpp"
#include "agents/imports/apply.hpp"
#include "agents/imports/conflicts.hpp"
#include "agents/imports/plan.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/statement/sniff.hpp"
#include "core/time/clock.hpp"
#include "platform/shell/single_instance.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

constexpr std::string_view kDumpUsage =
    "dump FILE [--decimal point|comma] [--separator tab|semicolon|comma] [--margin netting|hedging] [--html]";

int refuse_read(Dev& dev, const statement::StatementReadError& e) {
    dev.err << statement::error_kind_name(e.kind);
    if (!e.message.empty()) dev.err << ": " << e.message;
    dev.err << '\n';
    return kRefused;
}

int dump(Dev& dev, Args args) {
    std::string path;
    statement::StatementSettings settings;
    bool html = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::initializer_list<std::string_view> allowed, std::string& out) {
            if (i + 1 >= args.size()) return false;
            for (auto v : allowed) {
                if (args[i + 1] == v) {
                    out = args[++i];
                    return true;
                }
            }
            return false;
        };
        bool ok = true;
        if (a == "--decimal") ok = value({"point", "comma"}, settings.decimal);
        else if (a == "--separator") ok = value({"tab", "semicolon", "comma"}, settings.separator);
        else if (a == "--margin") ok = value({"netting", "hedging"}, settings.margin_mode);
        else if (a == "--html") html = true;
        else if (path.empty() && !a.starts_with("--")) path = a;
        else ok = false;
        if (!ok) return usage(dev, "statement", Command{"dump", kDumpUsage, nullptr});
    }
    if (path.empty()) return usage(dev, "statement", Command{"dump", kDumpUsage, nullptr});
    auto bytes = read_input(dev, path);
    if (!bytes) return refuse(dev, bytes.error().message);
    if (html) {
        statement::DecodedText text = statement::decode_statement_bytes(*bytes);
        auto doc = statement::read_html_document(text.text, nullptr);
        if (!doc) return refuse_read(dev, doc.error());
        dev.out << statement::html_document_to_json(*doc, 2) << '\n';
        return kOk;
    }
    auto parsed = statement::sniff_statement_file(*bytes, settings, nullptr);
    if (!parsed) return refuse_read(dev, parsed.error());
    dev.out << statement::statement_to_json(*parsed, 2) << '\n';
    return kOk;
}

constexpr std::string_view kPlanUsage =
    "--data-dir DIR plan FILE [--mapping JSON] [--decimal point|comma] [--separator tab|semicolon|comma] "
    "[--margin netting|hedging]";
constexpr std::string_view kApplyUsage =
    "--data-dir DIR apply FILE --token T [--mapping JSON] [--decimal point|comma] [--separator tab|semicolon|comma] "
    "[--margin netting|hedging]";
constexpr std::string_view kConflictsUsage = "--data-dir DIR conflicts [--batch N] [--all]";
constexpr std::string_view kDecideUsage = "--data-dir DIR decide ID --statement|--keep";

// The data folder named before the command.
std::string g_data_dir;

std::optional<std::int64_t> integer(const std::string& s) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The folder's records database, opened while this program holds the folder's claim.
struct Folder {
    shell::InstanceClaim claim;
    std::unique_ptr<records::SharedDb> db;
};

Result<Folder> open_folder() {
    if (g_data_dir.empty()) return fail("name the data folder with --data-dir DIR");
    const std::filesystem::path dir(g_data_dir);
    CORVANE_TRY(claim, shell::claim_instance(dir, shell::instance_runtime_dir(dir), [] {}, std::chrono::seconds(2)));
    if (!claim->guard) return fail("corvane is running on this data folder: close it first");
    CORVANE_TRY(db, records::open_history_db(dir / "history.db"));
    return Folder{std::move(*claim), std::make_unique<records::SharedDb>(std::move(*db))};
}

// FILE, the reading choices, --mapping and (for apply) --token.
struct ImportArgs {
    std::string path;
    statement::StatementSettings settings;
    imports::ImportMapping mapping;
    std::string token;
};

std::optional<ImportArgs> import_args(Args args, bool with_token) {
    ImportArgs out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::initializer_list<std::string_view> allowed, std::string& slot) {
            if (i + 1 >= args.size()) return false;
            for (auto v : allowed)
                if (args[i + 1] == v) {
                    slot = args[++i];
                    return true;
                }
            return false;
        };
        bool ok = true;
        if (a == "--decimal") ok = value({"point", "comma"}, out.settings.decimal);
        else if (a == "--separator") ok = value({"tab", "semicolon", "comma"}, out.settings.separator);
        else if (a == "--margin") ok = value({"netting", "hedging"}, out.settings.margin_mode);
        else if (a == "--mapping" && i + 1 < args.size()) {
            auto m = imports::read_import_mapping(args[++i]);
            ok = m.has_value();
            if (m) out.mapping = *m;
        } else if (a == "--token" && with_token && i + 1 < args.size()) out.token = args[++i];
        else if (out.path.empty() && !a.starts_with("--")) out.path = a;
        else ok = false;
        if (!ok) return std::nullopt;
    }
    if (out.path.empty() || (with_token && out.token.empty())) return std::nullopt;
    return out;
}

int plan_or_apply(Dev& dev, Args args, bool apply) {
    auto a = import_args(args, apply);
    if (!a) return usage(dev, "statement", Command{apply ? "apply" : "plan", apply ? kApplyUsage : kPlanUsage, nullptr});
    auto bytes = read_input(dev, a->path);
    if (!bytes) return refuse(dev, bytes.error().message);
    auto parsed = statement::sniff_statement_file(*bytes, a->settings, nullptr);
    if (!parsed) return refuse_read(dev, parsed.error());
    auto folder = open_folder();
    if (!folder) return refuse(dev, folder.error().message);
    imports::ImportSource source;
    source.file_name = std::filesystem::path(a->path).filename().string();
    source.fingerprint = records::sha256_hex(*bytes);
    source.settings = a->settings;
    source.size = bytes->size();
    auto g = folder->db->lock();
    if (!apply) {
        auto plan = imports::build_import_plan(g.db(), *parsed, a->mapping, source);
        if (!plan) return refuse(dev, plan.error().message);
        JsonWriter w(2);
        imports::write_import_plan(w, *plan, std::numeric_limits<std::size_t>::max());
        dev.out << w.str() << '\n';
        return kOk;
    }
    auto result = imports::apply_import(g.db(), *parsed, a->mapping, source, a->token, corvane::now_ms());
    if (!result) {
        if (result.error().code == imports::kImportRefused) return refuse(dev, result.error().message);
        return refuse(dev, "Nothing was imported: " + result.error().message);
    }
    dev.out << imports::import_result_json(*result) << '\n';
    return kOk;
}

int plan(Dev& dev, Args args) { return plan_or_apply(dev, args, false); }
int apply(Dev& dev, Args args) { return plan_or_apply(dev, args, true); }

int conflicts(Dev& dev, Args args) {
    std::optional<std::int64_t> batch;
    bool all = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--all") {
            all = true;
        } else if (args[i] == "--batch" && i + 1 < args.size() && integer(args[i + 1])) {
            batch = integer(args[++i]);
        } else {
            return usage(dev, "statement", Command{"conflicts", kConflictsUsage, nullptr});
        }
    }
    auto folder = open_folder();
    if (!folder) return refuse(dev, folder.error().message);
    JsonWriter w(2);
    w.begin_array();
    for (const auto& c : imports::list_import_conflicts(*folder->db, batch, all)) imports::write_import_conflict(w, c);
    w.end_array();
    dev.out << w.str() << '\n';
    return kOk;
}

int decide(Dev& dev, Args args) {
    if (args.size() != 2 || !integer(args[0]) || (args[1] != "--statement" && args[1] != "--keep"))
        return usage(dev, "statement", Command{"decide", kDecideUsage, nullptr});
    auto folder = open_folder();
    if (!folder) return refuse(dev, folder.error().message);
    auto g = folder->db->lock();
    auto decided = imports::decide_import_conflict(g.db(), *integer(args[0]), args[1] == "--statement", corvane::now_ms());
    if (!decided) return refuse(dev, decided.error().message);
    dev.err << imports::import_conflict_log_line(*decided) << '\n';
    dev.out << imports::import_conflict_json(*decided) << '\n';
    return kOk;
}

}  // namespace

int area_statement(Dev& dev, Args args) {
    static const Command commands[] = {{"dump", kDumpUsage, &dump},
                                       {"plan", kPlanUsage, &plan},
                                       {"apply", kApplyUsage, &apply},
                                       {"conflicts", kConflictsUsage, &conflicts},
                                       {"decide", kDecideUsage, &decide}};
    g_data_dir.clear();
    if (args.size() >= 2 && args[0] == "--data-dir") {
        g_data_dir = args[1];
        args = args.subspan(2);
    }
    return run_commands(dev, "statement", commands, args);
}

}  // namespace corvane::dev
