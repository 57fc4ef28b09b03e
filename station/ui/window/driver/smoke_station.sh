#!/usr/bin/env bash
# The operator program's smoke run: a fresh simulated station of 16 ZE270 drives on four hubs,
# run by the station's own program under the station driver. The setting file sorts by blocks (as
# the tool makes it) and bins the capacities (two bins of their own colours); drives 9-16 carry 30 factory bad blocks,
# so they land in the smaller bin; drive 4 fails its copy test (its disk refuses writes to its
# first sectors); drive 7 has no flash. Every other port must pass, checked from outside.
#
#   smoke_station.sh <folder of simdrive and ostrel_station_driver> <work folder>
set -euo pipefail
bin=$1
work=$2
station=$work/station

rm -rf "$work"
mkdir -p "$work"
# The tool's station: ZE270 drives of the simulator's small part, which its part database lists,
# and a setting file that sorts by blocks; drives 4 and 7 and the setting's bins are this test's.
"$bin/simdrive" station create "$station" --hubs 4 --ports 4 --drives 16 >/dev/null
bad_blocks=$(for block in $(seq 40 69); do printf '0/0/%d,' "$block"; done)
for d in $(seq 1 16); do
  folder=$(printf '%s/drives/drive%02u' "$station" "$d")
  rm -rf "$folder"
  options=(--model ZE270 --flash SIMH64M2 --data "$station")
  [ "$d" -eq 4 ] && options+=(--fault "write:0-15=error:121")
  [ "$d" -eq 7 ] && options=(--model ZE270 --flash none --data "$station")
  "$bin/simdrive" create "$folder" "${options[@]}" >/dev/null
  if [ "$d" -gt 8 ]; then
    sed -i "s|^bad_blocks =.*|bad_blocks = ${bad_blocks%,}|" "$folder/drive.ini"
  fi
done
# Bins in sectors: 80000 and more is bin 1 (light green), anything else bin 2 (light orange);
# colours as COLORREF 0x00BBGGRR.
sed -i -e 's/^CapacitySetting=.*/CapacitySetting=1/' \
  -e 's/^CapacityBin1=.*/CapacityBin1=80000/' -e "s/^CapacityColorBin1=.*/CapacityColorBin1=$((0x90EE90))/" \
  -e 's/^CapacityBin2=.*/CapacityBin2=1/' -e "s/^CapacityColorBin2=.*/CapacityColorBin2=$((0x80C8FF))/" \
  "$station/setting_file/setting.dat"

"$bin/ostrel_station_driver" "$station" --screenshot "$work/ostrel-window.png" \
  --expect-fail "4:2001:Copy test fail!" --expect-no-flash 7
