#!/bin/bash
# 16 simdrive processes unplug the 16 drives of one station at once: each must report success,
# and station.ini must hold every unplug afterwards. The arguments are the command that runs
# simdrive (an emulator before it in a cross build).
set -u
simdrive=("$@")
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"${simdrive[@]}" station create "$folder/station" --hubs 4 --ports 4 --drives 16 >/dev/null || exit 1
pids=()
for hub in 1 2 3 4; do
  for port in 1 2 3 4; do
    "${simdrive[@]}" station unplug "$folder/station" "hub$hub" "$port" >/dev/null &
    pids+=($!)
  done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
unplugged=$(grep -c '^plugged = no$' "$folder/station/station.ini")
echo "$failed of 16 unplugs failed, $unplugged of 16 drives unplugged"
[ "$failed" -eq 0 ] && [ "$unplugged" -eq 16 ]
