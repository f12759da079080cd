#!/usr/bin/env bash
# Builds the unit tests and the concurrency tests under AddressSanitizer and UndefinedBehaviorSanitizer
# together (their own build directory, build-asan) and runs them. Undefined behaviour is not
# recovered from, so every report fails the test that made it; a report, a failed test or a failed
# build makes this script exit non-zero.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sanitizer-build.sh"

build="${VARNEQ_ASAN_BUILD_DIR:-$root/build-asan}"
sanitizer_build test-asan "$build" address,undefined \
    "-DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all -DCMAKE_C_FLAGS=-fno-sanitize-recover=all" \
    varneq_tests varneq_concurrency_tests

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

for test in varneq_tests varneq_concurrency_tests; do
    echo "== $test"
    "$build/tests/$test" --gtest_brief=1 || sanitizer_fail test-asan "$test exited with $?"
done
echo "test-asan: PASSED (no AddressSanitizer or UndefinedBehaviorSanitizer report)"
