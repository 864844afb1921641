#pragma once
// The terminal snapshot as the risk checks read it: the engine's parsed SNAPSHOT reply (account
// figures, the order symbol's contract data, the rows with the terminal's own risk measurements,
// and the order and modify probes).
#include "engine/wire/snapshot.hpp"

namespace corvane::risk {

using engine::ModifyMeasure;
using engine::OrderMeasure;
using engine::RiskStatus;
using engine::SnapshotRow;
using engine::SymbolSpec;
using engine::TerminalSnapshot;

}  // namespace corvane::risk
