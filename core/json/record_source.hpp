#pragma once
// The two paths a record is read along: straight from JSON text (messages carry
// " at line L column C"; a repeated key is refused) or from an already parsed Json value (no
// position). Record readers are written once against `Source`; see record_io.hpp.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::json_io {

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Number {
    enum Form { Pos, Neg, Float } form = Pos;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
};

// Thrown inside a reader and caught at its public entry, which returns it as an Error.
// The message is complete (position included on the text path).
struct ReadFailure : std::exception {
    std::string message;
    explicit ReadFailure(std::string m) : message(std::move(m)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

class Source {
public:
    virtual ~Source() = default;
    // Kind of the next value (white space skipped); a malformed start fails.
    virtual Kind peek() = 0;
    virtual void take_null() = 0;
    virtual bool take_bool() = 0;
    virtual Number take_number() = 0;
    virtual std::string take_string() = 0;
    // Objects: begin_object, then next_key until it returns false; after a true return the
    // member's value is next.
    virtual void begin_object() = 0;
    virtual bool next_key(std::string& key) = 0;
    // Arrays: begin_array, then next_element until it returns false.
    virtual void begin_array() = 0;
    virtual bool next_element() = 0;
    // A record read in array form has used every key: the array must end here.
    virtual void end_record_array() = 0;
    virtual void skip_value() = 0;
    // The next value whole, as a Json value (any well-formed JSON).
    virtual Json take_json() = 0;
    // Fails the read with `message` (the text path appends the position).
    [[noreturn]] virtual void fail(std::string message) = 0;
    // Same, positioned at the closing quote of the last key read (a repeated key).
    [[noreturn]] virtual void fail_at_key(std::string message) {
        fail(std::move(message));
        __builtin_unreachable();
    }

    // "invalid type: {unexpected}, expected {what}" for the next value.
    [[noreturn]] void fail_type(std::string_view expected);
};

// The text path over one JSON document; `finish` checks that only white space follows.
class TextSource final : public Source {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    Kind peek() override;
    void take_null() override;
    bool take_bool() override;
    Number take_number() override;
    std::string take_string() override;
    void begin_object() override;
    bool next_key(std::string& key) override;
    void begin_array() override;
    bool next_element() override;
    void end_record_array() override;
    void skip_value() override;
    Json take_json() override;
    [[noreturn]] void fail(std::string message) override;
    [[noreturn]] void fail_at_key(std::string message) override;
    void finish();

private:
    void skip_ws();
    int next_char();  // -1 at the end
    void expect_word(std::string_view word);
    void parse_string_into(std::string& out);
    [[noreturn]] void fail_eof(std::string_view what);
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t key_end_ = 0;
    std::vector<bool> first_;  // per open container: no member read yet
    int depth_ = 0;
};

// The value path over a parsed value.
class ValueSource final : public Source {
public:
    explicit ValueSource(const Json& root) : cur_(&root) {}
    Kind peek() override;
    void take_null() override;
    bool take_bool() override;
    Number take_number() override;
    std::string take_string() override;
    void begin_object() override;
    bool next_key(std::string& key) override;
    void begin_array() override;
    bool next_element() override;
    void end_record_array() override;
    void skip_value() override;
    Json take_json() override;
    [[noreturn]] void fail(std::string message) override;

private:
    struct Frame {
        const Json* node;
        std::size_t index;
        std::vector<std::pair<const std::string*, const Json*>> members;  // objects only
    };
    std::vector<Frame> frames_;
    const Json* cur_;
};

}  // namespace corvane::json_io
