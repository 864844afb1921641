#pragma once
// SQL text that can only be made of string literals: a piece is constructed at compile time from a
// literal (consteval), and pieces are joined into longer texts. No value read at run time can ever
// become part of the SQL; values are bound as parameters (SqlValue).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::sql {

class SqlText {
public:
    // Reading every character at compile time also refuses an array whose contents are not a
    // constant (a buffer filled at run time).
    template <std::size_t N>
    consteval SqlText(const char (&literal)[N]) : head_(literal, N - 1) {
        for (std::size_t i = 0; i + 1 < N; ++i)
            if (literal[i] == '\0') throw "SQL text holds a NUL character";
        if (literal[N - 1] != '\0') throw "SQL text must be a string literal";
    }

    SqlText& operator+=(const SqlText& more) {
        tail_.push_back(more.head_);
        tail_.insert(tail_.end(), more.tail_.begin(), more.tail_.end());
        return *this;
    }
    friend SqlText operator+(SqlText a, const SqlText& b) { return a += b; }

    // The pieces joined with the separator between neighbours (for " AND " lists).
    static SqlText join(const std::vector<SqlText>& items, const SqlText& separator) {
        SqlText out{Empty{}};
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += separator;
            out += items[i];
        }
        return out;
    }

    bool empty() const {
        if (!head_.empty()) return false;
        for (auto p : tail_)
            if (!p.empty()) return false;
        return true;
    }
    std::string str() const {
        std::string s(head_);
        for (auto p : tail_) s += p;
        return s;
    }

private:
    struct Empty {};
    explicit SqlText(Empty) {}
    std::string_view head_;
    std::vector<std::string_view> tail_;
};

// One value bound to a parameter.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// Binds values to ?1 ... ?n; fails when their number differs from the statement's parameter count
// or a bind fails.
Status bind_values(Stmt& st, const std::vector<SqlValue>& values);

}  // namespace corvane::sql
