// corvane-dev records: trade identity checks, the import history and the inbox events generation of
// a data folder's history.db, through the entry points the application's commands call. JSON on
// standard output; a refusal is its sentence on standard error (status 1).
//   records identity list --data DIR [--all]            the checks (open only without --all)
//   records identity resolve --data DIR ID ACTION [--keep TRADE] [--now MS]   the decided check
//   records identity undo --data DIR ID                 the check reopened
//   records imports list --data DIR [--id B | --fingerprint F]
//   records imports undo-preview --data DIR ID           what undoing the import would do
//   records imports undo --data DIR ID [--now MS]        the same report, carried out
//   records events-gen --data DIR [--bump]               the phone inbox's events generation
// resolve, undo, imports undo and events-gen --bump write, under the data folder's single-instance
// claim (refused while corvane runs on it). --now defaults to the computer's clock.
#include "tools/corvane_dev/records_identity.hpp"

#include <iostream>

#include "agents/identity/conflicts.hpp"
#include "agents/identity/decisions.hpp"
#include "agents/imports/history.hpp"
#include "agents/imports/undo.hpp"
#include "agents/records/app_kv.hpp"
#include "core/time/clock.hpp"
#include "tools/corvane_dev/records_exec.hpp"

namespace corvane::dev {
namespace {

constexpr Command kListUsage{"list", "identity list --data DIR [--all]", nullptr};
constexpr Command kResolveUsage{"resolve", "identity resolve --data DIR ID ACTION [--keep TRADE] [--now MS]", nullptr};
constexpr Command kUndoUsage{"undo", "identity undo --data DIR ID", nullptr};
constexpr Command kImportsUsage{"list", "imports list --data DIR [--id B | --fingerprint F]", nullptr};
constexpr Command kPreviewUsage{"undo-preview", "imports undo-preview --data DIR ID", nullptr};
constexpr Command kImportUndoUsage{"undo", "imports undo --data DIR ID [--now MS]", nullptr};
constexpr Command kEventsUsage{"events-gen", "events-gen --data DIR [--bump]", nullptr};

std::int64_t now_of(const Options& o) { return number(o, "--now").value_or(now_ms()); }

// The options, the one or more bare words (ids first, read as exact whole numbers) and the data
// folder; none on any misuse.
struct Parsed {
    Options o;
    std::vector<std::string> words;
    std::int64_t id = 0;
};
std::optional<Parsed> parse(Args args, std::initializer_list<std::string_view> allowed, std::size_t words,
                            std::initializer_list<std::string_view> flags = {}) {
    Parsed p;
    auto o = options(args, allowed, &p.words, flags);
    if (!o || !o->contains("--data") || p.words.size() != words) return std::nullopt;
    for (std::string_view n : {"--now", "--keep", "--id"})
        if (o->contains(n) && !number(*o, n)) return std::nullopt;
    if (words > 0) {
        auto id = whole(p.words[0]);
        if (!id) return std::nullopt;
        p.id = *id;
    }
    p.o = std::move(*o);
    return p;
}

template <class T, class W>
int answer(Dev& dev, const Result<T>& r, W&& write) {
    if (!r) return refuse(dev, r.error().message);
    dev.out << write(*r) << '\n';
    return kOk;
}

int identity_list(Dev& dev, Args args) {
    auto p = parse(args, {"--data"}, 0, {"--all"});
    if (!p) return usage(dev, "records", kListUsage);
    auto db = open_folder(p->o.at("--data"));
    if (!db) return refuse(dev, db.error().message);
    return answer(dev, identity::list_identity_conflicts(**db, p->o.contains("--all")),
                  [](const auto& list) { return identity::identity_conflict_list_json(list); });
}

int identity_resolve(Dev& dev, Args args) {
    auto p = parse(args, {"--data", "--keep", "--now"}, 2);
    if (!p) return usage(dev, "records", kResolveUsage);
    return with_claim(dev, p->o.at("--data"), [&](records::SharedDb& shared) {
        return answer(dev,
                      identity::resolve_identity_conflict(shared, p->id, p->words[1], number(p->o, "--keep"),
                                                          now_of(p->o)),
                      [](const auto& view) { return identity::identity_conflict_view_json(view); });
    });
}

int identity_undo(Dev& dev, Args args) {
    auto p = parse(args, {"--data"}, 1);
    if (!p) return usage(dev, "records", kUndoUsage);
    return with_claim(dev, p->o.at("--data"), [&](records::SharedDb& shared) {
        return answer(dev, identity::undo_identity_decision(shared, p->id),
                      [](const auto& view) { return identity::identity_conflict_view_json(view); });
    });
}

int identity(Dev& dev, Args args) {
    static const Command commands[] = {
        {"list", kListUsage.usage, &identity_list},
        {"resolve", kResolveUsage.usage, &identity_resolve},
        {"undo", kUndoUsage.usage, &identity_undo},
    };
    return run_commands(dev, "records identity", commands, args);
}

int imports_list(Dev& dev, Args args) {
    auto p = parse(args, {"--data", "--id", "--fingerprint"}, 0);
    if (!p || (p->o.contains("--id") && p->o.contains("--fingerprint"))) return usage(dev, "records", kImportsUsage);
    auto db = open_folder(p->o.at("--data"));
    if (!db) return refuse(dev, db.error().message);
    auto lock = (*db)->lock();
    const auto which = p->o.contains("--id")            ? imports::BatchSelection::ById
                       : p->o.contains("--fingerprint") ? imports::BatchSelection::ByFingerprint
                                                        : imports::BatchSelection::All;
    const auto fp = p->o.find("--fingerprint");
    return answer(dev,
                  imports::import_history(lock.db(), which, number(p->o, "--id").value_or(0),
                                          fp == p->o.end() ? std::string_view{} : std::string_view(fp->second)),
                  [](const auto& list) { return imports::import_batch_list_json(list); });
}

int imports_undo_preview(Dev& dev, Args args) {
    auto p = parse(args, {"--data"}, 1);
    if (!p) return usage(dev, "records", kPreviewUsage);
    auto db = open_folder(p->o.at("--data"));
    if (!db) return refuse(dev, db.error().message);
    return answer(dev, imports::import_undo_preview(**db, p->id),
                  [](const auto& report) { return imports::undo_report_json(report); });
}

int imports_undo(Dev& dev, Args args) {
    auto p = parse(args, {"--data", "--now"}, 1);
    if (!p) return usage(dev, "records", kImportUndoUsage);
    return with_claim(dev, p->o.at("--data"), [&](records::SharedDb& shared) {
        return answer(dev, imports::import_undo(shared, p->id, now_of(p->o)),
                      [](const auto& report) { return imports::undo_report_json(report); });
    });
}

int imports(Dev& dev, Args args) {
    static const Command commands[] = {
        {"list", kImportsUsage.usage, &imports_list},
        {"undo-preview", kPreviewUsage.usage, &imports_undo_preview},
        {"undo", kImportUndoUsage.usage, &imports_undo},
    };
    return run_commands(dev, "records imports", commands, args);
}

int events_gen(Dev& dev, Args args) {
    auto p = parse(args, {"--data"}, 0, {"--bump"});
    if (!p) return usage(dev, "records", kEventsUsage);
    if (!p->o.contains("--bump")) {
        auto db = open_folder(p->o.at("--data"));
        if (!db) return refuse(dev, db.error().message);
        auto lock = (*db)->lock();
        return answer(dev, records::read_inbox_events_gen(lock.db()), [](std::int64_t v) { return std::to_string(v); });
    }
    return with_claim(dev, p->o.at("--data"), [&](records::SharedDb& shared) {
        auto lock = shared.lock();
        return answer(dev, sql::in_transaction(lock.db(), [&] { return records::bump_inbox_events_gen(lock.db()); }),
                      [](std::int64_t v) { return std::to_string(v); });
    });
}

}  // namespace

std::span<const Command> records_identity_commands() {
    static const Command commands[] = {
        {"identity", "identity list|resolve|undo ...", &identity},
        {"imports", "imports list|undo-preview|undo ...", &imports},
        {"events-gen", kEventsUsage.usage, &events_gen},
    };
    return commands;
}

}  // namespace corvane::dev
