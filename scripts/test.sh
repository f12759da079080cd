#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the CTest suites (unit, tool,
# host, real-time and validator tests), then the unit and concurrency tests under AddressSanitizer
# with UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer and the bounded fuzz
# run, each in its own build directory.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

# GUI-less hosts still need an X display for JUCE's message thread helpers; give them a virtual one.
run_headless() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

run_headless ctest --test-dir build --no-tests=error --output-on-failure --timeout 600

for extra in scripts/test-asan.sh scripts/test-tsan.sh scripts/test-fuzz.sh; do
    if [ -f "$extra" ]; then
        echo "== $extra"
        bash "$extra"
    fi
done

echo "All test suites passed."
