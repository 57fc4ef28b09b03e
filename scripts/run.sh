#!/usr/bin/env bash
# The station's main job on simulated drives: makes a few simulated drives of different
# controller kinds, opens each through the device library and identifies it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset default >/dev/null
cmake --build --preset default --target simdrive zeprobe >/dev/null

bin=build/default/bin
drives=${1:-build/default/drives}
rm -rf "$drives"
paths=()
for model in ZE260 ZE210D ZE170 ZE130; do
  "$bin/simdrive" create "$drives/$model" --model "$model" --id 0x98,0xDE,0x94,0x93 \
    --trailing 1.00 --trace >/dev/null
  paths+=("sim:$drives/$model")
done
"$bin/zeprobe" "${paths[@]}"
