#pragma once
// Table-driven strict readers and writers of records (the settings sections, stored columns,
// result records ...). Each record declares its keys once (name, member, declaration order,
// required or defaulted); reading (object or array form, text or value path), the written text
// form and the Json value form all follow that table.
//
// Reading: keys are matched exactly; unknown keys are skipped; a repeated key fails "duplicate
// field `x`" (text path only: a Json value cannot hold one); a missing required key fails
// "missing field `x`"; the array form takes the members by position (missing trailing positions
// default, a missing required one fails "invalid length N, expected struct R with M elements",
// extra positions fail); kind checks fail "invalid type: ..., expected ..."; integers out of
// range fail "invalid value: ...". Text-path messages end " at line L column C".
//
// Include it from .cpp files only (it is template-heavy): a record used across files is
// declared with CORVANE_RECORD_IO(R) in a header and defined with CORVANE_RECORD_IO_IMPL(R).
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json/json_writer.hpp"
#include "core/result/result.hpp"
#include "core/json/record_source.hpp"

namespace corvane::json_io {

// A float as the reader's messages show it ("5.0", "0.25").
std::string float_for_message(double f);

template <class T>
struct TypeIo;  // static void read(Source&, T&); static void write(JsonSink&, const T&)

template <class R>
struct FieldDef {
    std::string_view name;
    void (*read)(Source&, R&);
    void (*write)(JsonSink&, const R&);
    bool required = false;                 // no default: the key must be present
    bool (*omit)(const R&) = nullptr;      // the writer leaves the key out when this says so
};

template <auto M>
struct MemberIo;
template <class R, class T, T R::*M>
struct MemberIo<M> {
    static void read(Source& s, R& r) { TypeIo<T>::read(s, r.*M); }
    static void write(JsonSink& w, const R& r) { TypeIo<T>::write(w, r.*M); }
};

#define CORVANE_FIELD(R, m) \
    ::corvane::json_io::FieldDef<R> { #m, &::corvane::json_io::MemberIo<&R::m>::read, &::corvane::json_io::MemberIo<&R::m>::write }
#define CORVANE_FIELD_REQUIRED(R, m) \
    ::corvane::json_io::FieldDef<R> { #m, &::corvane::json_io::MemberIo<&R::m>::read, &::corvane::json_io::MemberIo<&R::m>::write, true }
// Left out of the written form when the member is empty.
#define CORVANE_FIELD_OMIT_EMPTY(R, m)                                                             \
    ::corvane::json_io::FieldDef<R> {                                                         \
        #m, &::corvane::json_io::MemberIo<&R::m>::read, &::corvane::json_io::MemberIo<&R::m>::write, false, \
            [](const R& r) { return r.m.empty(); }                                                 \
    }

// Left out of the written form when the optional member holds nothing.
#define CORVANE_FIELD_OMIT_NULL(R, m)                                                              \
    ::corvane::json_io::FieldDef<R> {                                                              \
        #m, &::corvane::json_io::MemberIo<&R::m>::read, &::corvane::json_io::MemberIo<&R::m>::write, false, \
            [](const R& r) { return !r.m.has_value(); }                                            \
    }

// A record type: specialise RecordDef<R> with
//   static constexpr std::string_view name;       // "RiskLimits"
//   static std::span<const FieldDef<R>> fields();  // declaration order; required keys lead
//   static R defaults();                          // the values of keys that are missing
template <class R>
struct RecordDef;

template <class R>
void read_record(Source& s, R& out) {
    using Def = RecordDef<R>;
    auto fields = Def::fields();
    R r = Def::defaults();
    Kind k = s.peek();
    if (k == Kind::Object) {
        s.begin_object();
        std::uint64_t seen_bits[2] = {0, 0};  // up to 128 keys
        std::string key;
        while (s.next_key(key)) {
            std::size_t idx = fields.size();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name == key) {
                    idx = i;
                    break;
                }
            }
            if (idx == fields.size()) {
                s.skip_value();
                continue;
            }
            std::uint64_t bit = std::uint64_t{1} << (idx % 64);
            if (seen_bits[idx / 64] & bit) s.fail_at_key(fmt::format("duplicate field `{}`", key));
            seen_bits[idx / 64] |= bit;
            fields[idx].read(s, r);
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !(seen_bits[i / 64] & (std::uint64_t{1} << (i % 64))))
                s.fail(fmt::format("missing field `{}`", fields[i].name));
        }
    } else if (k == Kind::Array) {
        s.begin_array();
        std::size_t i = 0;
        for (; i < fields.size(); ++i) {
            if (!s.next_element()) break;
            fields[i].read(s, r);
        }
        if (i < fields.size()) {
            for (std::size_t k = i; k < fields.size(); ++k)
                if (fields[k].required)
                    s.fail(fmt::format("invalid length {}, expected struct {} with {} elements", i, Def::name, fields.size()));
        } else {
            s.end_record_array();
        }
    } else {
        s.fail_type(fmt::format("struct {}", Def::name));
    }
    out = std::move(r);
}

