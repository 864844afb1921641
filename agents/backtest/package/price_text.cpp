#include "agents/backtest/package/price_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "agents/records/strat_refs.hpp"

namespace corvane::backtest {
namespace {

char* put_price_number(char* p, double v);

// Collects the text and, when hashing, hands it to the digest in pieces of about 64 KiB.
class TextOut {
public:
    explicit TextOut(std::string& buf, records::Sha256Stream* hash = nullptr) : buf_(buf), hash_(hash) {}
    std::string& buf() { return buf_; }
    void maybe_flush() {
        if (hash_ && buf_.size() >= kChunk) flush();
    }
    void flush() {
        if (!hash_) return;
        hash_->update(buf_);
        buf_.clear();
    }
    static constexpr std::size_t kChunk = 64 * 1024;

private:
    std::string& buf_;
    records::Sha256Stream* hash_;
};

void append_int(std::string& out, std::int64_t v) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    out.append(b, r.ptr);
}

void write_series_block(TextOut& o, std::uint32_t digits, const SeriesView& series) {
    std::string& out = o.buf();
    out += "#series ";
    out += series.name;
    out += ' ';
    append_int(out, digits);
    out += '\n';
    const bool read = series.seconds.size() == series.bars.size();
    char line[2048];  // six numbers of at most 400 characters each
    for (std::size_t i = 0; i < series.bars.size(); ++i) {
        const Bar& b = series.bars[i];
        std::int64_t t = 0;
        if (!read) t = market::parse_mt_time(b.time).value_or(0);
        else if (series.seconds[i] != series.unreadable) t = series.seconds[i];
        char* p = std::to_chars(line, line + 24, t).ptr;
        for (double v : {b.open, b.high, b.low, b.close, b.volume}) {
            *p++ = ',';
            p = put_price_number(p, v);
        }
        *p++ = '\n';
        out.append(line, p);
        o.maybe_flush();
    }
}

void write_all(TextOut& o, std::span<const SeriesView> series, std::span<const FundsRow> funds,
               std::span<const RatesRow> rates, std::uint32_t digits) {
    for (const auto& s : series) write_series_block(o, digits, s);
    std::string& out = o.buf();
    if (!funds.empty()) {
        out += "#funds\n";
        for (const auto& f : funds) {
            append_int(out, f.t);
            out += ',';
            append_price_number(out, f.first);
            out += ',';
            append_price_number(out, f.second);
            out += '\n';
            o.maybe_flush();
        }
    }
    if (!rates.empty()) {
        out += "#rates\n";
        for (const auto& r : rates) {
            append_int(out, r.t);
            out += ',';
            append_price_number(out, r.value);
            out += '\n';
            o.maybe_flush();
        }
    }
}

void write_all(TextOut& o, const PriceSet& prices, std::string_view main_name) {
    std::vector<SeriesView> series;
    series.reserve(prices.extra.size() + 1);
    series.push_back({main_name, prices.bars, {}, 0});
    for (const auto& [name, bars] : prices.extra) series.push_back({name, bars, {}, 0});
    write_all(o, series, prices.funds, prices.rates, prices.digits);
}

// Signed 64-bit decimal: optional "+" or "-", at least one digit, in range, nothing else.
bool read_i64(std::string_view s, std::int64_t& v) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return false;
    }
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Unsigned 32-bit decimal with an optional "+".
bool read_u32(std::string_view s, std::uint32_t& v) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool equals_lower(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The usual decimal grammar: optional sign, digits with an optional point and exponent, or inf,
// infinity or nan in any letter case; no white space.
bool read_float(std::string_view s, double& v) {
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    if (equals_lower(s, "inf") || equals_lower(s, "infinity")) {
        v = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (equals_lower(s, "nan")) {
        v = neg ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (!((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) return false;
    double x = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    if (r.ptr != s.data() + s.size()) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the nearest value (infinity or zero), as strtod gives.
        std::string copy(s);
        x = std::strtod(copy.c_str(), nullptr);
    } else if (r.ec != std::errc()) {
        return false;
    }
    v = neg ? -x : x;
    return true;
}

// Splits at every comma into exactly n fields; false when the count differs.
template <std::size_t N>
bool split_fields(std::string_view line, std::string_view (&out)[N]) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t comma = line.find(',', start);
        if (i + 1 < N) {
            if (comma == std::string_view::npos) return false;
            out[i] = line.substr(start, comma - start);
            start = comma + 1;
        } else {
            if (comma != std::string_view::npos) return false;
            out[i] = line.substr(start);
        }
    }
    return true;
}

// Writes one float at p (room for 400 characters: the smallest subnormal written out is 327).
char* put_price_number(char* p, double v) {
    if (std::isnan(v)) return std::copy_n("NaN", 3, p);
    if (std::isinf(v)) return v < 0 ? std::copy_n("-inf", 4, p) : std::copy_n("inf", 3, p);
    char b[40];
    auto r = std::to_chars(b, b + sizeof b, v);
    std::string_view s(b, static_cast<std::size_t>(r.ptr - b));
    const std::size_t e = s.find('e');
    if (e == std::string_view::npos) return std::copy(s.begin(), s.end(), p);  // "1", "1523", "0.1", "-0"
    // The shortest digits came in exponent form: lay them out positionally.
    const bool neg = s.front() == '-';
    std::string_view mant = s.substr(neg ? 1 : 0, e - (neg ? 1 : 0));
    std::string_view ex = s.substr(e + 1);
    if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
    int exp = 0;
    std::from_chars(ex.data(), ex.data() + ex.size(), exp);
    char digits[24];
    std::size_t n = 0;
    for (char c : mant)
        if (c != '.') digits[n++] = c;
    const long point = static_cast<long>(exp) + 1;  // digits before the decimal point
    if (neg) *p++ = '-';
    if (point <= 0) {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, -point, '0');
        p = std::copy_n(digits, n, p);
    } else if (point >= static_cast<long>(n)) {
        p = std::copy_n(digits, n, p);
        p = std::fill_n(p, point - static_cast<long>(n), '0');
    } else {
        p = std::copy_n(digits, point, p);
        *p++ = '.';
        p = std::copy_n(digits + point, static_cast<long>(n) - point, p);
    }
    return p;
}

}  // namespace

