#!/usr/bin/env bash
# Installs what is missing, builds the plug-ins, installs them into the user's plug-in folders and
# renders the demo clip through the plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

artefacts="build/VarnEQ_artefacts/Release"
vst3_dir="$HOME/.vst3"
lv2_dir="$HOME/.lv2"
mkdir -p "$vst3_dir" "$lv2_dir"
rm -rf "$vst3_dir/Varn EQ.vst3" "$lv2_dir/Varn EQ.lv2"
cp -R "$artefacts/VST3/Varn EQ.vst3" "$vst3_dir/"
cp -R "$artefacts/LV2/Varn EQ.lv2" "$lv2_dir/"

mkdir -p out
# The demo: a slightly warmer, louder take of the clip through the output stage's soft clipper.
./build/tools/varneq-render assets/demo.wav out/demo-varneq.wav --compensate \
    --set inGain=6 --set clipOn=1 --set clipMode=Soft --set outGain=-3

echo
echo "Rendered demo:      $(pwd)/out/demo-varneq.wav (from assets/demo.wav)"
echo "VST3 plug-in:       $vst3_dir/Varn EQ.vst3"
echo "LV2 plug-in:        $lv2_dir/Varn EQ.lv2 (URI https://brasksound.com/plugins/varneq)"
echo "Standalone program: $(pwd)/$artefacts/Standalone/Varn EQ"
