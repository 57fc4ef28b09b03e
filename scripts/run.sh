#!/usr/bin/env bash
# The station's main job on simulated drives: makes a few simulated drives of different
# controller kinds, opens each through the device library and identifies it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset default >/dev/null
cmake --build --preset default --target simdrive zeprobe portscan >/dev/null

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

# A station of 16 drives of those kinds on four 4-port hubs: the port manager finds them, lists
# them by operator port and identifies each through the device library.
station=${2:-build/default/station}
rm -rf "$station"
"$bin/simdrive" station create "$station" --hubs 4 --ports 4 --drives 16 >/dev/null
models=(ZE260 ZE210D ZE170 ZE130)
for d in $(seq 1 16); do
  folder=$(printf '%s/drives/drive%02u' "$station" "$d")
  rm -rf "$folder"
  "$bin/simdrive" create "$folder" --model "${models[$(((d - 1) % 4))]}" \
    --id 0x98,0xDE,0x94,0x93 --trailing 1.00 >/dev/null
done
"$bin/portscan" "$station"
