#include "core/sqlite/sqlite.hpp"
#include "core/sqlite/error_codes.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

namespace corvane::sql {

struct Db::Lease::Entry {
    Stmt stmt;
    bool lent = false;
};

struct Db::Lease::Cache {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    static constexpr std::size_t kMaxTexts = 256;
    std::mutex mu;
    std::unordered_map<std::string, std::unique_ptr<Entry>, Hash, std::equal_to<>> entries;
};

Db::Lease::Lease(Lease&& o) noexcept
    : cache_(std::exchange(o.cache_, nullptr)), entry_(std::exchange(o.entry_, nullptr)), own_(std::move(o.own_)) {}

Db::Lease::~Lease() {
    if (!entry_) return;
    entry_->stmt.reset();
    std::lock_guard lock(cache_->mu);
    entry_->lent = false;
}

Stmt& Db::Lease::stmt() { return entry_ ? entry_->stmt : own_; }

Result<Db::Lease> Db::lease(std::string_view sql) {
    if (!cache_) cache_ = std::make_unique<Lease::Cache>();
    {
        std::lock_guard lock(cache_->mu);
        auto it = cache_->entries.find(sql);
        if (it != cache_->entries.end()) {
            if (!it->second->lent) {
                it->second->lent = true;
                return Lease(cache_.get(), it->second.get());
            }
        }
    }
    auto st = prepare(sql);
    if (!st) return std::unexpected(st.error());
    std::lock_guard lock(cache_->mu);
    if (cache_->entries.size() < Lease::Cache::kMaxTexts && !cache_->entries.contains(sql)) {
        auto entry = std::make_unique<Lease::Entry>(Lease::Entry{std::move(*st), true});
        Lease::Entry* kept = entry.get();
        cache_->entries.emplace(std::string(sql), std::move(entry));
        return Lease(cache_.get(), kept);
    }
    return Lease(std::move(*st));
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = o.db_;
        stmt_ = std::exchange(o.stmt_, nullptr);
        bind_error_ = std::move(o.bind_error_);
    }
    return *this;
}

Stmt::~Stmt() {
    if (stmt_) sqlite3_finalize(stmt_);
}

int Stmt::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

bool Stmt::parameter_count_is(std::size_t given) {
    const auto needed = static_cast<std::size_t>(parameter_count());
    if (given == needed) return true;
    // Binding stops once the index passes the count: more values report one past it.
    if (!bind_error_)
        bind_error_ = fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                                  std::min(given, needed + 1), needed);
    return false;
}

void Stmt::keep_bind_result(int rc) {
    if (rc != SQLITE_OK && !bind_error_) bind_error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
}

Stmt& Stmt::bind(int index, std::nullptr_t) {
    keep_bind_result(sqlite3_bind_null(stmt_, index));
    return *this;
}
Stmt& Stmt::bind(int index, std::int64_t v) {
    keep_bind_result(sqlite3_bind_int64(stmt_, index, v));
    return *this;
}
Stmt& Stmt::bind(int index, double v) {
    keep_bind_result(sqlite3_bind_double(stmt_, index, v));
    return *this;
}
Stmt& Stmt::bind(int index, std::string_view v) {
    keep_bind_result(sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}
Stmt& Stmt::bind_blob(int index, std::span<const std::uint8_t> v) {
    keep_bind_result(sqlite3_bind_blob64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT));
    return *this;
}

Result<bool> Stmt::step() {
    if (bind_error_) return fail(*bind_error_);
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Error e{sqlite3_errmsg(db_), {}};
    if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE) e.code = std::string(kConstraintUnique);
    return std::unexpected(std::move(e));
}

Status Stmt::run() {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (*r) {
        sqlite3_reset(stmt_);
        return fail("Execute returned results - did you mean to call query?");
    }
    return {};
}

void Stmt::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    bind_error_.reset();
}

int Stmt::column_count() const { return sqlite3_column_count(stmt_); }
bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Stmt::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::real(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Stmt::text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (!p) return {};
    return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}
