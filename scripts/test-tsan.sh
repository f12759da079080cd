#!/usr/bin/env bash
# Builds the concurrency tests under ThreadSanitizer (their own build directory, build-tsan) and runs
# them: the control tick on the message thread against processBlock on an audio thread, offline
# ticks, state loads during playback and assignment edits during offline rendering. Any
# ThreadSanitizer report, a failed test or a failed build makes this script exit non-zero.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sanitizer-build.sh"

build="${VARNEQ_TSAN_BUILD_DIR:-$root/build-tsan}"
sanitizer_build test-tsan "$build" thread "" varneq_concurrency_tests

# halt_on_error turns the first report into a failing exit; the exit code is also forced for reports
# that would otherwise only be printed.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$build/tests/varneq_concurrency_tests" --gtest_brief=1
status=$?
[ "$status" -eq 0 ] || sanitizer_fail test-tsan "test exited with $status"
echo "test-tsan: PASSED (no ThreadSanitizer report)"
