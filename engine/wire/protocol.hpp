#pragma once
// Protocol constants of the command and reply lines exchanged with the Expert Advisor.
//
// Header only and free of engine types: the simulated Expert Advisor in tools/ includes this file
// and nothing else of the engine, so that its own encoder and parser stay independent.
#include <cstdint>
#include <string_view>

namespace corvane::wire {

inline constexpr char kSep = '|';             // field separator of every line
inline constexpr char kDispatchMark = '@';    // a dispatch line is "@{id}|{wire}"

// Reply heads and markers.
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kErr = "ERR";
inline constexpr std::string_view kRec = "REC";
inline constexpr std::string_view kReqId = "REQ_ID";
inline constexpr std::string_view kTicket = "TICKET";
inline constexpr std::string_view kOrderKind = "ORDER";
inline constexpr std::string_view kSnapshotKind = "SNAPSHOT";
inline constexpr std::string_view kTickKind = "TICK";
inline constexpr std::string_view kSectionPositions = "POSITIONS";
inline constexpr std::string_view kSectionQuote = "QUOTE";

// Command verbs (an order line has no verb: its first field is the side).
inline constexpr std::string_view kAccount = "ACCOUNT";
inline constexpr std::string_view kPositions = "POSITIONS";
inline constexpr std::string_view kPositionsOpen = "POSITIONSOPEN";
inline constexpr std::string_view kPositionsPending = "POSITIONSPENDING";
inline constexpr std::string_view kQuote = "QUOTE";
inline constexpr std::string_view kBars = "BARS";
inline constexpr std::string_view kSnapshot = "SNAPSHOT";
inline constexpr std::string_view kHistory = "HISTORY";
inline constexpr std::string_view kSymbols = "SYMBOLS";
inline constexpr std::string_view kTicks = "TICKS";
inline constexpr std::string_view kUnticks = "UNTICKS";
inline constexpr std::string_view kCloseAll = "CLOSEALL";
inline constexpr std::string_view kModify = "MODIFY";
inline constexpr std::string_view kClosePartial = "CLOSEPARTIAL";
inline constexpr std::string_view kBuy = "BUY";
inline constexpr std::string_view kSell = "SELL";
inline constexpr std::string_view kProbeOrder = "ORDER";
inline constexpr std::string_view kProbeModify = "MODIFY";
inline constexpr std::string_view kScopeAll = "ALL";
inline constexpr std::string_view kScopeOpen = "OPEN";
inline constexpr std::string_view kScopePending = "PENDING";
inline constexpr std::string_view kAllSymbols = "ALL";   // an absent symbol
inline constexpr std::string_view kUnset = "-1";         // a stop or target left unchanged

// Order comments: "qz-" followed by the command id when the request has none, cut to 31 characters.
inline constexpr std::string_view kCommentPrefix = "qz-";
inline constexpr std::size_t kCommentMaxChars = 31;

// Lots that mean "close the whole position" in a ClosePartial line.
inline constexpr double kWholePositionLots = 1000000000.0;

// Fill states of an order reply ("FILL_STATE").
inline constexpr std::string_view kFillFilled = "FILLED";
inline constexpr std::string_view kFillPartial = "PARTIAL";
inline constexpr std::string_view kFillPlaced = "PLACED";

}  // namespace corvane::wire
