#!/usr/bin/env bash
# Builds the fuzzers (libFuzzer + AddressSanitizer + UndefinedBehaviorSanitizer, Debian's clang) in
# their own build directory, build-fuzz, and runs each for a bounded time (VARNEQ_FUZZ_SECONDS,
# default 60): the state fuzzer from the committed seed corpus in fuzz/corpus, the preset fuzzer from
# fuzz/corpus-presets and the factory presets. New inputs a run finds go to build-fuzz/corpus*, never
# into the committed seeds. A crash, a hang, a sanitizer report or a broken
# invariant leaves the input in build-fuzz/artifacts and makes this script exit non-zero; such an
# input belongs in the unit tests as a regression case.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${VARNEQ_FUZZ_SECONDS:-60}"
jobs="${VARNEQ_JOBS:-2}"

fail() { echo "test-fuzz: FAILED ($1)"; exit 1; }

export CC=clang CXX=clang++
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || fail "configure"
ninja -C "$build" -j "$jobs" varneq_state_fuzzer varneq_preset_fuzzer || fail "build"

mkdir -p "$build/corpus" "$build/corpus-presets" "$build/artifacts"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

"$build/varneq_state_fuzzer" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$root/fuzz/state.dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
    "$build/corpus" "$root/fuzz/corpus"
status=$?
[ "$status" -eq 0 ] || fail "state fuzzer exited with $status; inputs in $build/artifacts"

"$build/varneq_preset_fuzzer" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$root/fuzz/state.dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
    "$build/corpus-presets" "$root/fuzz/corpus-presets" "$root/resources/presets/Basics" \
    "$root/resources/presets/Motion" "$root/resources/presets/Strange" "$root/resources/presets/Time Folds"
status=$?
[ "$status" -eq 0 ] || fail "preset fuzzer exited with $status; inputs in $build/artifacts"
echo "test-fuzz: PASSED (${seconds} s each for states and presets without a crash, hang or sanitizer report)"
