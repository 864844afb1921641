#pragma once
// The application's fixed configuration.
#include <string_view>

namespace corvane::app {

inline constexpr std::string_view kProductName = "Corvane";
inline constexpr std::string_view kBundleId = "com.corvane.desktop";
inline constexpr std::string_view kAppVersion = "0.5.76";
inline constexpr std::string_view kMainWindowTitle = "Orrelby Corvane";

// The updater (check only on this system): the release manifest's one address and the minisign
// public key (Base64 of the two-line public-key file) that must have signed it. A build for release
// fills both in; while either is empty a check answers that updates are not configured.
inline constexpr std::string_view kUpdateEndpoint = "";
inline constexpr std::string_view kUpdatePublicKey = "";

}  // namespace corvane::app
