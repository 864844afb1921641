#include "app/commands/filter_arg.hpp"

namespace corvane::commands {
namespace {

constexpr std::string_view kKey = "filter";

Result<trade_filter::TradeFilter> read(const dispatch::Args& args, const Json& value) {
    auto f = trade_filter::read_trade_filter_value(value);
    if (!f) return std::unexpected(args.invalid(kKey, f.error().message));
    return f;
}

}  // namespace

Result<trade_filter::TradeFilter> filter_arg(const dispatch::Args& args) {
    CORVANE_TRY(value, args.value(kKey, true));
    return read(args, **value);
}

Result<std::optional<trade_filter::TradeFilter>> optional_filter_arg(const dispatch::Args& args) {
    CORVANE_TRY(value, args.value(kKey, false));
    if (*value == nullptr) return std::optional<trade_filter::TradeFilter>{};
    CORVANE_TRY(f, read(args, **value));
    return std::optional<trade_filter::TradeFilter>{std::move(*f)};
}

}  // namespace corvane::commands
