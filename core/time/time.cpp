#include "core/time/time.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <date/tz.h>
#include <fmt/format.h>

namespace corvane {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

constexpr const char* kDayShort[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kDayLong[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr const char* kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};

void put2(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + (v / 10) % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

CivilTime civil_of(std::int64_t ms) {
    CivilTime t;
    std::int64_t days = floor_div(ms, kMsPerDay);
    std::int64_t rest = ms - days * kMsPerDay;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3'600'000);
    t.minute = static_cast<int>(rest / 60'000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.millisecond = static_cast<int>(rest % 1000);
    // 1970-01-01 was a Thursday (ISO 4).
    t.iso_weekday = static_cast<int>(((days % 7) + 7 + 3) % 7) + 1;
    return t;
}

const date::time_zone* find_zone(std::string_view name) {
    if (name.empty()) return nullptr;
    try {
        return date::locate_zone(std::string(name));
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::mutex g_local_mu;
std::string g_local_override;

std::string civil_text(const CivilTime& t) { return format_civil(t, "%F %T"); }

}  // namespace

std::int64_t days_from_civil(int y, int m, int d) {
    // Howard Hinnant's days_from_civil.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

bool is_valid_date(int y, int m, int d) { return m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m); }

CivilTime utc_civil(std::int64_t ms) { return civil_of(ms); }

std::int64_t utc_ms(const CivilTime& t) {
    return days_from_civil(t.year, t.month, t.day) * kMsPerDay + t.hour * 3'600'000LL + t.minute * 60'000LL +
           t.second * 1000LL + t.millisecond;
}

std::int64_t utc_day_start_ms(std::int64_t ms) { return floor_div(ms, kMsPerDay) * kMsPerDay; }
std::int64_t next_utc_day_start_ms(std::int64_t ms) { return utc_day_start_ms(ms) + kMsPerDay; }

std::string format_civil(const CivilTime& t, std::string_view f, int offset_seconds, std::string_view abbreviation) {
    std::string out;
    out.reserve(f.size() + 16);
    int wd = (t.iso_weekday >= 1 && t.iso_weekday <= 7) ? t.iso_weekday : 1;
    for (std::size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (c != '%' || i + 1 >= f.size()) {
            out.push_back(c);
            continue;
        }
        char k = f[++i];
        switch (k) {
            case 'Y': out += fmt::format("{:04}", t.year); break;
            case 'y': put2(out, ((t.year % 100) + 100) % 100); break;
            case 'm': put2(out, t.month); break;
            case 'd': put2(out, t.day); break;
            case 'e': out += fmt::format("{:2}", t.day); break;
            case 'H': put2(out, t.hour); break;
            case 'I': put2(out, t.hour % 12 == 0 ? 12 : t.hour % 12); break;
            case 'p': out += t.hour < 12 ? "AM" : "PM"; break;
            case 'M': put2(out, t.minute); break;
            case 'S': put2(out, t.second); break;
            case 'F':
                out += fmt::format("{:04}-", t.year);
                put2(out, t.month);
                out.push_back('-');
                put2(out, t.day);
                break;
            case 'T':
                put2(out, t.hour);
                out.push_back(':');
                put2(out, t.minute);
                out.push_back(':');
                put2(out, t.second);
                break;
            case 'j': {
                auto doy = days_from_civil(t.year, t.month, t.day) - days_from_civil(t.year, 1, 1) + 1;
                out += fmt::format("{:03}", doy);
                break;
            }
            case 'a': out += kDayShort[wd - 1]; break;
            case 'A': out += kDayLong[wd - 1]; break;
            case 'b': out += kMonthShort[(t.month - 1) % 12]; break;
            case 'B': out += kMonthLong[(t.month - 1) % 12]; break;
            case 'u': out.push_back(static_cast<char>('0' + wd)); break;
            case 'w': out.push_back(static_cast<char>('0' + wd % 7)); break;
            case 'z': {
                int off = offset_seconds;
                out.push_back(off < 0 ? '-' : '+');
                if (off < 0) off = -off;
                put2(out, off / 3600);
                put2(out, off / 60 % 60);
                break;
            }
            case 'Z': out.append(abbreviation); break;
            case '%': out.push_back('%'); break;
            case '-':
                if (i + 1 < f.size() && f[i + 1] == 'd') {
                    ++i;
                    out += std::to_string(t.day);
                    break;
                }
                out.push_back('%');
                out.push_back('-');
                break;
            case '3':
                if (i + 1 < f.size() && f[i + 1] == 'f') {
                    ++i;
                    out += fmt::format("{:03}", t.millisecond);
                    break;
                }
                [[fallthrough]];
            default:
                out.push_back('%');
                out.push_back(k);
        }
    }
    return out;
}

std::string format_utc(std::int64_t ms, std::string_view f) { return format_civil(civil_of(ms), f); }

std::string utc_date_text(std::int64_t ms) { return format_utc(ms, "%F"); }

bool utc_in_calendar_range(std::int64_t ms) {
    // 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z.
    constexpr std::int64_t kFirst = -62'167'219'200'000;
    constexpr std::int64_t kEnd = 253'402'300'800'000;
    return ms >= kFirst && ms < kEnd;
}

UtcDate utc_date_from_ms(std::int64_t ms) {
    if (!utc_in_calendar_range(ms)) return UtcDate{};
    CivilTime t = civil_of(ms);
    UtcDate d;
    d.year = t.year;
    d.month = t.month;
    d.day = t.day;
    d.ordinal = static_cast<int>(days_from_civil(t.year, t.month, t.day) - days_from_civil(t.year, 1, 1) + 1);
    d.iso_weekday = t.iso_weekday;
    return d;
}

std::size_t rfc3339_micros_into(char* buf, std::int64_t us) {
    std::int64_t ms = floor_div(us, 1000);
    int micros = static_cast<int>(us - ms * 1000);
    CivilTime t = civil_of(ms);
    auto put = [&](std::size_t at, int v, int width) {
        for (int k = width - 1; k >= 0; --k) {
            buf[at + static_cast<std::size_t>(k)] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
    };
    // Out of the four-digit range (never reached by a running clock): keep the width fixed.
    if (t.year < 0 || t.year > 9999) t.year = t.year < 0 ? 0 : 9999;
    put(0, t.year, 4);
    buf[4] = '-';
    put(5, t.month, 2);
    buf[7] = '-';
    put(8, t.day, 2);
    buf[10] = 'T';
    put(11, t.hour, 2);
    buf[13] = ':';
    put(14, t.minute, 2);
    buf[16] = ':';
    put(17, t.second, 2);
    buf[19] = '.';
    put(20, t.millisecond * 1000 + micros, 6);
    buf[26] = 'Z';
    return 27;
}

std::string rfc3339_micros(std::int64_t us) {
    char buf[27];
    return std::string(buf, rfc3339_micros_into(buf, us));
}

std::string rfc3339_ms(std::int64_t ms) { return format_utc(ms, "%FT%T.%3fZ"); }

std::int64_t now_us() {
    using namespace std::chrono;
    auto v = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return v < 0 ? 0 : v;
}

// ---------------------------------------------------------------------------------------------

bool zone_exists(std::string_view zone) { return find_zone(zone) != nullptr; }

Result<ZonedCivil> to_zone(std::int64_t ms, std::string_view zone) {
    const auto* tz = find_zone(zone);
    if (!tz) return fail(fmt::format("unknown time zone {}", zone));
    std::int64_t secs = floor_div(ms, 1000);
    auto info = tz->get_info(date::sys_seconds{std::chrono::seconds{secs}});
    ZonedCivil z;
    z.offset_seconds = static_cast<int>(info.offset.count());
    z.abbreviation = info.abbrev;
    z.local = civil_of(ms + z.offset_seconds * 1000LL);
    return z;
}

Result<std::int64_t> from_zone(const CivilTime& local, std::string_view zone, LocalChoice choice) {
    const auto* tz = find_zone(zone);
    if (!tz) return fail(fmt::format("unknown time zone {}", zone));
    CivilTime whole = local;
    whole.millisecond = 0;
    std::int64_t local_secs = floor_div(utc_ms(whole), 1000);
    auto li = tz->get_info(date::local_seconds{std::chrono::seconds{local_secs}});
    std::int64_t secs;
    switch (li.result) {
        case date::local_info::unique: secs = local_secs - li.first.offset.count(); break;
        case date::local_info::nonexistent:
            if (choice == LocalChoice::Refuse)
                return fail(fmt::format("{} does not exist in {}", civil_text(local), zone));
            // Both choices land on the moment of the change.
            secs = li.first.end.time_since_epoch().count();
            return secs * 1000;
        case date::local_info::ambiguous:
            if (choice == LocalChoice::Refuse)
                return fail(fmt::format("{} is ambiguous in {}", civil_text(local), zone));
            secs = local_secs -
                   (choice == LocalChoice::Earliest ? li.first.offset.count() : li.second.offset.count());
            break;
        default: secs = local_secs - li.first.offset.count();
    }
    return secs * 1000 + local.millisecond;
}

Result<std::string> format_in_zone(std::int64_t ms, std::string_view zone, std::string_view f) {
    auto z = to_zone(ms, zone);
    if (!z) return std::unexpected(z.error());
    return format_civil(z->local, f, z->offset_seconds, z->abbreviation);
}

const date::time_zone* system_zone() {
    static std::mutex mu;
    static const date::time_zone* zone = nullptr;
    static std::optional<std::chrono::steady_clock::time_point> looked_up;
    std::lock_guard lock(mu);
    const auto now = std::chrono::steady_clock::now();
    if (!looked_up || now - *looked_up >= std::chrono::minutes(1)) {
        try {
            zone = date::current_zone();
        } catch (const std::exception&) {
            zone = nullptr;
        }
        looked_up = now;
    }
    return zone;
}

std::string local_zone_name() {
    {
        std::lock_guard lock(g_local_mu);
        if (!g_local_override.empty()) return g_local_override;
    }
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view name = tz;
        if (name.front() == ':') name.remove_prefix(1);
        if (zone_exists(name)) return std::string(name);
    }
    if (const auto* z = system_zone()) return std::string(z->name());
    return "UTC";
}

void set_local_zone(std::string zone) {
    std::lock_guard lock(g_local_mu);
    g_local_override = std::move(zone);
}

ZonedCivil to_local(std::int64_t ms) {
    auto z = to_zone(ms, local_zone_name());
    if (z) return *z;
    return ZonedCivil{civil_of(ms), 0, "UTC"};
}

std::int64_t from_local(const CivilTime& local, LocalChoice choice) {
    if (choice == LocalChoice::Refuse) choice = LocalChoice::Earliest;
    auto r = from_zone(local, local_zone_name(), choice);
    return r ? *r : utc_ms(local);
}

std::string format_local(std::int64_t ms, std::string_view f) {
    auto z = to_local(ms);
    return format_civil(z.local, f, z.offset_seconds, z.abbreviation);
}

}  // namespace corvane
