#pragma once
// A small RAII wrapper over the SQLite C API: connections, prepared statements, binding, stepping
// and transactions. Every SQL text is a constant with ? parameters; values are always bound.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::sql {

class Stmt {
public:
    Stmt() = default;
    Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), stmt_(s) {}
    Stmt(Stmt&& o) noexcept
        : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)), bind_error_(std::move(o.bind_error_)) {}
    Stmt& operator=(Stmt&& o) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    // Parameters are numbered from 1. A bind SQLite refuses is kept and returned by the next step().
    Stmt& bind(int index, std::nullptr_t);
    Stmt& bind(int index, std::int64_t v);
    Stmt& bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
    Stmt& bind(int index, unsigned v) { return bind(index, static_cast<std::int64_t>(v)); }
    Stmt& bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
    Stmt& bind(int index, double v);
    Stmt& bind(int index, std::string_view v);
    Stmt& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
    Stmt& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
    Stmt& bind_blob(int index, std::span<const std::uint8_t> v);
    template <class T>
    Stmt& bind(int index, const std::optional<T>& v) {
        if (v) return bind(index, *v);
        return bind(index, nullptr);
    }
    // Binds the values to ?1, ?2, ... in order. A number of values other than the statement's
    // parameter count binds nothing, and the next step() fails with "Wrong number of parameters
    // passed to query. Got {given}, needed {expected}".
    template <class... A>
    Stmt& bind_all(const A&... args) {
        if (!parameter_count_is(sizeof...(A))) return *this;
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }
    int parameter_count() const;

    // true while a row is ready; false when done. Errors carry SQLite's message; a refused bind
    // fails here before the statement runs.
    Result<bool> step();
    // Runs a statement that returns no rows; one that gives a row fails with "Execute returned
    // results - did you mean to call query?".
    Status run();
    // Resets the statement and clears its bindings (and a kept bind failure).
    void reset();

    int column_count() const;
    bool is_null(int col) const;
    std::int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    std::optional<std::string> text_or_null(int col) const;
    std::optional<std::int64_t> int64_or_null(int col) const;
    std::optional<double> real_or_null(int col) const;
    std::vector<std::uint8_t> blob(int col) const;
    std::string column_name(int col) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    bool parameter_count_is(std::size_t given);
    void keep_bind_result(int rc);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::optional<std::string> bind_error_;
};

class Db {
public:
    Db();
    explicit Db(sqlite3* db);
    Db(Db&& o) noexcept;
    Db& operator=(Db&& o) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    // Opens (creating when missing) a database file; ":memory:" opens a private in-memory one.
    static Result<Db> open(const std::string& path, bool create = true, bool read_only = false);

    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    void close();

    // Runs one or more statements that take no parameters (schema text, pragmas).
    Status exec(std::string_view sql);
    // Compiles one statement. A text holding a second statement fails with "Multiple statements
    // provided"; a trailing ";", white space or a comment after the first is fine.
    Result<Stmt> prepare(std::string_view sql);

    // A statement the helpers below use for one call: the connection keeps each text's prepared
    // statement (up to 256 texts) and lends it out, reset and cleared again when the call ends; a
    // text whose statement is already lent (a nested or concurrent call) gets a fresh one.
    class Lease {
    public:
        Lease(Lease&& o) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Stmt& stmt();

    private:
        friend class Db;
        struct Cache;
        struct Entry;
        Lease(Cache* cache, Entry* entry) : cache_(cache), entry_(entry) {}
        explicit Lease(Stmt own) : own_(std::move(own)) {}
        Cache* cache_ = nullptr;
        Entry* entry_ = nullptr;
        Stmt own_;
    };
    Result<Lease> lease(std::string_view sql);

    // Prepares, binds and runs a statement that returns no rows.
    template <class... A>
    Status run(std::string_view sql, const A&... args) {
        auto lent = lease(sql);
        if (!lent) return std::unexpected(lent.error());
        Stmt& st = lent->stmt();
        st.bind_all(args...);
        return st.run();
    }

    // First column of the first row, or nullopt when there is no row.
    template <class... A>
    Result<std::optional<std::int64_t>> query_int(std::string_view sql, const A&... args) {
        auto lent = lease(sql);
        if (!lent) return std::unexpected(lent.error());
        Stmt& st = lent->stmt();
        st.bind_all(args...);
        auto r = st.step();
        if (!r) return std::unexpected(r.error());
        if (!*r || st.is_null(0)) return std::optional<std::int64_t>{};
        return std::optional<std::int64_t>{st.int64(0)};
    }
    template <class... A>
    Result<std::optional<std::string>> query_text(std::string_view sql, const A&... args) {
        auto lent = lease(sql);
        if (!lent) return std::unexpected(lent.error());
        Stmt& st = lent->stmt();
        st.bind_all(args...);
        auto r = st.step();
        if (!r) return std::unexpected(r.error());
        if (!*r || st.is_null(0)) return std::optional<std::string>{};
        return std::optional<std::string>{st.text(0)};
    }

    std::int64_t last_insert_rowid() const;
    int changes() const;
    std::string last_error() const;

    Result<int> user_version();
    Status set_user_version(int v);
    Status set_busy_timeout_ms(int ms);

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<Lease::Cache> cache_;
};

// BEGIN IMMEDIATE on construction; rolls back unless commit() succeeded.
class Transaction {
public:
    static Result<Transaction> begin(Db& db);
    Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    Status commit();

private:
    explicit Transaction(Db* db) : db_(db) {}
    Db* db_ = nullptr;
};

// Runs fn inside one transaction; commits when it returns a value, rolls back otherwise.
template <class F>
auto in_transaction(Db& db, F&& fn) -> decltype(fn()) {
    auto tx = Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    auto r = fn();
    if (!r) return r;
    if (auto c = tx->commit(); !c) return std::unexpected(c.error());
    return r;
}

}  // namespace corvane::sql
