#pragma once
// The application's version text, registered once at start-up and stamped on the records that
// carry it (rule versions ...). Empty until registered; a later registration keeps the first.
#include <string>
#include <string_view>

namespace corvane::records {

void set_app_version(std::string_view version);
std::string app_version();

}  // namespace corvane::records
