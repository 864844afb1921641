#pragma once
// The application's fixed configuration.
#include <string_view>

namespace corvane::app {

inline constexpr std::string_view kProductName = "Corvane";
inline constexpr std::string_view kBundleId = "com.corvane.desktop";
inline constexpr std::string_view kAppVersion = "0.5.76";
inline constexpr std::string_view kMainWindowTitle = "Orrelby Corvane";

}  // namespace corvane::app
