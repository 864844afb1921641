#pragma once
// journal_picture: a closed trade on price bars. The first picture with bars inside the trade stores
// the trade's best and worst move in R on its journal entry and files the bar findings once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "agents/market/download.hpp"
#include "core/result/result.hpp"

namespace corvane::dispatch {
class Dispatcher;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

struct PictureContext {
    std::shared_ptr<records::SharedDb> history_db;
    market::MetaTraderLink link;
    std::function<std::int64_t()> now_ms;
};

inline constexpr std::string_view kTradeNotInJournal =
    "This trade can't be found in the journal; refresh the list and try again";

// The picture's JSON (14 keys), or the sentence.
Result<std::string> journal_picture(const PictureContext& ctx, std::int64_t trade_id);

void register_journal_picture(dispatch::Dispatcher& dispatcher, PictureContext context);

}  // namespace corvane::journal
