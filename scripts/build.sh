#!/usr/bin/env bash
# Configures and builds everything (plug-ins, tools, tests, benchmarks) in Release into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."

# One build at a time in this tree: several people (and tools) may share a small machine.
if [ -z "${VARNEQ_BUILD_LOCKED:-}" ] && command -v flock >/dev/null 2>&1; then
    export VARNEQ_BUILD_LOCKED=1
    exec flock /tmp/varneq-build-inner.lock bash "$PWD/scripts/build.sh" "$@"
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build --parallel "$jobs"
