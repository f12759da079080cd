#!/usr/bin/env bash
# Measures what the editor costs, on a virtual X display:
#   1. the Standalone, idle (nothing playing, nothing changing), at 1080 x 705 and 2160 x 1410: the
#      CPU of the whole process over 10 s, from /proc;
#   2. varneq-editor-host (bench/editor/EditorHost.cpp), idle and with noise playing through the
#      processor at a sound card's pace, at both sizes, and without an editor for the processor's
#      own share. The Standalone can only play through a sound card, which build and CI machines
#      lack, so the playing figures come from this host;
#   3. the paint time of the whole content (varneq_editor_bench).
# Needs the targets VarnEQ_Standalone, varneq-editor-host and varneq_editor_bench in ./build, and
# xvfb-run, xdotool. Usage: scripts/measure-editor.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=build
standalone="$build/VarnEQ_artefacts/Release/Standalone/Varn EQ"
host="$build/bench/varneq-editor-host"
bench="$build/bench/varneq_editor_bench"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 2400x1600x24" "$0" "$@"
fi

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The Standalone at a width: the window is sized by the "window manager" (xdotool), the editor
# snaps to the allowed width, then the process's CPU is read over `seconds`.
standalone_idle() {
    local width=$1
    local height=$(( (width * 705 + 540) / 1080 ))
    "$standalone" >/dev/null 2>&1 &
    local pid=$!
    local win=""
    for _ in $(seq 50); do
        win=$(xdotool search --pid "$pid" --name "Varn EQ" 2>/dev/null | head -1) && [ -n "$win" ] && break
        sleep 0.2
    done
    xdotool windowmove "$win" 0 0
    # The window frame adds its border and the title and notification bars around the editor, whose
    # width is always one of the allowed ones (the Standalone may reopen at the last size it had).
    eval "$(xdotool getwindowgeometry --shell "$win")"
    local frame_w="" frame_h=""
    for allowed in 2160 1620 1350 1215 1080 945 810; do
        if [ "$WIDTH" -ge "$allowed" ] && [ $((WIDTH - allowed)) -lt 40 ]; then
            frame_w=$((WIDTH - allowed)); frame_h=$((HEIGHT - (allowed * 705 + 540) / 1080)); break
        fi
    done
    [ -n "$frame_w" ] || { echo "cannot tell the editor's size from the window's (${WIDTH}x${HEIGHT})" >&2; return 1; }
    xdotool windowsize "$win" $((width + frame_w)) $((height + frame_h))
    sleep 3
    eval "$(xdotool getwindowgeometry --shell "$win")"
    local hz; hz=$(getconf CLK_TCK)
    local t0; t0=$(cpu_ticks "$pid")
    sleep "$seconds"
    local t1; t1=$(cpu_ticks "$pid")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v w=$((WIDTH - frame_w)) -v h=$((HEIGHT - frame_h)) \
        'BEGIN { printf "Standalone %d x %d, idle: CPU %.2f %% of one core over %d s\n", w, h, 100 * d / hz / s, s }'
}

echo "== Standalone (whole process)"
standalone_idle 1080
standalone_idle 2160

echo "== Editor host (whole process)"
for width in 1080 2160; do
    "$host" --width "$width" --seconds "$seconds"
    "$host" --width "$width" --seconds "$seconds" --play
done
"$host" --width 1080 --seconds "$seconds" --no-editor
"$host" --width 1080 --seconds "$seconds" --no-editor --play

echo "== Paint time of the whole content"
"$bench" --benchmark_min_time=2 2>/dev/null | grep -E "^paint"
