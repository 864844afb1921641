#pragma once
// The identity-check, import-history and events-generation commands of `corvane-dev records`
// (listed in area_records.cpp's table).
#include <span>

#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {

std::span<const Command> records_identity_commands();

}  // namespace corvane::dev
