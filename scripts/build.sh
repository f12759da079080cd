#!/usr/bin/env bash
# Configures and builds everything (plug-ins, tools, tests, benchmarks) in Release into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build --parallel "$jobs"
