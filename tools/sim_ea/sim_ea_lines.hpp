#pragma once
// The simulated Expert Advisor's own reading of command lines and writing of reply lines, written
// from the line rules independently of the engine's encoder and parser (only the protocol
// constants are shared), so that a misreading on one side cannot confirm itself on the other.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::sim_ea {

// "@{id}|{wire}" split into id and wire; nothing when the line is not a dispatch line.
std::optional<std::pair<std::string, std::string>> split_dispatch(std::string_view line);

// Fields of a command line (split on every "|", empty fields kept).
std::vector<std::string> split_fields(std::string_view wire);

// Numbers as the EA writes them: up to eight decimals, no trailing zeros, never an exponent.
std::string num(double v);

// Builds one reply line: "OK|KIND|k|v..." or "ERR|CODE[|message]|k|v...", rows after "REC".
class ReplyWriter {
public:
    static ReplyWriter ok(std::string_view kind);
    static ReplyWriter err(std::string_view code, std::optional<std::string_view> message = {});
    // An order acknowledgement: "OK|TICKET|t|..." (read as kind ORDER).
    static ReplyWriter order_ok(std::int64_t ticket);

    ReplyWriter& field(std::string_view key, std::string_view value);
    ReplyWriter& field(std::string_view key, double value);
    ReplyWriter& field_int(std::string_view key, std::int64_t value);
    ReplyWriter& rec();
    std::string done(std::string_view req_id) const;  // with REQ_ID
    std::string done_unsolicited() const;             // without REQ_ID

private:
    std::string text_;
};

}  // namespace corvane::sim_ea
