#!/usr/bin/env bash
# Sourced by the sanitizer scripts: configures and builds test targets of the project under one
# sanitizer configuration in a build directory of its own, with the plug-ins, tools and benchmarks
# left out. The framework's GUI, device and file-format modules, which the tests do not exercise,
# are compiled without instrumentation to keep these builds short.
# Usage: sanitizer_build NAME DIR SANITIZERS "EXTRA CMAKE ARGS" TARGET...
# Exits the calling script with "NAME: FAILED (...)" if configuring or building fails.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VARNEQ_JOBS:-2}"

unsanitized_modules="juce_gui_basics;juce_gui_extra;juce_graphics;juce_opengl;juce_audio_devices;juce_audio_formats;juce_audio_utils"

sanitizer_fail() { echo "$1: FAILED ($2)"; exit 1; }

sanitizer_build() {
    local name="$1" build="$2" sanitizers="$3" extra="$4"
    shift 4
    # shellcheck disable=SC2086 # the extra arguments are split on purpose
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVARNEQ_SANITIZER="$sanitizers" \
        -DVARNEQ_BUILD_PLUGIN=OFF -DVARNEQ_BUILD_BENCH=OFF -DVARNEQ_BUILD_TOOLS=OFF \
        "-DVARNEQ_UNSANITIZED_JUCE_MODULES=$unsanitized_modules" \
        $extra \
        || sanitizer_fail "$name" "configure"
    ninja -C "$build" -j "$jobs" "$@" || sanitizer_fail "$name" "build"
}
