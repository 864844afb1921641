#include "agents/backtest_model/trade_fingerprint.hpp"

#include <charconv>

#include "agents/records/strat_refs.hpp"

namespace corvane::backtest_model {

namespace {

void append_fixed(std::string& out, double v, int decimals) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

}  // namespace

std::string trade_list_text(std::span<const Trade> trades) {
    std::string out;
    for (std::size_t i = 0; i < trades.size(); ++i) {
        const Trade& t = trades[i];
        if (i) out += '\n';
        out += t.side;
        out += ',';
        out += t.entry_time;
        out += ',';
        out += t.exit_time;
        out += ',';
        append_fixed(out, t.entry, 10);
        out += ',';
        append_fixed(out, t.exit, 10);
        out += ',';
        append_fixed(out, t.r, 9);
        out += ',';
        out += t.reason;
    }
    return out;
}

std::string trade_list_fingerprint(std::span<const Trade> trades) {
    return records::sha256_hex(trade_list_text(trades));
}

}  // namespace corvane::backtest_model
