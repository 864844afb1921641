#pragma once
// Streaming JSON writers that keep members in the order they are written (declaration order),
// for the text forms whose key order is not byte order: the settings file and the column record
// writers. One interface, two ends: text (compact or pretty) and a Json value.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace corvane {

// How floats are written.
//  - Stored: the compact stored form of json_number_text (exponent from 1e16 and below 1e-5).
//  - Settings: the settings-file form: shortest round-trip digits, ".0" on whole values, plain
//    decimal for magnitudes in [1e-6, 1e21) and exponent form outside it, written without "+"
//    ("1e21", "1.5e-7").
enum class NumberForm { Stored, Settings };

// The settings-file form of one float (see NumberForm::Settings); non-finite values give "null".
std::string settings_number_text(double value);

// Writes one JSON string with the escaping of the stored forms: \" \\ \b \f \n \r \t, the other
// control characters below 32 as \u00xx (lower-case hex), everything else unchanged.
void append_json_string(std::string& out, std::string_view s);

class JsonSink {
public:
    virtual ~JsonSink() = default;
    virtual void begin_object() = 0;
    virtual void key(std::string_view name) = 0;
    virtual void end_object() = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void null() = 0;
    virtual void boolean(bool v) = 0;
    virtual void integer(std::int64_t v) = 0;
    virtual void uinteger(std::uint64_t v) = 0;
    virtual void real(double v) = 0;
    virtual void string(std::string_view v) = 0;
};

// Text in member order. Pretty: two-space indent, one member or element per line, ": " after keys,
// "{}"/"[]" for empty containers, no final newline. Compact: no white space at all.
class JsonTextWriter final : public JsonSink {
public:
    explicit JsonTextWriter(bool pretty, NumberForm numbers = NumberForm::Settings);
    void begin_object() override;
    void key(std::string_view name) override;
    void end_object() override;
    void begin_array() override;
    void end_array() override;
    void null() override;
    void boolean(bool v) override;
    void integer(std::int64_t v) override;
    void uinteger(std::uint64_t v) override;
    void real(double v) override;
    void string(std::string_view v) override;

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void open(char c);
    void close(char c);
    std::string out_;
    bool pretty_;
    NumberForm numbers_;
    std::vector<int> counts_;  // members written so far, per open container
    bool after_key_ = false;
};

// Builds a Json value (objects end up in byte order, as every Json value is).
class JsonValueBuilder final : public JsonSink {
public:
    void begin_object() override;
    void key(std::string_view name) override;
    void end_object() override;
    void begin_array() override;
    void end_array() override;
    void null() override;
    void boolean(bool v) override;
    void integer(std::int64_t v) override;
    void uinteger(std::uint64_t v) override;
    void real(double v) override;
    void string(std::string_view v) override;

    Json take();

private:
    void put(Json v);
    std::vector<Json> stack_;
    std::vector<std::string> keys_;
    std::vector<Json> done_;
};

}  // namespace corvane
