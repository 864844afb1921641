#pragma once
#include <expected>
#include <string>
#include <utility>

namespace corvane {

// A failure as a value: the sentence shown to the trader unchanged and, in the engine and risk
// manager, the upper-case reason code (empty elsewhere).
struct Error {
    std::string message;
    std::string code;

    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message), {}});
}

inline std::unexpected<Error> fail_code(std::string code, std::string message) {
    return std::unexpected(Error{std::move(message), std::move(code)});
}

}  // namespace corvane

// Binds `var` to the value of `expr` (a Result), or returns its error from the enclosing function.
#define CORVANE_TRY(var, expr)   \
    auto var = (expr);           \
    if (!var) return std::unexpected(std::move(var).error())

// Assigns the value of `expr` (a Result) to `lhs`, or returns its error from the enclosing function.
#define CORVANE_TRY_ASSIGN(lhs, expr)                                                      \
    do {                                                                                   \
        auto corvane_try_value_ = (expr);                                                  \
        if (!corvane_try_value_) return std::unexpected(std::move(corvane_try_value_).error()); \
        lhs = std::move(*corvane_try_value_);                                              \
    } while (0)
