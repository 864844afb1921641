#pragma once
#include <string_view>

namespace corvane::app {

// The application's version, as markers, reports and the start line show it.
inline constexpr std::string_view kAppVersion = "0.5.76";

}  // namespace corvane::app
