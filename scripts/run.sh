#!/usr/bin/env bash
# The station's main job on simulated drives: makes a few simulated drives of different
# controller kinds, opens each through the device library and identifies it; then a station of
# 16 drives on four hubs, scanned by the port manager; then each of its drives opened as its
# port's device, with its flash part from the part database; last, one drive produced end to end
# (ZE_Preformat), with the step log of the run and the capacity the booted drive presents; then a
# second station of 16 drives produced at once by the command-line production run (mprun), each
# drive checked from outside at the volume level (simdrive check).
#
#   scripts/run.sh [drives folder] [station folder] [production station folder]
#
# Output goes to out/run/ (ignored by git) unless folders are given. A folder is emptied only when
# an earlier run made it (it holds the mark file .made-by-run-sh); any other folder that is not
# empty is left alone and the run stops. Folders inside a CMake build tree are refused: the build
# owns those.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

mark=.made-by-run-sh

# Stops the run unless the folder may be used: outside any CMake build tree, and either absent,
# empty, or made by an earlier run.
check_output() {
  local folder=$1
  local dir
  dir=$(realpath -m "$folder")
  while [[ "$dir" != / ]]; do
    if [[ -f "$dir/CMakeCache.txt" ]]; then
      echo "run.sh: $folder lies in the build tree $dir; choose a folder outside it" >&2
      exit 2
    fi
    dir=$(dirname "$dir")
  done
  if [[ -e "$folder" && ! -f "$folder/$mark" ]] &&
     ! [[ -d "$folder" && -z "$(ls -A "$folder")" ]]; then
    echo "run.sh: $folder exists and was not made by run.sh; remove it or choose another" >&2
    exit 2
  fi
}

# Empties a checked folder and marks it as this script's own.
prepare_output() {
  rm -rf "$1"
  mkdir -p "$1"
  touch "$1/$mark"
}

drives=${1:-out/run/drives}
station=${2:-out/run/station}
production=${3:-out/run/production}
check_output "$drives"
check_output "$station"
check_output "$production"
prepare_output "$drives"
prepare_output "$station"
prepare_output "$production"

# One build call for all seven tools: one progress count, and one check of an up-to-date build.
echo "== configuring and building simdrive, simfw, zeprobe, portscan, portdevice, zeproduce and mprun"
echo "   (a first build compiles about 450 files, some 6 CPU-minutes; later runs check it in a second)"
cmake --preset default >/dev/null
cmake --build --preset default --target simdrive simfw zeprobe portscan portdevice zeproduce mprun

bin=build/default/bin
echo "== four simulated drives in $drives, identified by the device library"
paths=()
for model in ZE260 ZE210D ZE170 ZE130; do
  "$bin/simdrive" create "$drives/$model" --model "$model" --id 0x98,0xDE,0x94,0x93 \
    --trailing 1.00 --trace >/dev/null
  paths+=("sim:$drives/$model")
done
"$bin/zeprobe" "${paths[@]}"

# A station of 16 drives of those kinds on four 4-port hubs: the port manager finds them, lists
# them by operator port and identifies each through the device library.
echo "== a station of 16 drives on four hubs in $station, scanned by the port manager"
"$bin/simdrive" station create "$station" --hubs 4 --ports 4 --drives 16 >/dev/null
# Each drive's flash is a part of the station's part database (a drive without flash and one
# with two parts among them).
models=(ZE260 ZE210D ZE170 ZE130)
parts=(TH128M2D HY64M2R4 MT64M2 SD128T2 IN64M2A SA08G1S TA19TB16 HY256MF
       none SM64G2D TT256T4 MT128M4 HY32M1R3 TA19TB16+MT64M2 SS16M1 IN32M1)
for d in $(seq 1 16); do
  folder=$(printf '%s/drives/drive%02u' "$station" "$d")
  rm -rf "$folder"
  "$bin/simdrive" create "$folder" --model "${models[$(((d - 1) % 4))]}" \
    --flash "${parts[$((d - 1))]}" --chip-enables 2 --trailing 1.00 >/dev/null
done
"$bin/portscan" "$station"

# The same station again, each drive opened as its port's device object: its device map read
# with an execute-firmware image of the simulator's writer, its flash part named by the part
# database that "simdrive station create" copied into the station folder.
echo "== each drive of $station as its port's device, its flash part from the part database"
"$bin/simfw" write "$drives/firmware.bin" --section NAND+NFTL:0x41 >/dev/null
"$bin/portdevice" "$station" --firmware "$drives/firmware.bin"

# One drive carried through the whole production flow by the device library: sorting, the IDBT
# search, the erase, the table build, the system blocks and the boot; the messages of the run
# with the MP log lines between them, then the capacity the booted drive presents.
echo "== one ZE270 drive in $drives/produced, produced end to end"
"$bin/zeproduce" "$drives/produced" --model ZE270 --channels 2 --logs "$drives/produced-logs"

# The station's production run from the command line, as the operator window will start it: 16
# ZE270 drives of the simulator's small flash part (added to the station's part database) on four
# hubs, every port's production worker on a thread of its own, with the station's setting file
# in block-mode sorting; then each drive judged from outside: its flash tables, its volume by the
# file system's own tool, its label, the format kind and serial in its PINF page.
echo "== 16 ZE270 drives in $production produced at once by mprun, then checked by simdrive check"
"$bin/simdrive" station create "$production" --hubs 4 --ports 4 --drives 16 --model ZE270 >/dev/null
cat station/tools/sim_flash_part.ini >>"$production/FlashDatabase.ini"
for d in $(seq 1 16); do
  folder=$(printf '%s/drives/drive%02u' "$production" "$d")
  rm -rf "$folder"
  "$bin/simdrive" create "$folder" --model ZE270 --flash SIMH64M2 --data "$production" >/dev/null
done
sed 's/^SortingMode=.*/SortingMode=1/' "$production/setting_file/setting.dat" \
  >"$production/block-mode.dat"
"$bin/mprun" "$production" --setting "$production/block-mode.dat"
for d in $(seq 1 16); do
  folder=$(printf '%s/drives/drive%02u' "$production" "$d")
  echo "-- $folder"
  "$bin/simdrive" check "$folder" --media-type 0 --fs fat32 --label "USB DISK" --format-kind 1 |
    tail -n 3
done