void append_price_number(std::string& out, double v) {
    char b[400];
    out.append(b, put_price_number(b, v));
}

std::string write_package_prices(const PriceSet& prices, std::string_view main_name) {
    std::string out;
    out.reserve(48 * prices.bars.size() + 64);
    TextOut o(out);
    write_all(o, prices, main_name);
    return out;
}

std::string prices_data_hash(const PriceSet& prices, std::string_view main_name) {
    records::Sha256Stream hash;
    std::string buf;
    buf.reserve(TextOut::kChunk + 4096);
    TextOut o(buf, &hash);
    write_all(o, prices, main_name);
    o.flush();
    return hash.finish_hex();
}

std::string prices_data_hash_of(std::span<const SeriesView> series, std::span<const FundsRow> funds,
                                std::span<const RatesRow> rates, std::uint32_t digits) {
    records::Sha256Stream hash;
    std::string buf;
    buf.reserve(TextOut::kChunk + 4096);
    TextOut o(buf, &hash);
    write_all(o, series, funds, rates, digits);
    o.flush();
    return hash.finish_hex();
}

Result<ParsedPrices> parse_package_prices(std::string_view text) {
    enum class Section { None, Series, Funds, Rates };
    ParsedPrices out;
    PriceSet& p = out.prices;
    // One bar per line at most: room for all of them up front, so the list never moves its bars.
    p.bars.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    Section section = Section::None;
    bool seen_series = false;
    std::vector<Bar>* target = nullptr;  // where the current series' bars go
    std::size_t line_no = 0;
    std::size_t pos = 0;
    auto bad = [&] { return fail(fmt::format("the stored prices can't be read (line {})", line_no)); };
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        const bool last = nl == std::string_view::npos;
        if (last && pos == text.size()) break;  // the text ended with a line feed
        std::string_view line = text.substr(pos, last ? std::string_view::npos : nl - pos);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = last ? text.size() + 1 : nl + 1;

        if (!line.empty()) {
            if (line.size() >= 8 && line.starts_with("#series ")) {
                std::string_view rest = line.substr(8);
                std::size_t sp = rest.find(' ');
                std::string_view name = rest.substr(0, sp);
                if (name.empty() || sp == std::string_view::npos) return bad();
                std::string_view digits_text = rest.substr(sp + 1);
                digits_text = digits_text.substr(0, digits_text.find(' '));
                std::uint32_t digits = 0;
                if (!read_u32(digits_text, digits)) return bad();
                p.digits = digits;
                section = Section::Series;
                if (!seen_series) {
                    seen_series = true;
                    out.main_name = std::string(name);
                } else {
                    auto& list = p.extra[std::string(name)];
                    list.clear();
                }
                // A later block under the main series' name still feeds the main series.
                target = name == out.main_name ? &p.bars : &p.extra[std::string(name)];
            } else if (line == "#funds") {
                section = Section::Funds;
            } else if (line == "#rates") {
                section = Section::Rates;
            } else {
                switch (section) {
                    case Section::None: return bad();
                    case Section::Series: {
                        std::string_view f[6];
                        if (!split_fields(line, f)) return bad();
                        Bar b;
                        std::int64_t t = 0;
                        if (!read_i64(f[0], t) || !read_float(f[1], b.open) || !read_float(f[2], b.high) ||
                            !read_float(f[3], b.low) || !read_float(f[4], b.close) || !read_float(f[5], b.volume))
                            return bad();
                        b.time = market::format_mt_time(t);
                        target->push_back(std::move(b));
                        break;
                    }
                    case Section::Funds: {
                        std::string_view f[3];
                        FundsRow r;
                        if (!split_fields(line, f) || !read_i64(f[0], r.t) || !read_float(f[1], r.first) ||
                            !read_float(f[2], r.second))
                            return bad();
                        p.funds.push_back(r);
                        break;
                    }
                    case Section::Rates: {
                        std::string_view f[2];
                        RatesRow r;
                        if (!split_fields(line, f) || !read_i64(f[0], r.t) || !read_float(f[1], r.value)) return bad();
                        p.rates.push_back(r);
                        break;
                    }
                }
            }
        }
        ++line_no;
    }
    if (!seen_series) return fail("the stored package has no prices");
    return out;
}

}  // namespace corvane::backtest
