#!/usr/bin/env bash
# Sets up, builds and starts Corvane with its default data folder. Extra arguments go to corvane.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/env.sh
corvane_configure build
cmake --build build --target corvane corvane-sim-ea
exec build/corvane "$@"
