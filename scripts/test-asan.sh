#!/usr/bin/env bash
# Builds the unit tests and the concurrency tests under AddressSanitizer and UndefinedBehaviorSanitizer
# together (their own build directory, build-asan; plug-ins, tools and benchmarks off) and runs
# them. Undefined behaviour is not recovered from, so every report fails the test that made it; a
# report, a failed test or a failed build makes this script exit non-zero.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARNEQ_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${VARNEQ_JOBS:-2}"

fail() { echo "test-asan: FAILED ($1)"; exit 1; }

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNEQ_SANITIZER=address,undefined \
    -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" -DCMAKE_C_FLAGS="-fno-sanitize-recover=all" \
    -DVARNEQ_BUILD_PLUGIN=OFF -DVARNEQ_BUILD_BENCH=OFF -DVARNEQ_BUILD_TOOLS=OFF \
    || fail "configure"
ninja -C "$build" -j "$jobs" varneq_tests varneq_concurrency_tests || fail "build"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

for test in varneq_tests varneq_concurrency_tests; do
    echo "== $test"
    "$build/tests/$test" --gtest_brief=1 || fail "$test exited with $?"
done
echo "test-asan: PASSED (no AddressSanitizer or UndefinedBehaviorSanitizer report)"
