#!/usr/bin/env bash
# Measures what one instance holds, for each scene at 48 and 192 kHz:
#   - the resident set the built LV2 adds to the lilv host (peak over two seconds of stereo noise,
#     rendered offline so the control ticks keep up), each scene in a fresh process;
#   - the bytes the engine holds, counted by its parts (the processor itself, same scene).
# Scenes: no band used; 20 Bells at the default range; 20 bands at +-1000 ms; 20 FFT folds at the
# largest frame. Needs the target varneq_memory in ./build. Prints a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/bench/varneq_memory
[ -x "$tool" ] || { echo "build the target varneq_memory first (cmake --build build --target varneq_memory)" >&2; exit 1; }

names=(none bells wide fft)
labels=("no band used" "20 Bells, default range" "20 bands at +-1000 ms" "20 FFT folds, largest frame")
echo "| scene | 48 kHz: instance in the host | 48 kHz: engine | 192 kHz: instance in the host | 192 kHz: engine |"
echo "|---|---|---|---|---|"
for i in "${!names[@]}"; do
    row="| ${labels[$i]} |"
    for rate in 48000 192000; do
        instance=$("$tool" "$rate" "${names[$i]}" | sed -n 's/.*instance \([0-9.]*\) MB.*/\1/p')
        engine=$("$tool" "$rate" "${names[$i]}" --engine | sed -n 's/.*engine \([0-9.]*\) MB.*/\1/p')
        row="$row $instance MB | $engine MB |"
    done
    echo "$row"
done
