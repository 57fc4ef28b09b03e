#!/usr/bin/env bash
# simdrive show and simdrive check read a drive from outside: a produced drive's folder, traced
# and with a fault rule on READ CAPACITY, holds the same files with the same bytes after each of
# them (no count of reads, no modelled time, no trace line, no fault-rule count added).
#
#   inspection_leaves_drive.sh <simdrive> <zeproduce> <work folder> [emulator...]
set -euo pipefail
simdrive=$1
zeproduce=$2
work=$3
shift 3
run=("$@")

rm -rf "$work"
mkdir -p "$work"
drive=$work/drive
"${run[@]}" "$simdrive" create "$drive" --trace --fault "op:0x25=error:121,skip:1000" >/dev/null
"${run[@]}" "$zeproduce" "$drive" --logs "$work/logs" >/dev/null

# Every file and folder of the drive with its bytes' digest.
snapshot() {
  (cd "$drive" && find . | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z |
    xargs -0 sha256sum)
}

before=$(snapshot)
failed=0
for command in "show" "check" "check --json" "check --volume"; do
  status=0
  # shellcheck disable=SC2086
  "${run[@]}" "$simdrive" $command "$drive" >"$work/out" 2>&1 || status=$?
  if [[ $status -gt 1 ]]; then
    echo "simdrive $command ended with $status:" >&2
    cat "$work/out" >&2
    failed=1
  fi
  after=$(snapshot)
  if [[ "$after" != "$before" ]]; then
    echo "simdrive $command changed the drive folder:" >&2
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") >&2 || true
    failed=1
    before=$after
  fi
done
[[ $failed == 0 ]] && echo "the drive folder is unchanged after show and check"
exit $failed
