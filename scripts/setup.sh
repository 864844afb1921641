#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine (as root) and the pinned npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# The last line is the native desktop: WebKitGTK, the status-notifier tray, a virtual X display for
# its tests, and the software GL and SVG image loader they only recommend.
packages=(g++ cmake ninja-build pkg-config nlohmann-json3-dev libsqlite3-dev libboost-dev libssl-dev openssl
  libcpp-httplib-dev libcurl4-openssl-dev libsodium-dev libre2-dev libspdlog-dev libfmt-dev
  libhowardhinnant-date-dev tzdata libpugixml-dev libgumbo-dev libicu-dev libqrencode-dev zlib1g-dev libsecret-1-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev gnome-keyring dbus ccache mold
  afl++
  chromium chromium-driver sqlite3 curl ca-certificates util-linux libicu-dev
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev xvfb xauth libgl1-mesa-dri librsvg2-common)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node may come from elsewhere (with its own npm); only ask Debian for it when it is absent.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Some packages are missing; run this as root so they can be installed." >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The pinned npm packages (the UI's libraries and the browser test's driver), installed again when
# one is missing or at another version.
if ! node -e '
  const fs = require("fs");
  const pins = require("./package.json").devDependencies || {};
  for (const [name, version] of Object.entries(pins)) {
    try {
      if (JSON.parse(fs.readFileSync(`node_modules/${name}/package.json`, "utf8")).version !== version) process.exit(1);
    } catch { process.exit(1); }
  }' 2>/dev/null; then
  npm ci --ignore-scripts --no-audit --no-fund
fi
