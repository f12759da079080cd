#!/usr/bin/env bash
# Builds the offline-render concurrency test under ThreadSanitizer (its own build directory,
# build-tsan) and runs it. The test edits the modulation assignments on the message thread while
# another thread renders offline, where the control tick reads them; any ThreadSanitizer report,
# a failed test or a failed build makes this script exit non-zero.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARNEQ_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${VARNEQ_JOBS:-2}"

fail() { echo "test-tsan: FAILED ($1)"; exit 1; }

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNEQ_SANITIZER=thread \
    -DVARNEQ_BUILD_PLUGIN=OFF -DVARNEQ_BUILD_BENCH=OFF -DVARNEQ_BUILD_TOOLS=OFF \
    || fail "configure"
ninja -C "$build" -j "$jobs" varneq_concurrency_tests || fail "build"

# halt_on_error turns the first report into a failing exit; the exit code is also forced for reports
# that would otherwise only be printed.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$build/tests/varneq_concurrency_tests" --gtest_brief=1
status=$?
[ "$status" -eq 0 ] || fail "test exited with $status"
echo "test-tsan: PASSED (no ThreadSanitizer report)"
