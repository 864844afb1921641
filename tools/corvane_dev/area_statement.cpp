// corvane-dev statement: statement files read as an import reads them.
//   statement dump FILE [--decimal point|comma] [--separator tab|semicolon|comma]
//                       [--margin netting|hedging] [--html]
// prints the parsed statement as JSON (fields in the records' order), or with --html the table rows
// the HTML reader found; a refusal prints its kind and sentence on the error stream (status 1).
#include <iostream>

#include "agents/statement/decode.hpp"
#include "agents/statement/html/html_reader.hpp"
#include "agents/statement/sniff.hpp"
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

}  // namespace

int area_statement(Dev& dev, Args args) {
    static const Command commands[] = {{"dump", kDumpUsage, &dump}};
    return run_commands(dev, "statement", commands, args);
}

}  // namespace corvane::dev
