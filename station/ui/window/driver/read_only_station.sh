#!/usr/bin/env bash
# The driver on a station folder it cannot write in: the folder is named with the system's
# reason before anything runs, no lock is blamed and no picture is claimed.
#
#   read_only_station.sh <folder of simdrive and ostrel_station_driver> <work folder>
set -euo pipefail
bin=$1
work=$2
repo=$(cd "$(dirname "$0")/../../../.." && pwd)
station=$work/station

rm -rf "$work"
mkdir -p "$work"
"$bin/simdrive" station create "$station" --hubs 1 --ports 4 --drives 1 --model ZE270 >/dev/null
exec "$repo/scripts/with_host_disk.sh" read-only "$station" -- \
  "$repo/scripts/expect_tool.sh" 1 \
  --has "^ostrel_station_driver: the station folder .*/station cannot be written: Read-only file system$" \
  --not "screenshot" --not "single-instance lock" --not "PASSED" \
  -- "$bin/ostrel_station_driver" "$station"
