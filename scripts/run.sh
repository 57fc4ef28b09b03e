#!/usr/bin/env bash
# The station's main job on simulated drives: a fresh simulated station of 16 ZE270 drives on
# four hubs, run by the station's operator program `ostrel` (its application object and window,
# unchanged) under the station driver, which plays the operator: Scan, wait until every port
# shows its drive, click Start, wait until every port has ended, check each port against its
# drive read from outside (letter, capacity, PINF serial) and against a picture of the window,
# then Exit. Each port's status and result texts are printed with the picture's path; the exit
# status is 0 only when all 16 ports passed. Without a display the window runs on a virtual one
# (xvfb-run).
#
#   scripts/run.sh [station folder]
#
# The build folder is configured only when it is not yet (CMake configures again by itself when
# a CMakeLists.txt changed); the build then compiles only what changed.
#
# Output goes to out/run/station (ignored by git) unless a folder is given. A folder is emptied
# only when an earlier run made it (it holds the mark file .made-by-run-sh); any other folder that
# is not empty is left alone and the run stops. Folders inside a CMake build tree are refused: the
# build owns those.
set -euo pipefail
usage="usage: scripts/run.sh [station folder]"
if [[ ${1:-} == --help || ${1:-} == -h ]]; then
  echo "$usage"
  exit 0
fi
if [[ $# -gt 1 || ${1:-} == -* ]]; then
  echo "$usage" >&2
  echo "run.sh: one station folder at most, and no options (given: $*)" >&2
  exit 2
fi
# A folder given is the caller's, taken before the script moves to the repository.
given=""
[[ $# -eq 1 ]] && given=$(realpath -m -- "$1")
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

station=${given:-out/run/station}
check_output "$station"
rm -rf "$station"

if [[ ! -f build/default/CMakeCache.txt || ! -f build/default/build.ninja ]]; then
  echo "== configuring the build folder build/default"
  cmake --preset default >/dev/null
fi
echo "== building ostrel, ostrel_station_driver and simdrive"
echo "   (a first build: 589 steps, 533 of them compiles, some 38 CPU-minutes without the compiler"
echo "   cache; a second run finds nothing to do in about a second)"
cmake --build --preset default --target ostrel ostrel_station_driver simdrive

bin=build/default/bin
echo "== a station of 16 ZE270 drives on four hubs in $station"
# The tool's station as it makes it: ZE270 drives of the simulator's small part, which its part
# database lists, and a setting file that sorts by blocks.
"$bin/simdrive" station create "$station" --hubs 4 --ports 4 --drives 16 >/dev/null
touch "$station/$mark"

echo "== the operator program on it, driven: Scan, Start, every port checked, Exit"
run=("$bin/ostrel_station_driver" "$station" --screenshot "$station/ostrel-window.png")
if [[ -n "${DISPLAY:-}" ]]; then
  "${run[@]}"
else
  xvfb-run -a -s "-screen 0 1600x1200x24" "${run[@]}"
fi
