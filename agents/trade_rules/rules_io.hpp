#pragma once
// The rules record's reader and writer for other record readers of this module (include from .cpp
// files only: it pulls in the template-heavy record_io.hpp).
#include "agents/trade_rules/rules.hpp"
#include "core/json/record_io.hpp"

namespace corvane::json_io {
void read_trade_rules(Source& s, trade_rules::Rules& v);
void write_trade_rules(JsonSink& w, const trade_rules::Rules& v);
template <>
struct TypeIo<trade_rules::Rules> {
    static void read(Source& s, trade_rules::Rules& v) { read_trade_rules(s, v); }
    static void write(JsonSink& w, const trade_rules::Rules& v) { write_trade_rules(w, v); }
};
}  // namespace corvane::json_io
