#include "agents/backtest/keep_open_io.hpp"

namespace corvane::json_io {

#define REQ(R, m) CORVANE_FIELD_REQUIRED(R, m)
#define OPT(R, m) CORVANE_FIELD(R, m)

template <>
struct RecordDef<OpenTrade> {
    static constexpr std::string_view name = "OpenTrade";
    static OpenTrade defaults() { return {}; }
    static std::span<const FieldDef<OpenTrade>> fields() {
        static const FieldDef<OpenTrade> f[] = {
            REQ(OpenTrade, side),      REQ(OpenTrade, entry_time), REQ(OpenTrade, entry), REQ(OpenTrade, stop),
            REQ(OpenTrade, initial_stop), REQ(OpenTrade, target), REQ(OpenTrade, stop_kind), REQ(OpenTrade, bars),
            REQ(OpenTrade, open_r),    REQ(OpenTrade, mfe_r),      REQ(OpenTrade, mae_r),
            OPT(OpenTrade, exit_next_open)};
        return f;
    }
};

template <>
struct RecordDef<QueuedEntry> {
    static constexpr std::string_view name = "QueuedEntry";
    static QueuedEntry defaults() { return {}; }
    static std::span<const FieldDef<QueuedEntry>> fields() {
        static const FieldDef<QueuedEntry> f[] = {REQ(QueuedEntry, side), REQ(QueuedEntry, decided_at),
                                                  REQ(QueuedEntry, stop_dist)};
        return f;
    }
};

#undef REQ
#undef OPT

}  // namespace corvane::json_io

CORVANE_RECORD_IO_IMPL(OpenTrade)
CORVANE_RECORD_IO_IMPL(QueuedEntry)

namespace corvane::backtest {

std::string open_trade_json(const OpenTrade& t) { return json_io::write_text(t, false, NumberForm::Stored); }
Result<OpenTrade> read_open_trade(std::string_view text) { return json_io::read_text<OpenTrade>(text); }
std::string queued_entry_json(const QueuedEntry& q) { return json_io::write_text(q, false, NumberForm::Stored); }
Result<QueuedEntry> read_queued_entry(std::string_view text) { return json_io::read_text<QueuedEntry>(text); }

}  // namespace corvane::backtest
