#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and integration suites, the browser test, the
# sanitizer suites and one smoke run of each benchmark. Prints the time of each phase.
set -euo pipefail
cd "$(dirname "$0")/.."
export CORVANE_OFFLINE=1
jobs=$(nproc)
phase_start=$(date +%s)
phase() {
  local now; now=$(date +%s)
  echo "== phase '$1' took $((now - phase_start)) s"
  phase_start=$now
}

scripts/setup.sh
phase setup

source scripts/env.sh
corvane_configure build
cmake --build build
phase build

status=0
(cd build && ctest -j"$jobs" --output-on-failure --timeout 300) || status=1
phase tests

if [ "${CORVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  corvane_configure build-asan -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF
  sanitized=(core_tests platform_tests engine_tests statement_fuzz_tests fuzz_targets)
  # The target list is read once: grep -q on a pipe would end ninja early, and under pipefail the
  # check would then fail at random.
  known=$(ninja -C build-asan -t targets all 2>/dev/null || true)
  targets=()
  for t in "${sanitized[@]}"; do
    if grep -q "^$t:" <<<"$known"; then targets+=("$t"); fi
  done
  if ((${#targets[@]})); then
    cmake --build build-asan --target "${targets[@]}"
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      ctest -j"$jobs" --output-on-failure --timeout 300 -L '^(core|platform|engine|statement|fuzz)$') || status=1
  fi
  phase sanitize
fi

for b in build/bench_*; do
  [ -x "$b" ] || continue
  "$b" --benchmark_min_time=0.01 >/dev/null 2>"$b.err" || { cat "$b.err"; status=1; }
done
phase bench

exit $status