template <class R>
void write_record(JsonSink& w, const R& r) {
    w.begin_object();
    for (const auto& f : RecordDef<R>::fields()) {
        if (f.omit && f.omit(r)) continue;
        w.key(f.name);
        f.write(w, r);
    }
    w.end_object();
}

template <class R>
concept IsRecord = requires { RecordDef<R>::name; };

template <class R>
    requires IsRecord<R>
struct TypeIo<R> {
    static void read(Source& s, R& v) { read_record(s, v); }
    static void write(JsonSink& w, const R& v) { write_record(w, v); }
};

template <>
struct TypeIo<bool> {
    static void read(Source& s, bool& v) {
        if (s.peek() != Kind::Bool) s.fail_type("a boolean");
        v = s.take_bool();
    }
    static void write(JsonSink& w, bool v) { w.boolean(v); }
};

template <>
struct TypeIo<double> {
    static void read(Source& s, double& v) {
        if (s.peek() != Kind::Number) s.fail_type("f64");
        Number n = s.take_number();
        v = n.form == Number::Pos ? static_cast<double>(n.u) : n.form == Number::Neg ? static_cast<double>(n.i) : n.f;
    }
    static void write(JsonSink& w, double v) { w.real(v); }
};

// Unsigned integers of a given width; `what` is the expectation text ("u32", "u16", "u8").
template <class U, const char* What>
struct UnsignedIo {
    static void read(Source& s, U& v) {
        if (s.peek() != Kind::Number) s.fail_type(What);
        Number n = s.take_number();
        if (n.form == Number::Float) s.fail(fmt::format("invalid type: floating point `{}`, expected {}", float_for_message(n.f), What));
        if (n.form == Number::Neg) s.fail(fmt::format("invalid value: integer `{}`, expected {}", n.i, What));
        if (n.u > std::numeric_limits<U>::max()) s.fail(fmt::format("invalid value: integer `{}`, expected {}", n.u, What));
        v = static_cast<U>(n.u);
    }
    static void write(JsonSink& w, U v) { w.uinteger(v); }
};

template <class I, const char* What>
struct SignedIo {
    static void read(Source& s, I& v) {
        if (s.peek() != Kind::Number) s.fail_type(What);
        Number n = s.take_number();
        if (n.form == Number::Float) s.fail(fmt::format("invalid type: floating point `{}`, expected {}", float_for_message(n.f), What));
        if (n.form == Number::Pos) {
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                s.fail(fmt::format("invalid value: integer `{}`, expected {}", n.u, What));
            v = static_cast<I>(n.u);
        } else {
            if (n.i < std::numeric_limits<I>::min()) s.fail(fmt::format("invalid value: integer `{}`, expected {}", n.i, What));
            v = static_cast<I>(n.i);
        }
    }
    static void write(JsonSink& w, I v) { w.integer(v); }
};

inline constexpr char kU8[] = "u8";
inline constexpr char kU16[] = "u16";
inline constexpr char kU32[] = "u32";
inline constexpr char kI32[] = "i32";
inline constexpr char kI64[] = "i64";
inline constexpr char kU64[] = "u64";

template <> struct TypeIo<std::uint8_t> : UnsignedIo<std::uint8_t, kU8> {};
template <> struct TypeIo<std::uint16_t> : UnsignedIo<std::uint16_t, kU16> {};
template <> struct TypeIo<std::uint32_t> : UnsignedIo<std::uint32_t, kU32> {};
template <> struct TypeIo<std::int32_t> : SignedIo<std::int32_t, kI32> {};
template <> struct TypeIo<std::int64_t> : SignedIo<std::int64_t, kI64> {};
template <> struct TypeIo<std::uint64_t> : UnsignedIo<std::uint64_t, kU64> {};

