#pragma once
// The comparison report commands of `corvane-dev records` (listed in area_records.cpp's table).
#include <span>

#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {

std::span<const Command> records_compare_commands();

}  // namespace corvane::dev