std::optional<std::string> Stmt::text_or_null(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}
std::optional<std::int64_t> Stmt::int64_or_null(int col) const {
    if (is_null(col)) return std::nullopt;
    return int64(col);
}
std::optional<double> Stmt::real_or_null(int col) const {
    if (is_null(col)) return std::nullopt;
    return real(col);
}
std::vector<std::uint8_t> Stmt::blob(int col) const {
    auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
    int n = sqlite3_column_bytes(stmt_, col);
    if (!p || n <= 0) return {};
    return std::vector<std::uint8_t>(p, p + n);
}
std::string Stmt::column_name(int col) const {
    const char* n = sqlite3_column_name(stmt_, col);
    return n ? n : "";
}

Db::Db() = default;
Db::Db(sqlite3* db) : db_(db) {}
Db::Db(Db&& o) noexcept : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)) {}

Db& Db::operator=(Db&& o) noexcept {
    if (this != &o) {
        close();
        db_ = std::exchange(o.db_, nullptr);
        cache_ = std::move(o.cache_);
    }
    return *this;
}

Db::~Db() { close(); }

void Db::close() {
    cache_.reset();  // finalizes the kept statements
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

Result<Db> Db::open(const std::string& path, bool create, bool read_only) {
    sqlite3* h = nullptr;
    int flags = SQLITE_OPEN_FULLMUTEX;
    if (read_only) {
        flags |= SQLITE_OPEN_READONLY;
    } else {
        flags |= SQLITE_OPEN_READWRITE;
        if (create) flags |= SQLITE_OPEN_CREATE;
    }
    int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
        if (h) sqlite3_close_v2(h);
        return fail(msg);
    }
    sqlite3_extended_result_codes(h, 1);
    return Db(h);
}

Status Db::exec(std::string_view sql) {
    std::string text(sql);
    char* err = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        return fail(msg);
    }
    return {};
}

Result<Stmt> Db::prepare(std::string_view sql) {
    if (sql.size() > 2147483647u) return fail(sqlite3_errstr(SQLITE_TOOBIG));
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, &tail) != SQLITE_OK) {
        return fail(sqlite3_errmsg(db_));
    }
    Stmt first(db_, s);
    const char* end = sql.data() + sql.size();
    if (s && tail && tail < end) {
        // The rest may hold only white space, ";" and comments; anything that compiles is a second
        // statement, which would otherwise never run.
        sqlite3_stmt* next = nullptr;
        if (sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, nullptr) != SQLITE_OK)
            return fail(sqlite3_errmsg(db_));
        if (next) {
            sqlite3_finalize(next);
            return fail("Multiple statements provided");
        }
    }
    return first;
}

std::int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Db::changes() const { return sqlite3_changes(db_); }
std::string Db::last_error() const { return db_ ? sqlite3_errmsg(db_) : "database is closed"; }

Result<int> Db::user_version() {
    auto v = query_int("PRAGMA user_version");
    if (!v) return std::unexpected(v.error());
    return static_cast<int>(v->value_or(0));
}

Status Db::set_user_version(int v) {
    // PRAGMA takes no parameters; the value is a number we format ourselves.
    return exec(fmt::format("PRAGMA user_version = {}", v));
}

Status Db::set_busy_timeout_ms(int ms) {
    if (sqlite3_busy_timeout(db_, ms) != SQLITE_OK) return fail(sqlite3_errmsg(db_));
    return {};
}

Result<Transaction> Transaction::begin(Db& db) {
    if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    return Transaction(&db);
}

Transaction::~Transaction() {
    if (db_) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
    if (!db_) return fail("transaction already ended");
    auto r = db_->exec("COMMIT");
    if (r) db_ = nullptr;
    return r;
}

}  // namespace corvane::sql

#include "core/sqlite/sql_text.hpp"

namespace corvane::sql {

Status bind_values(Stmt& st, const std::vector<SqlValue>& values) {
    sqlite3_stmt* s = st.handle();
    if (!s) return fail("statement is not prepared");
    const int want = sqlite3_bind_parameter_count(s);
    if (want != static_cast<int>(values.size()))
        return fail(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", values.size(), want));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        const auto& v = values[i];
        if (std::holds_alternative<std::nullptr_t>(v)) {
            rc = sqlite3_bind_null(s, at);
        } else if (auto iv = std::get_if<std::int64_t>(&v)) {
            rc = sqlite3_bind_int64(s, at, *iv);
        } else if (auto dv = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(s, at, *dv);
        } else {
            const auto& t = std::get<std::string>(v);
            rc = sqlite3_bind_text(s, at, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
    }
    return {};
}

}  // namespace corvane::sql