template <>
struct TypeIo<std::string> {
    static void read(Source& s, std::string& v) {
        if (s.peek() != Kind::String) s.fail_type("a string");
        v = s.take_string();
    }
    static void write(JsonSink& w, const std::string& v) { w.string(v); }
};

template <class T>
struct TypeIo<std::vector<T>> {
    static void read(Source& s, std::vector<T>& v) {
        if (s.peek() != Kind::Array) s.fail_type("a sequence");
        s.begin_array();
        std::vector<T> out;
        while (s.next_element()) {
            T e{};
            TypeIo<T>::read(s, e);
            out.push_back(std::move(e));
        }
        v = std::move(out);
    }
    static void write(JsonSink& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& e : v) TypeIo<T>::write(w, e);
        w.end_array();
    }
};

// A pair of counts: an array of exactly two u32.
template <>
struct TypeIo<std::array<std::uint32_t, 2>> {
    static void read(Source& s, std::array<std::uint32_t, 2>& v) {
        if (s.peek() != Kind::Array) s.fail_type("an array of length 2");
        s.begin_array();
        std::array<std::uint32_t, 2> out{};
        for (std::size_t i = 0; i < 2; ++i) {
            if (!s.next_element()) s.fail(fmt::format("invalid length {}, expected an array of length 2", i));
            TypeIo<std::uint32_t>::read(s, out[i]);
        }
        s.end_record_array();
        v = out;
    }
    static void write(JsonSink& w, const std::array<std::uint32_t, 2>& v) {
        w.begin_array();
        w.uinteger(v[0]);
        w.uinteger(v[1]);
        w.end_array();
    }
};

// A pair or a triple ([label, value], [factor, expectancy, trades] ...): an array of exactly that
// many elements, each read and written by its own type.
template <class... Ts>
struct TypeIo<std::tuple<Ts...>> {
    static constexpr std::size_t N = sizeof...(Ts);
    static void read(Source& s, std::tuple<Ts...>& v) {
        auto expected = [] { return fmt::format("a tuple of size {}", N); };
        if (s.peek() != Kind::Array) s.fail_type(expected());
        s.begin_array();
        std::tuple<Ts...> out{};
        std::size_t i = 0;
        std::apply(
            [&](auto&... e) {
                (
                    [&](auto& x) {
                        if (!s.next_element()) s.fail(fmt::format("invalid length {}, expected {}", i, expected()));
                        TypeIo<std::remove_reference_t<decltype(x)>>::read(s, x);
                        ++i;
                    }(e),
                    ...);
            },
            out);
        s.end_record_array();
        v = std::move(out);
    }
    static void write(JsonSink& w, const std::tuple<Ts...>& v) {
        w.begin_array();
        std::apply([&](const auto&... e) { (TypeIo<std::remove_cvref_t<decltype(e)>>::write(w, e), ...); }, v);
        w.end_array();
    }
};

template <class A, class B>
struct TypeIo<std::pair<A, B>> {
    static void read(Source& s, std::pair<A, B>& v) {
        std::tuple<A, B> t;
        TypeIo<std::tuple<A, B>>::read(s, t);
        v = {std::move(std::get<0>(t)), std::move(std::get<1>(t))};
    }
    static void write(JsonSink& w, const std::pair<A, B>& v) {
        w.begin_array();
        TypeIo<A>::write(w, v.first);
        TypeIo<B>::write(w, v.second);
        w.end_array();
    }
};

// An optional value: null means not set.
template <class T>
struct TypeIo<std::optional<T>> {
    static void read(Source& s, std::optional<T>& v) {
        if (s.peek() == Kind::Null) {
            s.take_null();
            v.reset();
            return;
        }
        T e{};
        TypeIo<T>::read(s, e);
        v = std::move(e);
    }
    static void write(JsonSink& w, const std::optional<T>& v) {
        if (v) TypeIo<T>::write(w, *v);
        else w.null();
    }
};

// A map of entries by text key, written in ascending key order.
template <class T>
struct TypeIo<std::map<std::string, T>> {
    static void read(Source& s, std::map<std::string, T>& v) {
        if (s.peek() != Kind::Object) s.fail_type("a map");
        s.begin_object();
        std::map<std::string, T> out;
        std::string key;
        while (s.next_key(key)) {
            T e{};
            TypeIo<T>::read(s, e);
            out[key] = std::move(e);  // a repeated name keeps the later value, as the settings file always did
        }
        v = std::move(out);
    }
    static void write(JsonSink& w, const std::map<std::string, T>& v) {
        w.begin_object();
        for (const auto& [k, e] : v) {
            w.key(k);
            TypeIo<T>::write(w, e);
        }
        w.end_object();
    }
};

