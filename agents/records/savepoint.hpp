#pragma once
// Runs a group of statements as one unit on a connection the caller holds: inside the caller's
// transaction when there is one, as its own transaction otherwise. On failure everything the
// group wrote is undone and the failure returned.
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

template <class F>
auto in_savepoint(sql::Db& db, F&& fn) -> decltype(fn()) {
    if (auto b = db.exec("SAVEPOINT records_unit"); !b) return std::unexpected(b.error());
    auto r = fn();
    if (!r) {
        (void)db.exec("ROLLBACK TO records_unit");
        (void)db.exec("RELEASE records_unit");
        return r;
    }
    if (auto c = db.exec("RELEASE records_unit"); !c) return std::unexpected(c.error());
    return r;
}

}  // namespace corvane::records
