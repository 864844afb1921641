#pragma once
// The execution-quality commands of `corvane-dev records` (listed in area_records.cpp's table), and
// the option reading and data-folder access the records commands share.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/records_db/shared_db.hpp"
#include "core/result/result.hpp"
#include "platform/shell/single_instance.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {

std::span<const Command> records_exec_commands();

// --name value options, and "--flag" names listed in `flags` that take no value (stored as "").
// None on an unknown, repeated or valueless option, or on a bare word when `rest` is null
// (otherwise bare words go to `rest` in order).
using Options = std::map<std::string, std::string, std::less<>>;
std::optional<Options> options(Args args, std::initializer_list<std::string_view> allowed, std::vector<std::string>* rest,
                               std::initializer_list<std::string_view> flags = {});

// A whole decimal number within 64 bits, nothing else.
std::optional<std::int64_t> whole(std::string_view text);
// Whole numbers separated by commas ("5,7"); none when any is not one.
std::optional<std::vector<std::int64_t>> whole_list(std::string_view text);
// The option's value as a whole number or a decimal; none when absent or not one.
std::optional<std::int64_t> number(const Options& o, std::string_view name);
std::optional<double> real(const Options& o, std::string_view name);

// The data folder's history.db, created or brought to this build's schema as the application does.
Result<std::unique_ptr<records::SharedDb>> open_folder(const std::string& dir);

inline constexpr std::string_view kFolderInUse = "corvane is running on this data folder: close it first";

// The data folder's single-instance claim; refused with kFolderInUse while corvane holds it.
Result<std::unique_ptr<shell::InstanceGuard>> claim_folder(const std::string& dir);

// The writing commands hold the folder's single-instance claim while they write.
template <class F>
int with_claim(Dev& dev, const std::string& dir, F&& body) {
    auto guard = claim_folder(dir);
    if (!guard) return refuse(dev, guard.error().message);
    auto db = open_folder(dir);
    if (!db) return refuse(dev, db.error().message);
    return body(**db);
}

}  // namespace corvane::dev
