#!/usr/bin/env bash
# Fuzzes one reader of outside input with AFL++ for a while:
#   scripts/fuzz.sh TARGET MINUTES [--keep]
# TARGET is a program of tests/fuzz without its "fuzz_" prefix (json, reply, settings, ipc,
# statement, ...). The targets are built in build-afl with afl-g++ (AFL++'s classic instrumentation:
# the package's GCC plugin mode does not load into this GCC) and the address and undefined-behaviour
# sanitizers, then afl-fuzz runs for MINUTES from the saved corpus and the target's dictionary. At
# the end it prints executions, paths found, crashes and hangs; each crash and hang is kept under
# build-afl/findings/TARGET. With --keep, the corpus found is minimised with afl-cmin into
# tests/fuzz/corpus/TARGET (the replay test runs it from then on).
#
# One afl-fuzz process per call, on one core, with its own findings folder; several calls may run at
# once (they take turns at building). On a shared machine run them under nice -n 19.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 2)); then
  echo "usage: scripts/fuzz.sh TARGET MINUTES [--keep]" >&2
  exit 2
fi
target=$1
minutes=$2
keep=${3:-}
[[ $minutes =~ ^[0-9]+$ ]] || { echo "MINUTES must be a whole number" >&2; exit 2; }
[ -f "tests/fuzz/$target.cpp" ] || { echo "no fuzz target tests/fuzz/$target.cpp" >&2; exit 2; }
command -v afl-fuzz >/dev/null || { echo "afl-fuzz is missing: scripts/setup.sh installs afl++" >&2; exit 1; }

source scripts/env.sh
build=build-afl
if [ ! -f "$build/build.ninja" ]; then
  # -O1 without NDEBUG: the readers' own assertions stay on; a sanitizer report aborts (a crash).
  CC=afl-gcc CXX=afl-g++ corvane_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" \
    -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF
fi
# Several runs may start at once: one build at a time in the shared build folder.
AFL_QUIET=1 flock "$build/.build-lock" \
  cmake --build "$build" -j"${CORVANE_FUZZ_JOBS:-2}" --target "fuzz_$target" >/dev/null

out="$build/findings/$target"
rm -rf "$out"
mkdir -p "$out"
seeds=tests/fuzz/corpus/$target
dict=()
[ -f "tests/fuzz/dict/$target.dict" ] && dict=(-x "tests/fuzz/dict/$target.dict")

# A sanitizer report aborts the run (counted as a crash); an allocation above 512 MiB from an input
# of at most 1 MiB is counted as one too. Leaks are looked for in the replay, not at every run.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:max_allocation_size_mb=512:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export CORVANE_OFFLINE=1
afl-fuzz -i "$seeds" -o "$out" "${dict[@]}" -m none -t 1000 -V $((minutes * 60)) -- "$build/fuzz_$target" \
  >"$out/afl.log" 2>&1 || { tail -30 "$out/afl.log"; exit 1; }

stats="$out/default/fuzzer_stats"
value() { awk -F' *: *' -v k="$1" '$1 == k { print $2 }' "$stats"; }
echo "target $target: $(value execs_done) executions ($(value execs_per_sec)/s), $(value corpus_count) paths," \
  "$(value saved_crashes) crashes, $(value saved_hangs) hangs in $(value run_time) s"
for kind in crashes hangs; do
  for f in "$out/default/$kind"/id:*; do
    [ -e "$f" ] && echo "  $kind: $f"
  done
done

if [ "$keep" = --keep ]; then
  # afl-cmin refuses folders under /tmp.
  merged="$out/merged"
  rm -rf "$merged"
  mkdir -p "$merged"
  cp "$seeds"/* "$out/default/queue"/id:* "$merged"/ 2>/dev/null || true
  rm -rf "$out/cmin"
  AFL_SKIP_CPUFREQ=1 afl-cmin -i "$merged" -o "$out/cmin" -m none -t 2000 -- "$build/fuzz_$target" >/dev/null
  rm -rf "$merged"
  # Names by content, so a corpus merged again keeps each input once.
  rm -f "$seeds"/*
  for f in "$out/cmin"/*; do
    cp "$f" "$seeds/$(sha1sum "$f" | cut -c1-16)"
  done
  echo "kept $(ls "$seeds" | wc -l) inputs in $seeds"
fi
