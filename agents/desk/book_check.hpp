#pragma once
// The review of the open book (CheckupReport, as the positions checkup measures it), its JSON form,
// the plain-text book check code writes from it with no AI, and the legs that turn a position
// (symbol and side) into signed exposure per currency or instrument class.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
class JsonWriter;
}

namespace corvane::desk {

struct CheckupPosition {
    std::int64_t ticket = 0;
    std::string symbol;
    std::string side;
    double lots = 0;
    double open = 0;
    double sl = 0;
    double tp = 0;
    double price = 0;
    double profit = 0;
    std::optional<double> r;
    std::string zone = "unknown";
    std::optional<double> risk_money;
    std::optional<double> risk_pct;
    std::optional<std::int32_t> score;
    std::string score_label;
    std::optional<bool> agrees;
    std::optional<double> hours_open;
    std::vector<std::string> events;
    std::vector<std::string> notes;
};

struct CheckupReport {
    std::int64_t at_ms = 0;
    std::optional<double> equity;
    std::vector<CheckupPosition> positions;
    std::optional<double> heat_pct;
    std::uint32_t unstopped = 0;
    std::map<std::string, std::int32_t> exposure;      // class legs, nets of 0 left out
    std::map<std::string, std::int32_t> cap_exposure;  // currency legs, nets of 0 left out
    std::vector<std::string> notes;
};

// The `position_check` answer: 8 keys, positions of 19 keys, in the record's order; numbers that
// are not finite as null.
void write_checkup_json(JsonWriter& w, const CheckupReport& report);
std::string checkup_json(const CheckupReport& report);

// Lines joined with "\n": the header, the net exposure, the book's notes, a line per position with
// its notes.
std::string book_check_text(const CheckupReport& report);

// A leg: a currency code or class name ("Metals", "Indices") and its sign (+1 long, -1 short).
struct Leg {
    std::string name;
    int sign = 0;
    bool operator==(const Leg&) const = default;
};
// +1 when the side is exactly "buy" in any letter case, else -1; class legs, then the pair's legs
// not already there.
std::vector<Leg> currency_legs(std::string_view symbol, std::string_view side);
std::vector<Leg> class_legs(std::string_view symbol, int sign);
std::vector<Leg> pair_legs(std::string_view symbol, int sign);

// The report's two maps summed again from its positions (class legs; currency legs).
void rebuild_exposure(CheckupReport& report);

}  // namespace corvane::desk