// Any JSON value: read as it stands, written with object members in byte order,
// integers as integers and other numbers in the shortest float form.
template <>
struct TypeIo<Json> {
    static void read(Source& s, Json& v) { v = s.take_json(); }
    static void write(JsonSink& w, const Json& v) {
        switch (v.type()) {
            case Json::value_t::null:
            case Json::value_t::discarded:
            case Json::value_t::binary: w.null(); break;
            case Json::value_t::boolean: w.boolean(v.get<bool>()); break;
            case Json::value_t::number_integer: w.integer(v.get<std::int64_t>()); break;
            case Json::value_t::number_unsigned: w.uinteger(v.get<std::uint64_t>()); break;
            case Json::value_t::number_float: w.real(v.get<double>()); break;
            case Json::value_t::string: w.string(v.get_ref<const std::string&>()); break;
            case Json::value_t::array:
                w.begin_array();
                for (const auto& e : v) write(w, e);
                w.end_array();
                break;
            case Json::value_t::object:
                w.begin_object();
                for (auto it = v.begin(); it != v.end(); ++it) {
                    w.key(it.key());
                    write(w, it.value());
                }
                w.end_object();
                break;
        }
    }
};

// UniqueKeyMap (json.hpp): a repeated name fails "duplicate field `x`" (text path).
template <class T>
struct TypeIo<UniqueKeyMap<T>> {
    static void read(Source& s, UniqueKeyMap<T>& v) {
        if (s.peek() != Kind::Object) s.fail_type("a map");
        s.begin_object();
        UniqueKeyMap<T> out;
        std::string key;
        while (s.next_key(key)) {
            T e{};
            TypeIo<T>::read(s, e);
            if (!out.emplace(key, std::move(e)).second) s.fail_at_key(fmt::format("duplicate field `{}`", key));
        }
        v = std::move(out);
    }
    static void write(JsonSink& w, const UniqueKeyMap<T>& v) { TypeIo<std::map<std::string, T>>::write(w, v); }
};

// Entry points: read a whole value of type T from text (only white space may follow) or from a
// Json value; write it to text or to a Json value.
template <class T>
Result<T> read_text(std::string_view text) {
    try {
        TextSource s(text);
        T v{};
        TypeIo<T>::read(s, v);
        s.finish();
        return v;
    } catch (const ReadFailure& f) {
        return fail(f.message);
    }
}

template <class T>
Result<T> read_value(const Json& value) {
    try {
        ValueSource s(value);
        T v{};
        TypeIo<T>::read(s, v);
        return v;
    } catch (const ReadFailure& f) {
        return fail(f.message);
    }
}

template <class T>
std::string write_text(const T& v, bool pretty, NumberForm numbers = NumberForm::Settings) {
    JsonTextWriter w(pretty, numbers);
    TypeIo<T>::write(w, v);
    return w.take();
}

template <class T>
Json write_value(const T& v) {
    JsonValueBuilder b;
    TypeIo<T>::write(b, v);
    return b.take();
}

}  // namespace corvane::json_io

// A record read and written from other files of this module: declare with
// CORVANE_RECORD_IO(R) in a shared header, define with CORVANE_RECORD_IO_IMPL(R) beside its
// RecordDef.
#define CORVANE_RECORD_IO(R)                                                                       \
    namespace corvane::json_io {                                                             \
    void read_##R(Source& s, R& v);                                                               \
    void write_##R(JsonSink& w, const R& v);                                                      \
    template <>                                                                                    \
    struct TypeIo<R> {                                                                             \
        static void read(Source& s, R& v) { read_##R(s, v); }                                     \
        static void write(JsonSink& w, const R& v) { write_##R(w, v); }                           \
    };                                                                                             \
    }

#define CORVANE_RECORD_IO_IMPL(R)                                                                  \
    namespace corvane::json_io {                                                             \
    void read_##R(Source& s, R& v) { read_record<R>(s, v); }                                      \
    void write_##R(JsonSink& w, const R& v) { write_record<R>(w, v); }                            \
    }
