#pragma once
// The model-free technical read: from the brief symbols' technicals, their measured outlooks and the
// economic calendar it builds finished symbol views (bias, confidence, scenarios, risks, a trade
// idea), the idea candidates and price levels of each symbol, and the brief's key events. Pure: no
// database, no clock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/brief/technicals.hpp"
#include "agents/brief/views.hpp"
#include "agents/calendar/calendar.hpp"

namespace corvane::brief {

// One horizon of a symbol's measured outlook (percent values).
struct OutlookRow {
    std::string horizon;
    std::uint64_t cases = 0;
    double higher_pct = 0;
    double avg_pct = 0;
    double base_pct = 0;
    double base_avg_pct = 0;
    double low_pct = 0;
    double high_pct = 0;
};

// How the symbol behaved on its own H1 history after scores like the current one.
struct MeasuredOutlook {
    std::string symbol;
    std::string band;
    double score = 0;
    std::uint64_t bars = 0;
    std::string first_bar;
    std::string last_bar;
    std::vector<OutlookRow> rows;
};

struct IdeaCandidate {
    std::string id;    // "L1".."L3", "S1".."S3"
    std::string side;  // "long", "short"
    std::string note;
    double entry = 0;
    double stop = 0;
    double target = 0;
    double reward_risk = 0;
    bool operator==(const IdeaCandidate&) const = default;
};

struct TechnicalRead {
    SymbolView view;
    std::vector<IdeaCandidate> candidates;
    std::vector<double> levels;
    double price = 0;
    double atr = 0;
};

struct TechnicalReadResult {
    std::vector<TechnicalRead> reads;
    std::vector<KeyEvent> key_events;
};

// `outlooks` runs parallel to `technicals` by position (missing or short means no outlook).
TechnicalReadResult technical_read(const std::vector<SymbolTechnicals>& technicals,
                                   const std::vector<std::optional<MeasuredOutlook>>& outlooks,
                                   const std::vector<calendar::CalendarEvent>& events);

std::string measured_outlook_text(const MeasuredOutlook& outlook);
std::string invalidation_text(std::string_view bias, const std::vector<double>& supports,
                              const std::vector<double>& resistances);
// Every finite level above 0 of the technicals (duplicates kept).
std::vector<double> technical_levels(const SymbolTechnicals& technicals);
// Appends the candidate when its rounded levels make sense and give at least 1.49R, and it is not
// already there.
void add_idea_candidate(std::vector<IdeaCandidate>& candidates, std::uint32_t digits, std::string_view id,
                        bool is_long, std::string_view note, double entry, double stop, double target);
std::vector<std::string> symbols_with_bias(const std::vector<SymbolView>& views, std::string_view bias);

// Numbers in a model-written text that look like prices of the symbol but are no level of its
// technical data (in text order, repeats kept). Empty for a price that is not finite or not above 0,
// or a non-finite ATR.
std::vector<double> stray_prices(std::string_view text, const TechnicalRead& read);

}  // namespace corvane::brief
